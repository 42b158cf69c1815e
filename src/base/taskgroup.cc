/*
 * Runs tasks on detached threads and counts the ones still running in a shared State, so Wait can
 * block until the count reaches zero or a context ends. Each task holds the State by shared
 * pointer and lowers the count when it returns, even if it throws. OwnedThread keeps one joinable
 * thread with a cancel function for its context, which Stop calls before joining.
 */
#include "base/taskgroup.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "base/thread.h"

namespace cv {

namespace {

// Catches everything so no exception leaves a thread's function, which would call std::terminate.
void RunReporting(const std::function<void()>& fn, const char* what) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::cerr << std::string("unexpected failure in ") + what + ": " + e.what() + "\n";
  } catch (...) {
    std::cerr << std::string("unexpected failure in ") + what + "\n";
  }
}

}  // namespace

struct TaskGroup::State {
  std::mutex mu;
  std::condition_variable cv;
  size_t running = 0;

  void Finished() {
    std::lock_guard lk(mu);
    if (--running == 0) cv.notify_all();
  }
};

TaskGroup::TaskGroup() : s_(std::make_shared<State>()) {}

bool TaskGroup::TryStart(const std::function<void()>& fn, std::string& why) {
  {
    // Counted before the thread exists, so a Wait that follows Start sees the task, and Finished
    // never runs on a count of zero.
    std::lock_guard lk(s_->mu);
    ++s_->running;
  }
  try {
    StartDetachedThread([s = s_, fn] {
      RunReporting(fn, "background task");
      s->Finished();
    });
    return true;
  } catch (const std::system_error& e) {
    // Undoes the count taken above and wakes waiters if it was the last one.
    s_->Finished();
    why = e.what();
    return false;
  }
}

Error TaskGroup::Start(std::function<void()> fn) {
  std::string why;
  if (TryStart(fn, why)) return Error();
  return Error::New("cannot start a task: " + why);
}

void TaskGroup::StartOrRunHere(std::function<void()> fn) {
  std::string why;
  if (!TryStart(fn, why)) RunReporting(fn, "task");
}

void TaskGroup::Wait() {
  std::unique_lock lk(s_->mu);
  s_->cv.wait(lk, [&] { return s_->running == 0; });
}

Error TaskGroup::Wait(const Context& ctx) {
  std::weak_ptr<State> weak = s_;
  Registration reg = ctx.OnDone([weak] {
    if (auto s = weak.lock()) {
      std::lock_guard lk(s->mu);
      s->cv.notify_all();
    }
  });
  std::unique_lock lk(s_->mu);
  s_->cv.wait(lk, [&] { return s_->running == 0 || ctx.Done(); });
  if (s_->running == 0) return Error();
  return ctx.Err();
}

Error OwnedThread::Start(const Context& parent, std::function<void(const Context&)> fn) {
  if (thread_.joinable()) return Error::New("the thread is already running");
  auto [ctx, cancel] = WithCancel(parent);
  try {
    thread_ = std::thread(
        [ctx = ctx, fn = std::move(fn)] { RunReporting([&] { fn(ctx); }, "owned thread"); });
  } catch (const std::system_error& e) {
    cancel();
    return Error::New(std::string("cannot start a thread: ") + e.what());
  }
  cancel_ = std::move(cancel);
  return Error();
}

void OwnedThread::Stop() {
  if (!thread_.joinable()) return;
  cancel_();
  // A thread cannot join itself, so it is detached here and finishes on its own after fn returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
  cancel_ = nullptr;
}

}  // namespace cv
