// The selected check groups run at once under one 60-second deadline, each behind the progress
// step that the bar draws.
//
// Each group runs on a task of its own and hands its result record over through a one-slot queue;
// records never cross threads any other way, so a group that is still running when the report
// prints (it missed the deadline, or Ctrl+C ended the wait) touches nothing the report reads. The
// progress step that every task calls is serialised by the bar, stays valid after the bar has
// stopped (late steps are counted and not drawn), and owns what it uses.
//
// The checks of the other subsystems are reached through Deps, so that tests put fakes in their
// place; DefaultDeps() are the real ones.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/context.h"
#include "base/error.h"
#include "base/taskgroup.h"
#include "checkrun/records.h"
#include "host/basic.h"
#include "host/osinfo.h"
#include "network/cloudconn.h"
#include "network/dnsresolvers.h"
#include "network/gateway.h"
#include "network/portchecker.h"
#include "network/systemproxy.h"
#include "platform/console.h"
#include "printers/ping.h"
#include "snmpcollector/status.h"

namespace cv::checkrun {

// Advances the progress bar by one and counts the step. Safe from any thread, at any time.
using ProgressStep = std::function<void()>;

// The bar's length; a run takes at most kMaxProgressSteps and the rest is topped up at the end.
inline constexpr int kProgressSteps = 30;
inline constexpr int kMaxProgressSteps = 25;

// The one deadline of all check groups.
inline constexpr std::chrono::seconds kCheckDeadline{60};
// The port group's own limit per port (it is not bound to the check context).
inline constexpr std::chrono::seconds kPortCheckTimeout{10};
// The edge-node ports checked when the request names none.
inline const std::vector<int> kDefaultEdgeNodePorts = {9263, 9264, 9266};
// The printer status query: SNMP time-out, and the collector's sampling periods.
inline constexpr std::chrono::seconds kSNMPStatusTimeout{5};
inline constexpr std::chrono::seconds kStatusPeriodActive{60};
inline constexpr std::chrono::minutes kStatusPeriodInactive{30};

// The fall-back text of a group that had not delivered when Ctrl+C ended the checks.
inline constexpr std::string_view kCheckAborted = "check aborted";
// Why a group did not deliver, as the report and the bundle say it: Ctrl+C, or the deadline
// ("the 60-second limit was reached"; a limit of no whole seconds is written with its unit).
inline constexpr std::string_view kAbortedReason = "aborted";
std::string DeadlineReason(Clock::duration deadline);

// What the groups ask of the other subsystems.
struct Deps {
  std::function<host::HostnameResult(const Context&)> Hostname;
  std::function<host::OSInfoResult(const Context&)> OSInfo;
  std::function<Result<dnsresolvers::ResolverList>(const Context&)> DNSResolvers;
  std::function<Result<std::optional<gateway::Findings>>(const Context&)> WebGateways;
  std::function<Result<cloudconn::CloudConnectionResult>(const Context&, const std::string&)>
      ProbeCloud;
  // The system's proxy settings as a finding; unset: not looked at.
  std::function<std::optional<netinfo::SystemProxyFinding>()> SystemProxy;
  std::function<std::vector<portchecker::PortCheckResult>(
      const std::string& host, const std::vector<int>& ports, Clock::duration timeout)>
      CheckPorts;
  std::function<Result<std::vector<printers::PingCheckResult>>(
      const Context&, const std::string& method, const std::string& address)>
      Ping;
  // SNMPStatus(ctx, address, community, timeout, active period, printer id, inactive period).
  // No status record (nullopt) without an error is a reply without status data.
  std::function<Result<std::optional<snmpcollector::PrinterStatus>>(
      const Context&, const std::string& address, const std::string& community,
      Clock::duration timeout, Clock::duration active, const std::string& printer_id,
      Clock::duration inactive)>
      SNMPStatus;
  // The proxy that the cloud checks use for this HTTPS URL (the standard proxy variables), none,
  // or the rules' error.
  std::function<Result<std::optional<std::string>>(const std::string& url)> HTTPSProxy;
};
Deps DefaultDeps();

// How a run is paced; tests shorten both.
struct RunOptions {
  Clock::duration deadline = kCheckDeadline;
  Clock::duration pause = std::chrono::seconds(1);  // after the bar, before the report
};

// The five records of a run, each present (an empty record for a group that gave nothing), and
// the groups that did not deliver, in the order basic, network, ports, protocols, printer.
struct GroupResults {
  BasicCheckResult basic;
  ProtocolCheckResult protocols;
  NetworkCheckResult network;
  PrinterCheckResult printer;
  PortCheckingResult ports;
  std::vector<GroupNotChecked> not_checked;
};

// The proxy of the cloud checks for the request's regions, as the bundle names it: "none", the
// proxy's host and port (never its user or password), or "host:port for N of M endpoints (the
// others direct)" when the no-proxy list exempts some.
std::string ProxyInUse(const CheckRequest& request, const Deps& deps);

// Shows the bar of kProgressSteps while run(step) executes, tops it up to the full length, stops
// it, prints an empty line and pauses. Returns the steps that run took.
int RunProgress(platform::Console& console, const std::function<void(const ProgressStep&)>& run,
                Clock::duration pause = std::chrono::seconds(1));

// Runs the selected groups at once under a deadline derived from ctx and collects their records.
GroupResults executeAllChecks(const Context& ctx, const ProgressStep& step,
                              const CheckRequest& request, const Deps& deps,
                              Clock::duration deadline = kCheckDeadline);

// Waits for the queue's record or the end of ctx. A record wins, also one that arrived as ctx
// ended; otherwise the fall-back after a cancellation, and nothing after the deadline.
template <typename T>
std::shared_ptr<const T> getResult(const Context& ctx, Channel<std::shared_ptr<const T>>& queue,
                                   std::shared_ptr<const T> fallback) {
  auto got = queue.Recv(ctx);
  if (got.value) return *got.value;
  if (auto late = queue.TryRecv()) return *late;
  if (ctx.Err().Is(ErrorKind::kCanceled)) return fallback;
  return nullptr;
}

// Runs fn on a task of its own and puts its record into the one-slot queue, unless ctx (the check
// context fn works under) ended before fn returned: a group cut short by Ctrl+C or the deadline
// has not delivered, so the report shows its fall-back or its empty record, never the failure
// texts of checks that were interrupted ("context canceled"). fn must own what it uses: nobody
// waits for the task once its record is no longer awaited. Where no thread can be started the
// group runs on the calling thread.
template <typename T>
void startAsyncCheck(const Context& ctx, Channel<std::shared_ptr<const T>> queue,
                     std::function<T()> fn) {
  TaskGroup tasks;
  tasks.StartOrRunHere([ctx, queue, fn = std::move(fn)]() mutable {
    auto record = std::make_shared<const T>(fn());
    if (!ctx.Done()) queue.TrySend(std::move(record));
  });
}

}  // namespace cv::checkrun
