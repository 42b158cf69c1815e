#include "base/timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <unordered_map>

#include "base/thread.h"

namespace cv::detail {

namespace {

// The service is created on first use and intentionally never destroyed: its thread may still be
// waiting when the process exits (the process ends without running static destructors).
class TimerService {
 public:
  uint64_t Schedule(Clock::time_point when, std::function<void()> fn) {
    std::lock_guard lk(mu_);
    if (!started_) {
      StartDetachedThread([this] { Loop(); });
      started_ = true;
    }
    uint64_t id = ++next_id_;
    auto it = queue_.emplace(when, Entry{id, std::move(fn)});
    index_.emplace(id, it);
    if (it == queue_.begin()) cv_.notify_one();
    return id;
  }

  void Cancel(uint64_t id) {
    std::lock_guard lk(mu_);
    auto it = index_.find(id);
    if (it == index_.end()) return;
    queue_.erase(it->second);
    index_.erase(it);
  }

 private:
  struct Entry {
    uint64_t id;
    std::function<void()> fn;
  };

  void Loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lk);
        continue;
      }
      auto first = queue_.begin();
      // A copy: the entry may be cancelled (and freed) while we wait.
      const Clock::time_point due = first->first;
      if (Clock::now() < due) {
        cv_.wait_until(lk, due);
        continue;
      }
      std::function<void()> fn = std::move(first->second.fn);
      index_.erase(first->second.id);
      queue_.erase(first);
      lk.unlock();
      fn();
      lk.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, Entry> queue_;
  std::unordered_map<uint64_t, std::multimap<Clock::time_point, Entry>::iterator> index_;
  uint64_t next_id_ = 0;
  bool started_ = false;
};

TimerService& Service() {
  static TimerService* s = new TimerService();
  return *s;
}

}  // namespace

uint64_t ScheduleTimer(Clock::time_point when, std::function<void()> fn) {
  return Service().Schedule(when, std::move(fn));
}

void CancelTimer(uint64_t id) { Service().Cancel(id); }

}  // namespace cv::detail
