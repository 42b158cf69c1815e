// Seams for the collector tests: waits that the test lets pass one by one, a crash logger that
// remembers what it was told, and a ready-made connection over a fake agent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "snmp/snmp.h"
#include "snmpcollector/collector.h"

namespace cv::snmpcollector::testing {

// Every wait blocks until the test releases it (or the terminate signal ends). Waits of at
// least `longFrom` (the nightly counter wait) have permits of their own.
class StepWaiter : public Waiter {
 public:
  explicit StepWaiter(Duration longFrom = std::chrono::hours(2)) : longFrom_(longFrom) {}

  bool Wait(Duration d, const Context& terminate) override {
    Registration reg = terminate.OnDone([this] {
      std::lock_guard lk(mu_);
      cv_.notify_all();
    });
    std::unique_lock lk(mu_);
    const bool isLong = d >= longFrom_;
    (isLong ? longAsked_ : shortAsked_).push_back(d);
    cv_.notify_all();
    int& permits = isLong ? longPermits_ : shortPermits_;
    cv_.wait(lk, [&] { return permits > 0 || terminate.Done(); });
    if (terminate.Done()) return true;
    --permits;
    return false;
  }

  void Release(bool isLong = false, int n = 1) {
    std::lock_guard lk(mu_);
    (isLong ? longPermits_ : shortPermits_) += n;
    cv_.notify_all();
  }
  // Blocks until n short (or long) waits have begun; false after 10 s.
  bool AwaitWaits(size_t n, bool isLong = false) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(10),
                        [&] { return (isLong ? longAsked_ : shortAsked_).size() >= n; });
  }
  std::vector<Duration> Asked(bool isLong = false) {
    std::lock_guard lk(mu_);
    return isLong ? longAsked_ : shortAsked_;
  }

 private:
  const Duration longFrom_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Duration> shortAsked_, longAsked_;
  int shortPermits_ = 0, longPermits_ = 0;
};

class RecordingCrashLogger : public crashLogger {
 public:
  void Panic(const std::vector<std::optional<std::string>>& values) override {
    std::lock_guard lk(mu_);
    calls_.push_back(values);
    cv_.notify_all();
  }
  // Blocks until n reports arrived; false after 10 s.
  bool Await(size_t n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return calls_.size() >= n; });
  }
  std::vector<std::vector<std::optional<std::string>>> Calls() {
    std::lock_guard lk(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<std::optional<std::string>>> calls_;
};

inline std::shared_ptr<snmp::AgentConnection> MockConn(std::shared_ptr<snmp::SnmpOperations> ops,
                                                       std::string ip = "192.0.2.7") {
  auto c = std::make_shared<snmp::AgentConnection>();
  c->operations = std::move(ops);
  c->IP = std::move(ip);
  return c;
}

// Polls until the collector's thread has let go of the connection (use count back to one).
inline bool ReleasedBy(const std::shared_ptr<snmp::AgentConnection>& conn) {
  for (int i = 0; i < 500; ++i) {
    if (conn.use_count() == 1) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace cv::snmpcollector::testing
