// collector: what the status, supply and counter collectors have in common.
//
// A collector samples one printer on a thread of its own: it takes a sample at once, sends the
// sample's event on an unbuffered queue (Channel with capacity 0), waits for the sample period
// plus a perturbation, and so on, until its creator ends the terminate signal. The terminate
// signal is a Context: its end is a one-shot broadcast that every later wait sees. The event send
// also gives up when the signal ends, so that a collector whose reader has gone never stays
// blocked; and the collector's SNMP requests end early then too.
//
// The settings carry the clock and the waits, so that windows, midnights and periods are tested
// without sleeping (tests/fakes/fake_clock.h and a Waiter of the test's own).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/clock.h"
#include "snmp/snmp.h"
#include "snmpcollector/schedule.h"

namespace cv::snmpcollector {

// Waits of the sampling loops.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Waits for d or until terminate ends, whichever comes first; true when terminate has ended.
  virtual bool Wait(Duration d, const Context& terminate) = 0;
};
// Waits on the steady clock.
Waiter& DefaultWaiter();

// The settings of a collector (the same fields for every kind).
struct CollectorConfig {
  Duration SamplePeriodActive{};
  Duration SamplePeriodInactive{};
  snmpcollector::ActiveTimeOfDay ActiveTimeOfDay;  // {0, 0}: always active
  platform::WallClock* getTimeNow = nullptr;       // the system clock when absent
  Waiter* waiter = nullptr;                        // DefaultWaiter() when absent
};
struct StatusCollectorConfig : CollectorConfig {};
struct SupplyCollectorConfig : CollectorConfig {};
struct CounterCollectorConfig : CollectorConfig {};

// Corrects the settings in place: an inactive period shorter than the active one becomes the
// active one (logged at SUPPORT level), the clock and the waits get their defaults, and hours
// outside 0 to 24 make the window always active.
void validate(StatusCollectorConfig& cfg);
void validate(SupplyCollectorConfig& cfg);
void validate(CounterCollectorConfig& cfg);

// Told about the end of every sampling thread.
class crashLogger {
 public:
  virtual ~crashLogger() = default;
  // values[0]: the fault that ended the thread, absent when it ended normally; values[1]: which
  // collector it was ("IP: ..." ...).
  virtual void Panic(const std::vector<std::optional<std::string>>& values) = 0;
};

// Does nothing for a thread that ended normally. For a fault it writes the values to standard
// error with the date and time in front and ends the program with them.
class BaseCrashLogger : public crashLogger {
 public:
  void Panic(const std::vector<std::optional<std::string>>& values) override;
};
std::shared_ptr<crashLogger> NewBaseCrashLogger();

// The state and the steps that every collector shares. Used by one sampling thread at a time,
// except where a collector says otherwise (the counter collector's two loops take turns).
class collectorCore {
 public:
  // kind: "status", "supply" or "counters", for the log lines.
  collectorCore(std::string kind, snmp::DeviceConn dc, const CollectorConfig& cfg,
                Context terminate, std::shared_ptr<crashLogger> logger);
  ~collectorCore() { end(); }
  collectorCore(const collectorCore&) = delete;
  collectorCore& operator=(const collectorCore&) = delete;

  // Ends the collector's life as the terminate signal would: every wait, send and SNMP request
  // of its threads ends. The owner calls it before joining them.
  void end() { endLife_(); }

  // Opens the first connection; its waits end when the terminate signal ends.
  Error open();

  // The active or the inactive period, decided anew now.
  Duration samplePeriod() const;
  // The initial perturbation (up to half a period either way) on the first call, a fixed one of
  // up to a twentieth of a period afterwards.
  Duration samplePerturbation();
  // Sets the initial perturbation from the current sample period.
  void initPerturbation();
  // Opens a new connection after a failed sample; keeps the old one when that fails.
  void resetConnection();
  // A failed sample: logs logLine at ERROR when its cause is new (a run of samples failing the
  // same way is logged once, and its length when it ends), opens a new connection, and returns
  // the wait before the next sample on top of the period: none for a collector that samples on a
  // period, and for a one-shot check (period 0) 250 ms, doubling with every further failure up to
  // 2 s, so that a device that cannot answer is not asked again and again at once.
  Duration sampleFailed(const Error& err, const std::string& logLine);
  // A sample that worked, or the end of the loop: ends a run of failures.
  void samplesSettled();
  // The error of the last sample when it failed, else an empty error. From any thread.
  Error lastFailure() const;
  // Waits for d or the terminate signal; true when terminated.
  bool wait(Duration d) const;

  const snmp::AgentConnection& conn() const { return *conn_; }
  const std::string& deviceIP() const { return dc_.DeviceIP; }
  // Ends with the terminate signal or with end().
  const Context& terminate() const { return life_; }
  crashLogger& logger() const { return *logger_; }
  platform::WallClock& clock() const { return *cfg_.getTimeNow; }

 private:
  std::string kind_;
  snmp::DeviceConn dc_;
  CollectorConfig cfg_;
  Context life_;
  CancelFunc endLife_;
  std::shared_ptr<crashLogger> logger_;
  std::shared_ptr<snmp::AgentConnection> conn_;
  Duration perturbation_{};
  bool initialSampleDone_ = false;
  mutable std::mutex failureMu_;
  Error lastFailure_;          // guarded by failureMu_
  int repeatedFailures_ = 0;   // failures of the current run not logged on their own
  Duration failureBackoff_{};  // the one-shot wait after the next failure
};

namespace detail {
// Runs a sampling loop and reports its end to the crash logger: the caught fault (absent
// when there was none) and `where`. onExit runs before the report, whatever happened.
void runReported(const std::function<void()>& loop, const std::function<void()>& onExit,
                 crashLogger& logger, const std::string& where);

// The creator's terminate signal for a one-shot check: ends when the check's context is
// cancelled (not when its deadline passes) or when stop is called, which the check does on
// every way out.
struct checkSignal {
  Context terminate;
  CancelFunc stop;
  Registration watch;
  ~checkSignal() {
    if (stop) stop();
  }
};
std::unique_ptr<checkSignal> newCheckSignal(const Context& ctx);
// A one-shot check that ended without a reading (its context's deadline, mostly): the error of
// its last failed sample in front, so that the user reads why ("no supplies table: ...: context
// deadline exceeded"), or the context's error alone when no sample had failed.
Error withLastFailure(const Error& ended, const Error& lastFailure);
}  // namespace detail

}  // namespace cv::snmpcollector
