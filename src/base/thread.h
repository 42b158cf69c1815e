// StartDetachedThread: the one way the runtime starts a thread that nobody joins; EndProcess: the
// one way the process ends while such threads may still run.
//
// On POSIX systems it is a detached std::thread. On Windows it is a thread of the system's own
// (_beginthreadex) rather than a detached thread of the MinGW thread library, which std::thread
// uses there: under Wine, about one test process in sixty that started such a thread per request
// had one of them end without ever running its function, and the caller waited for its answer
// for good. With the system's threads the same test ran 600 processes without one.
//
// EndProcess is std::_Exit on POSIX systems. On Windows std::_Exit is ExitProcess, which stops the
// other threads wherever they are and then runs every DLL's detach step behind them, and under
// Wine its C library's exit handlers too; a thread stopped inside the allocator, or inside the
// wake-up of one of its locks, leaves a lock held for good. Under Wine, a program whose four
// threads allocated when it exited hung in 31 of 150 runs that way, and 1 more ended with status 1
// instead of its own. TerminateProcess on the process itself runs none of it: 150 of 150 runs
// ended with their own status.
#pragma once

#include <functional>

namespace cv {

// Runs fn on a new thread and returns at once; nobody joins the thread. fn must not throw.
// Throws std::system_error when no thread can be started (fn then does not run), as std::thread
// does.
void StartDetachedThread(std::function<void()> fn);

// Ends the process at once with status. Other threads stop where they are, and no exit handler,
// static destructor or library detach step runs: buffered output not yet flushed is lost.
[[noreturn]] void EndProcess(int status);

}  // namespace cv
