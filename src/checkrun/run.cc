/*
 * Wires the real subsystems into Deps, runs the check groups concurrently under one deadline
 * behind a progress bar, and describes proxy use and deadline reasons. executeAllChecks starts
 * each selected group as an async task that feeds a one-slot channel. It then waits for each group
 * with a fall-back record and notes which groups did not deliver. RunProgress owns the bar and
 * tops it up to kProgressSteps after the run returns. ProxyInUse asks the same per-URL proxy
 * function that Deps holds for each cloud endpoint.
 */
#include "checkrun/run.h"

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

#include "base/strfmt.h"
#include "base/text.h"
#include "checkrun/groups.h"
#include "http/httputils.h"
#include "http/proxy.h"
#include "network/endpoints.h"
#include "term/term.h"

namespace cv::checkrun {

Deps DefaultDeps() {
  Deps d;
  d.Hostname = [](const Context& ctx) { return host::Hostname(ctx); };
  d.OSInfo = [](const Context& ctx) { return host::OSInfo(ctx); };
  d.DNSResolvers = [](const Context& ctx) { return dnsresolvers::GetDNSResolvers(ctx); };
  d.WebGateways = [](const Context& ctx) { return gatewaycmd::ProbeWebGatewayStatus(ctx); };
  d.ProbeCloud = [](const Context& ctx, const std::string& region) {
    return cloudconn::ProbeCloudConnection(ctx, region);
  };
  d.SystemProxy = netinfo::CurrentSystemProxyFinding;
  d.CheckPorts = [](const std::string& host, const std::vector<int>& ports,
                    Clock::duration timeout) {
    return portchecker::CheckTargetEdgenodePortsWithTimeout(host, ports, timeout);
  };
  d.Ping = [](const Context& ctx, const std::string& method, const std::string& address) {
    return printers::Ping(ctx, method, address);
  };
  d.SNMPStatus =
      [](const Context& ctx, const std::string& address, const std::string& community,
         Clock::duration timeout, Clock::duration active, const std::string& id,
         Clock::duration inactive) -> Result<std::optional<snmpcollector::PrinterStatus>> {
    // A null is passed for the fifth argument. On error the value is dropped, and only the error
    // is returned.
    auto r =
        snmpcollector::SNMPStatus(ctx, address, community, timeout, nullptr, active, id, inactive);
    if (r.err) return {std::nullopt, r.err};
    return {std::move(r.value), Error()};
  };
  d.HTTPSProxy = [](const std::string& url) {
    // The request carries only the URL, which is all the environment proxy lookup is given.
    http::Request req;
    req.url = url;
    return http::StandardProxyFromEnvironment(req);
  };
  return d;
}

std::string DeadlineReason(Clock::duration deadline) {
  // Whole seconds read as, for example, 60s giving "the 60-second limit was reached". Any other
  // duration, such as 1500ms, goes through FormatDuration.
  if (deadline % std::chrono::seconds(1) == Clock::duration::zero()) {
    return fmt::format("the {}-second limit was reached",
                       std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
  }
  return fmt::format("the {} limit was reached", strfmt::FormatDuration(deadline));
}

std::string ProxyInUse(const CheckRequest& request, const Deps& deps) {
  // Without a proxy function, no proxy is reported.
  if (!deps.HTTPSProxy) return "none";
  std::vector<std::string> regions;
  if (std::string_view one = text::TrimSpace(request.CheckCloudRegion); !one.empty()) {
    regions.emplace_back(one);
  } else {
    regions.assign(cloudconn::AllRegions.begin(), cloudconn::AllRegions.end());
  }
  // Proxies by how many endpoints go through each, in order of first use.
  std::vector<std::pair<std::string, int>> used;
  int endpoints = 0, direct = 0;
  for (const std::string& region : regions) {
    for (const std::string& url : cloudconn::urlsForRegion(region)) {
      ++endpoints;
      auto proxy = deps.HTTPSProxy(url);
      std::string shown;
      // A proxy lookup error is listed as its own "refused" entry and counted like a proxy.
      if (proxy.err) {
        shown = "refused (" + proxy.err.Message() + ")";
      } else if (!proxy.value) {
        ++direct;
        continue;
      } else if (auto parts = http::splitURL(*proxy.value); parts && !parts->host.empty()) {
        // Host and port only: the user and password of the proxy URL stay out of the bundle.
        shown = parts->bracketed ? "[" + parts->host + "]" : parts->host;
        if (!parts->port.empty()) shown += ":" + parts->port;
      } else {
        shown = "(unreadable proxy setting)";
      }
      auto it =
          std::find_if(used.begin(), used.end(), [&](const auto& u) { return u.first == shown; });
      if (it == used.end()) {
        used.emplace_back(shown, 1);
      } else {
        ++it->second;
      }
    }
  }
  // If every endpoint is direct, the answer is "none".
  if (used.empty()) return "none";
  // For example, 10 endpoints with 6 through "p:8080" and 4 direct give "p:8080 for 6 of 10
  // endpoints (the others direct)". A single proxy used for all 10 endpoints gives just "p:8080".
  if (used.size() == 1 && direct == 0) return used[0].first;
  std::vector<std::string> parts;
  for (const auto& [proxy, n] : used) {
    parts.push_back(fmt::format("{} for {} of {} endpoints", proxy, n, endpoints));
  }
  std::string out = text::Join(parts, ", ");
  if (direct > 0) out += " (the others direct)";
  return out;
}

// ---- Progress and the run ----

namespace {

// The bar and the terminal it draws on, shared by every copy of the progress step so that a
// step taken by a task that outlives the bar's screen time still finds them.
struct Progress {
  explicit Progress(platform::Console& console) : term(console), bar(term, kProgressSteps) {}
  term::Terminal term;
  term::ProgressBar bar;
};

}  // namespace

int RunProgress(platform::Console& console, const std::function<void(const ProgressStep&)>& run,
                Clock::duration pause) {
  // Shared ownership lets copies of the step that outlive this call still reach a live bar.
  auto progress = std::make_shared<Progress>(console);
  progress->bar.Start();
  ProgressStep step = [progress] { progress->bar.Increment(); };
  run(step);
  // The count is taken before the top-up, so the return value is the number of steps the run
  // itself took.
  const int taken = progress->bar.Steps();
  // Fills the rest of the bar so it always ends full.
  for (int i = taken; i < kProgressSteps; ++i) progress->bar.Increment();
  progress->bar.Stop();
  progress->term.Println();
  if (pause > Clock::duration::zero()) std::this_thread::sleep_for(pause);
  return taken;
}

GroupResults executeAllChecks(const Context& ctx, const ProgressStep& step,
                              const CheckRequest& request, const Deps& deps,
                              Clock::duration deadline) {
  // Not a structured binding: the group lambdas below capture the context, and clang 14 (the
  // fuzz build's compiler) cannot capture a binding in a lambda yet.
  std::pair<Context, CancelFunc> timed = WithTimeout(ctx, deadline);
  // Every group runs under this deadline context; end_checks releases it at the end.
  const Context check_ctx = timed.first;
  const CancelFunc end_checks = timed.second;

  Channel<std::shared_ptr<const BasicCheckResult>> basic_q(1);
  Channel<std::shared_ptr<const NetworkCheckResult>> network_q(1);
  Channel<std::shared_ptr<const PortCheckingResult>> ports_q(1);
  Channel<std::shared_ptr<const ProtocolCheckResult>> protocols_q(1);
  Channel<std::shared_ptr<const PrinterCheckResult>> printer_q(1);

  // Every group task owns copies of what it reads: the context, the step, the request, the deps.
  auto start = [&]<typename T>(Channel<std::shared_ptr<const T>>& queue, bool selected,
                               T (*group)(const Context&, const ProgressStep&, const CheckRequest&,
                                          const Deps&)) {
    // An unselected group gets an empty record at once. That record is not its fall-back, so it is
    // never listed as not checked. The network group is always started.
    if (!selected) {
      queue.TrySend(std::make_shared<const T>());
      return;
    }
    // The task copies everything it reads, so it may outlive this function.
    startAsyncCheck<T>(check_ctx, queue, [check_ctx = check_ctx, step, request, deps, group] {
      return group(check_ctx, step, request, deps);
    });
  };
  start(basic_q, request.ReadOSInfo, &performBasicChecks);
  start(network_q, true, &performNetworkChecks);
  start(ports_q, request.CheckPorts, &performPortChecking);
  start(protocols_q, request.Protocols && !request.Protocols->empty(), &performProtocolChecks);
  start(printer_q, !request.PrinterIP.empty(), &performPrinterStatusCheck);

  const std::string aborted(kCheckAborted);
  auto basic_fb = std::make_shared<BasicCheckResult>();
  basic_fb->Warning = aborted;
  auto network_fb = std::make_shared<NetworkCheckResult>();
  network_fb->Error = Error::New(aborted);
  auto ports_fb = std::make_shared<PortCheckingResult>();
  ports_fb->Error = aborted;
  auto protocols_fb = std::make_shared<ProtocolCheckResult>();
  protocols_fb->IPPCheckResult = std::make_shared<IPPCheckResult>();
  protocols_fb->IPPCheckResult->Error = aborted;
  protocols_fb->SNMPCheckResult = std::make_shared<SNMPCheckResult>();
  protocols_fb->SNMPCheckResult->Error = aborted;
  protocols_fb->Raw9100CheckResult = std::make_shared<Raw9100CheckResult>();
  protocols_fb->Raw9100CheckResult->Error = aborted;
  auto printer_fb = std::make_shared<PrinterCheckResult>();
  printer_fb->Error = aborted;

  // Waits for the groups one after another, in a fixed order, all under the same deadline context.
  auto basic = getResult<BasicCheckResult>(check_ctx, basic_q, basic_fb);
  auto network = getResult<NetworkCheckResult>(check_ctx, network_q, network_fb);
  auto ports = getResult<PortCheckingResult>(check_ctx, ports_q, ports_fb);
  auto protocols = getResult<ProtocolCheckResult>(check_ctx, protocols_q, protocols_fb);
  auto printer = getResult<PrinterCheckResult>(check_ctx, printer_q, printer_fb);

  GroupResults out;
  // A group not delivered: nothing after the deadline, its fall-back after Ctrl+C.
  auto note = [&](std::string_view group, const void* got, const void* fallback) {
    // A non-null result that is not the fall-back object counts as delivered, even if its contents
    // look empty.
    if (got && got != fallback) return;
    if (got) {
      out.not_checked.push_back(
          {std::string(group), std::string(kStatusAborted), std::string(kAbortedReason)});
    } else {
      out.not_checked.push_back(
          {std::string(group), std::string(kStatusTimeout), DeadlineReason(deadline)});
    }
  };
  note(kGroupBasic, basic.get(), basic_fb.get());
  note(kGroupNetwork, network.get(), network_fb.get());
  note(kGroupPorts, ports.get(), ports_fb.get());
  note(kGroupProtocols, protocols.get(), protocols_fb.get());
  note(kGroupPrinter, printer.get(), printer_fb.get());
  if (basic) out.basic = *basic;
  if (network) out.network = *network;
  if (ports) out.ports = *ports;
  if (printer) out.printer = *printer;
  // Takes one step once every group has been collected.
  step();
  // Builds a new record that shares the three sub-records and leaves out PrinterIP.
  if (protocols) {
    // A new record: the sub-records (shared, never written again) without the printer address.
    out.protocols.IPPCheckResult = protocols->IPPCheckResult;
    out.protocols.SNMPCheckResult = protocols->SNMPCheckResult;
    out.protocols.Raw9100CheckResult = protocols->Raw9100CheckResult;
  }
  // Ends the deadline context once the results are taken, which releases any task still waiting on
  // it.
  end_checks();
  return out;
}

}  // namespace cv::checkrun
