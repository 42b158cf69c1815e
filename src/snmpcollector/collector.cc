/*
 * Implements what the collectors share: correction of settings, the default waiter, the crash
 * logger, and collectorCore. collectorCore holds the SNMP connection, a life context derived from
 * the terminate signal, the perturbation state and the current run of failed samples. runReported
 * makes sure the end of a sampling loop reaches the crash logger. newCheckSignal and
 * withLastFailure serve one-shot checks.
 */
#include "snmpcollector/collector.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/cvlog.h"
#include "base/task.h"

namespace cv::snmpcollector {

namespace {

class steadyWaiter : public Waiter {
 public:
  // A non-positive duration does not block; it only reports whether terminate has already ended.
  bool Wait(Duration d, const Context& terminate) override {
    if (d <= Duration::zero()) return terminate.Done();
    return terminate.WaitFor(std::chrono::duration_cast<Clock::duration>(d));
  }
};

// Active 5 min with inactive 1 min raises inactive to 5 min and logs periodsText. An hour of 25
// resets the window to {0, 0}.
void validateCommon(CollectorConfig& cfg, std::string_view periodsText) {
  if (cfg.SamplePeriodInactive < cfg.SamplePeriodActive) {
    cfg.SamplePeriodInactive = cfg.SamplePeriodActive;
    cvlog::Support("{}", periodsText);
  }
  if (cfg.getTimeNow == nullptr) cfg.getTimeNow = &platform::DefaultClock();
  if (cfg.waiter == nullptr) cfg.waiter = &DefaultWaiter();
  ActiveTimeOfDay& w = cfg.ActiveTimeOfDay;
  if (w.StartHour < 0 || w.StartHour > 24 || w.EndHour < 0 || w.EndHour > 24) {
    w.StartHour = 0;
    w.EndHour = 0;
  }
}

}  // namespace

// Allocated with new and never deleted, so no destructor runs at program exit.
Waiter& DefaultWaiter() {
  static steadyWaiter* w =
      new steadyWaiter();  // never destroyed: sampling threads may outlive main
  return *w;
}

void validate(StatusCollectorConfig& cfg) {
  validateCommon(
      cfg,
      "Expected samplePeriodInactive to be greater than samplePeriodActive so that it is "
      "set to active one to reduce sampling frequency out of work hours");
}
void validate(SupplyCollectorConfig& cfg) {
  validateCommon(
      cfg,
      "Expected samplePeriodInactive to be greater than samplePeriodActive so that it is "
      "set to active one to reduce sampling frequency out of work hours");
}
void validate(CounterCollectorConfig& cfg) {
  validateCommon(
      cfg,
      "Expected SamplePeriodInactive to be greater than SamplePeriodActive so that it is "
      "set to active one to reduce sampling frequency out of work hours");
}

// A normal end (no values, or an absent first value) prints nothing. Otherwise the values are
// joined with spaces, an absent one as "<nil>", so {"boom", "IP: x"} gives "boom IP: x". That text
// is written twice, after the timestamp and after "panic: ", and the process then exits with code
// 2.
void BaseCrashLogger::Panic(const std::vector<std::optional<std::string>>& values) {
  if (values.empty() || !values.front()) return;
  std::string text;
  for (const auto& v : values) {
    if (!text.empty()) text += ' ';
    text += v ? *v : "<nil>";
  }
  platform::WallClock& clock = platform::DefaultClock();
  const platform::LocalTime t = clock.ToLocal(clock.Now());
  const std::string stamp = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", t.year, t.month,
                                        t.day, t.hour, t.minute, t.second);
  std::cerr << fmt::format("{} {}\npanic: {}\n", stamp, text, text);
  ExitProcess(2);
}

std::shared_ptr<crashLogger> NewBaseCrashLogger() { return std::make_shared<BaseCrashLogger>(); }

// life_ is a child of terminate, so end() stops only this collector. The clock and waiter are
// defaulted again so that a configuration which skipped validate still works.
collectorCore::collectorCore(std::string kind, snmp::DeviceConn dc, const CollectorConfig& cfg,
                             Context terminate, std::shared_ptr<crashLogger> logger)
    : kind_(std::move(kind)),
      dc_(std::move(dc)),
      cfg_(cfg),
      logger_(logger ? std::move(logger) : NewBaseCrashLogger()) {
  std::tie(life_, endLife_) = WithCancel(terminate);
  if (cfg_.getTimeNow == nullptr) cfg_.getTimeNow = &platform::DefaultClock();
  if (cfg_.waiter == nullptr) cfg_.waiter = &DefaultWaiter();
}

Error collectorCore::open() {
  auto c = snmp::openAgentConnection(dc_, snmp::kDefaultPort, life_);
  if (c.err) return c.err;
  conn_ = std::move(c.value);
  return Error();
}

