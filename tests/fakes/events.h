// Orderings between threads by events instead of sleeps: a latch that one thread counts down and
// another waits on (with a bound, so a fault fails the test instead of hanging it), and a hook
// that runs when the calling thread ends, after everything its task did.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace cv::fakes {

class Latch {
 public:
  explicit Latch(int count = 1) : count_(count) {}

  void CountDown() {
    std::lock_guard lk(mu_);
    if (count_ > 0 && --count_ == 0) cv_.notify_all();
  }
  // True once the count is zero; false when `limit` passed first.
  bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, limit, [&] { return count_ == 0; });
  }
  bool Open() {
    std::lock_guard lk(mu_);
    return count_ == 0;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_;
};

// Runs fn when the calling thread exits, after the function it was started with has returned
// (and so after whatever that function did last, such as reporting a result). A thread-specific
// key rather than a thread_local object: MinGW runs the destructors of thread_local objects after
// it has freed their storage.
inline void OnThreadExit(std::function<void()> fn) {
  struct Hooks {
    std::vector<std::function<void()>> fns;
  };
  static const pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, [](void* p) {
      auto* hooks = static_cast<Hooks*>(p);
      for (auto& f : hooks->fns) f();
      delete hooks;
    });
    return k;
  }();
  auto* hooks = static_cast<Hooks*>(pthread_getspecific(key));
  if (hooks == nullptr) {
    hooks = new Hooks;
    pthread_setspecific(key, hooks);
  }
  hooks->fns.push_back(std::move(fn));
}

}  // namespace cv::fakes
