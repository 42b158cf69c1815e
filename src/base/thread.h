// StartDetachedThread: the one way the runtime starts a thread that nobody joins.
//
// On POSIX systems it is a detached std::thread. On Windows it is a thread of the system's own
// (_beginthreadex) rather than a detached thread of the MinGW thread library, which std::thread
// uses there: under Wine, about one test process in sixty that started such a thread per request
// had one of them end without ever running its function, and the caller waited for its answer
// for good. With the system's threads the same test ran 600 processes without one.
#pragma once

#include <functional>

namespace cv {

// Runs fn on a new thread and returns at once; nobody joins the thread. fn must not throw.
// Throws std::system_error when no thread can be started (fn then does not run), as std::thread
// does.
void StartDetachedThread(std::function<void()> fn);

}  // namespace cv