Duration collectorCore::samplePeriod() const {
  return IsActive(cfg_.ActiveTimeOfDay, cfg_.getTimeNow->Now(), *cfg_.getTimeNow)
             ? cfg_.SamplePeriodActive
             : cfg_.SamplePeriodInactive;
}

void collectorCore::initPerturbation() {
  perturbation_ = CalcPercentPerturbation(samplePeriod(), 0.5);
}

// The first call returns the value initPerturbation computed with fraction 0.5, or zero if it
// never ran, and replaces it with one computed with 0.05. Every later call returns that second
// value unchanged.
Duration collectorCore::samplePerturbation() {
  if (initialSampleDone_) return perturbation_;
  const Duration first = perturbation_;
  initialSampleDone_ = true;
  perturbation_ = CalcPercentPerturbation(samplePeriod(), 0.05);
  return first;
}

// On failure conn_ keeps the old connection, and the failure is only logged at Dev level.
void collectorCore::resetConnection() {
  auto c = snmp::openAgentConnection(dc_, snmp::kDefaultPort, life_);
  if (c.err) {
    cvlog::Dev("Failed to reset the {} collector's SNMP connection: device={}: {}", kind_,
               dc_.DeviceIP, c.err.Message());
    return;
  }
  conn_ = std::move(c.value);
  cvlog::Dev("Reset the {} collector's SNMP connection: device={}", kind_, dc_.DeviceIP);
}

Duration collectorCore::sampleFailed(const Error& err, const std::string& logLine) {
  {
    std::lock_guard lk(failureMu_);
    // Failures count as repeated when their message text is equal; their kind is not compared.
    const bool repeated = lastFailure_ && lastFailure_.Message() == err.Message();
    lastFailure_ = err;
    if (repeated) {
      ++repeatedFailures_;
    } else {
      repeatedFailures_ = 0;
      cvlog::Error("{}", logLine);
    }
  }
  // Called after failureMu_ is released, so lastFailure() on other threads does not wait on the
  // network.
  resetConnection();
  // With a positive period the backoff is neither used nor advanced. With period 0 the waits run
  // 250 ms, 500 ms, 1 s, 2 s, 2 s and so on.
  if (samplePeriod() > Duration::zero()) return Duration::zero();
  constexpr Duration kFirst = std::chrono::milliseconds(250), kMost = std::chrono::seconds(2);
  failureBackoff_ =
      failureBackoff_ == Duration::zero() ? kFirst : std::min(failureBackoff_ * 2, kMost);
  return failureBackoff_;
}

// Clears the failure run, the stored error and the backoff together, so the next failure is logged
// and starts again at 250 ms.
void collectorCore::samplesSettled() {
  std::lock_guard lk(failureMu_);
  if (repeatedFailures_ > 0) {
    cvlog::Error("The last error of the {} collector repeated {} more times: device={}", kind_,
                 repeatedFailures_, dc_.DeviceIP);
  }
  repeatedFailures_ = 0;
  lastFailure_ = Error();
  failureBackoff_ = Duration::zero();
}

Error collectorCore::lastFailure() const {
  std::lock_guard lk(failureMu_);
  return lastFailure_;
}

bool collectorCore::wait(Duration d) const {
  // A negative duration becomes zero, which steadyWaiter turns into a check that does not block.
  return cfg_.waiter->Wait(d < Duration::zero() ? Duration::zero() : d, life_);
}

namespace detail {

void runReported(const std::function<void()>& loop, const std::function<void()>& onExit,
                 crashLogger& logger, const std::string& where) {
  std::optional<std::string> fault;
  try {
    loop();
  } catch (const std::exception& e) {
    fault = e.what();
  } catch (...) {
    fault = "unknown exception";
  }
  // onExit runs even after a caught exception. A loop that returns normally reports an absent
  // fault, which BaseCrashLogger ignores.
  onExit();
  logger.Panic({fault, where});
}

}  // namespace detail

}  // namespace cv::snmpcollector

namespace cv::snmpcollector::detail {

Error withLastFailure(const Error& ended, const Error& lastFailure) {
  // Keeps ended's kind, so the combined error still tests as a deadline or cancellation error.
  return lastFailure ? Error::Wrap(lastFailure.Message(), ended, ended.Kind()) : ended;
}

std::unique_ptr<checkSignal> newCheckSignal(const Context& ctx) {
  auto s = std::make_unique<checkSignal>();
  // Derived from an empty Context, so ctx's deadline does not end it. Only a cancellation of ctx,
  // seen through the registered callback, or the checkSignal destructor calls stop.
  std::tie(s->terminate, s->stop) = WithCancel(Context());
  s->watch = ctx.OnDone([ctx, stop = s->stop] {
    if (ctx.Err().Is(ErrorKind::kCanceled)) stop();
  });
  return s;
}

}  // namespace cv::snmpcollector::detail
