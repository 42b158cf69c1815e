// TaskGroup: start several tasks and wait for all of them, or for a context. OwnedThread: one
// thread that belongs to an object, which stops and joins it.
//
// The rule for a thread that cannot be started (the process is out of threads or memory for a
// stack) is the caller's, said by the call: Start reports it as an error (the task never runs),
// StartOrRunHere runs the task at once on the calling thread. Either way nothing waits for a task
// that was not started, so a Wait can never hang on one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/error.h"

namespace cv {

// A count of running tasks with a wait for zero. Tasks that Wait(ctx) gives up on keep running
// to their end (their shared state outlives the group), so a task that may be abandoned must own
// everything it uses; a task that is always waited for with Wait() may use the caller's locals.
// An exception escaping a task is reported on standard error and the task counts as finished.
// Start and both waits are safe to call from any thread.
class TaskGroup {
 public:
  TaskGroup();

  // Starts fn on a thread of its own; "cannot start a task: ..." when no thread can be started
  // (fn then never runs).
  Error Start(std::function<void()> fn);
  // Starts fn on a thread of its own, or runs it to its end here before returning when no thread
  // can be started.
  void StartOrRunHere(std::function<void()> fn);

  // Blocks until every started task has returned.
  void Wait();
  // Blocks until every started task has returned (no error) or the context ends (its error).
  Error Wait(const Context& ctx);

 private:
  struct State;
  // The task on a new thread; false (fn not run, nothing counted) when none can be started,
  // with the reason in `why`.
  bool TryStart(const std::function<void()>& fn, std::string& why);
  std::shared_ptr<State> s_;
};

// A thread owned by one object. Start runs fn with a context that ends when the parent ends or
// when Stop is called; Stop (and the destructor) ends that context and joins the thread, so fn
// must return soon after its context ends. Not safe to share between threads: the owner starts
// and stops it. An exception escaping fn is reported on standard error.
class OwnedThread {
 public:
  OwnedThread() = default;
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;
  ~OwnedThread() { Stop(); }

  // Starts fn on a new thread. An error when this one already runs a thread, or when no thread
  // can be started ("cannot start a thread: ..."); fn then does not run.
  [[nodiscard]] Error Start(const Context& parent, std::function<void(const Context&)> fn);
  // Ends the thread's context and waits for fn to return; nothing when no thread runs. Called
  // from the thread itself, it only ends the context and lets the thread finish on its own.
  void Stop();
  // True from a successful Start until Stop.
  bool Running() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  CancelFunc cancel_;
};

}  // namespace cv
