/*
 * Runs one interactive session from start to finish. It collects the check request, then starts
 * each selected check group (basic, network, ports, protocols, printer) as its own task under one
 * deadline context, with a shared progress bar. It gathers each group's record from a one-slot
 * channel, or marks the group as timed out or aborted, and passes the records and the run facts to
 * the report. Every outside effect goes through the Deps function table, so tests can replace the
 * hostname, OS, DNS, gateway, cloud, port, ping, SNMP and proxy lookups.
 */
#include "interactive/orchestration.h"

#include <algorithm>
#include <map>
#include <thread>
#include <utility>

#include "base/cvlog.h"
#include "base/strfmt.h"
#include "base/text.h"
#include "http/httputils.h"
#include "http/proxy.h"
#include "interactive/term.h"
#include "network/endpoints.h"
#include "snmp/snmp.h"

namespace cv::ui {

// Each member forwards to the real implementation. SNMPStatus passes nullptr for its fifth
// argument and wraps the value in an optional, so a failed query carries no value.
Deps DefaultDeps() {
  Deps d;
  d.Hostname = [](const Context& ctx) { return checks::Hostname(ctx); };
  d.OSInfo = [](const Context& ctx) { return checks::OSInfo(ctx); };
  d.DNSResolvers = [](const Context& ctx) { return dnsresolvers::GetDNSResolvers(ctx); };
  d.WebGateways = [](const Context& ctx) { return gatewaycmd::ProbeWebGatewayStatus(ctx); };
  d.ProbeCloud = [](const Context& ctx, const std::string& region) {
    return cloudconn::ProbeCloudConnection(ctx, region);
  };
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
    auto r =
        snmpcollector::SNMPStatus(ctx, address, community, timeout, nullptr, active, id, inactive);
    if (r.err) return {std::nullopt, r.err};
    return {std::move(r.value), Error()};
  };
  d.HTTPSProxy = [](const std::string& url) {
    http::Request req;
    req.url = url;
    return httputils::StandardProxyFromEnvironment(req);
  };
  return d;
}

// A whole number of seconds reads as, for example, "the 30-second limit was reached". Anything
// else, such as 1500 ms, goes through FormatDuration.
std::string DeadlineReason(Clock::duration deadline) {
  if (deadline % std::chrono::seconds(1) == Clock::duration::zero()) {
    return fmt::format("the {}-second limit was reached",
                       std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
  }
  return fmt::format("the {} limit was reached", strfmt::FormatDuration(deadline));
}

// Asks the HTTPSProxy lookup about every cloud endpoint URL of the chosen region, or of all
// regions when none is chosen. Endpoints are grouped by the proxy they would use. For example, if
// 3 of 4 endpoints go through a.example:8080 and 1 goes direct, the result is "a.example:8080 for
// 3 of 4 endpoints (the others direct)". If no endpoint uses a proxy, the result is "none".
std::string ProxyInUse(const types::CheckRequest& request, const Deps& deps) {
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
      // A failed lookup is counted as a proxy of its own, under its error text, and is not counted
      // as direct.
      if (proxy.err) {
        shown = "refused (" + proxy.err.Message() + ")";
      } else if (!proxy.value) {
        ++direct;
        continue;
      } else if (auto parts = httputils::splitURL(*proxy.value); parts && !parts->host.empty()) {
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
  if (used.empty()) return "none";
  // When all endpoints share one proxy, only the proxy itself is shown, without counts.
  if (used.size() == 1 && direct == 0) return used[0].first;
  std::vector<std::string> parts;
  for (const auto& [proxy, n] : used) {
    parts.push_back(fmt::format("{} for {} of {} endpoints", proxy, n, endpoints));
  }
  std::string out = text::Join(parts, ", ");
  if (direct > 0) out += " (the others direct)";
  return out;
}

// ---- Set-up, progress, the run ----

void Init(Env& env) {
  // Only error-level log lines are kept from here on.
  cvlog::SetLevel(cvlog::Level::kError);
  env.console.SetColorEnabled(true);
}

namespace {

// The bar and the terminal it draws on, shared by every copy of the progress step so that a
// step taken by a task that outlives the bar's screen time still finds them.
struct Progress {
  explicit Progress(platform::Console& console) : term(console), bar(term, kProgressSteps) {}
  term::Terminal term;
  term::ProgressBar bar;
};

}  // namespace

// The bar lives in a shared object held by each copy of the step, so a step taken late by a group
// that is still running does not touch a destroyed bar. After run returns, the bar is topped up to
// kProgressSteps so it always ends full. The return value is the number of steps taken before that
// top-up.
int RunProgress(platform::Console& console, const std::function<void(const ProgressStep&)>& run,
                Clock::duration pause) {
  auto progress = std::make_shared<Progress>(console);
  progress->bar.Start();
  ProgressStep step = [progress] { progress->bar.Increment(); };
  run(step);
  const int taken = progress->bar.Steps();
  for (int i = taken; i < kProgressSteps; ++i) progress->bar.Increment();
  progress->bar.Stop();
  progress->term.Println();
  if (pause > Clock::duration::zero()) std::this_thread::sleep_for(pause);
  return taken;
}

void Main(const Context& ctx) {
  Env env = DefaultEnv(ctx);
  Main(env, DefaultDeps());
}

namespace {

// Keeps the log lines written while it is installed, up to a limit, for the bundle's details.txt.
// The logger calls Write under its lock and stops at Uninstall (or the destructor), after which
// the text is read on the installing thread.
class LogCapture final : public cvlog::Stream {
 public:
  // The cap is 1 MiB. A line that would pass the cap is counted as dropped, but a shorter line
  // after it can still fit.
  static constexpr size_t kMaxBytes = 1 << 20;
  // Installed as the log tap as soon as it is built; Uninstall removes it once and is harmless to
  // call again.
  LogCapture() { cvlog::SetTap(this); }
  ~LogCapture() override { Uninstall(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void Write(std::string_view line) override {
    if (text_.size() + line.size() <= kMaxBytes) {
      text_.append(line);
    } else {
      ++dropped_;
    }
  }
  void Uninstall() {
    if (installed_) cvlog::SetTap(nullptr);
    installed_ = false;
  }
  std::string Text() const {
    if (dropped_ == 0) return text_;
    return text_ + fmt::format("({} more lines left out)\n", dropped_);
  }

 private:
  bool installed_ = true;
  std::string text_;
  size_t dropped_ = 0;
};

}  // namespace

// The order matters. Logging is captured before any question is asked, and it is silenced and
// uninstalled before the captured text is read, so Write no longer runs while Text reads. The two
// outer steps frame the whole check run on the bar.
void Main(Env& env, const Deps& deps, const RunOptions& options) {
  Init(env);
  LogCapture log;
  types::CheckRequest request = collectUserConfig(env, Questions());
  GroupResults results;
  Clock::duration took{};
  RunProgress(
      env.console,
      [&](const ProgressStep& step) {
        step();
        const Clock::time_point start = Clock::now();
        results = executeAllChecks(env.ctx, step, request, deps, options.deadline);
        took = Clock::now() - start;
        step();
      },
      options.pause);
  // Groups that missed the deadline or were cut short by Ctrl+C may still be running; their log
  // lines would land in the middle of the report.
  cvlog::SetLevel(cvlog::Level::kNone);
  log.Uninstall();

  RunFacts facts;
  // Rounded to whole seconds for the report.
  facts.took = std::chrono::round<std::chrono::seconds>(took);
  facts.not_checked = results.not_checked;
  facts.host_name = results.basic.Hostname;
  // The basic group may be unselected or undelivered; then the host name is looked up again on a
  // background context.
  if (facts.host_name.empty() && deps.Hostname) facts.host_name = deps.Hostname(Background()).Name;
  facts.https_proxy = ProxyInUse(request, deps);
  facts.log_lines = log.Text();
  PrintResults(env, &results.basic, &results.protocols, &results.network, &results.printer,
               &results.ports, request, facts);
}

// A group that is not selected gets a default record straight away. A selected group runs as a
// task that sends its record into a one-slot channel. getResult then waits on the check context
// for each channel in turn. A null result means the deadline passed; the fallback record means
// Ctrl+C, as note reads them.
GroupResults executeAllChecks(const Context& ctx, const ProgressStep& step,
                              const types::CheckRequest& request, const Deps& deps,
                              Clock::duration deadline) {
  // Not a structured binding: the group lambdas below capture the context, and clang 14 (the
  // fuzz build's compiler) cannot capture a binding in a lambda yet.
  std::pair<Context, CancelFunc> timed = WithTimeout(ctx, deadline);
  const Context check_ctx = timed.first;
  const CancelFunc end_checks = timed.second;

  Channel<std::shared_ptr<const types::BasicCheckResult>> basic_q(1);
  Channel<std::shared_ptr<const types::NetworkCheckResult>> network_q(1);
  Channel<std::shared_ptr<const types::PortCheckingResult>> ports_q(1);
  Channel<std::shared_ptr<const types::ProtocolCheckResult>> protocols_q(1);
  Channel<std::shared_ptr<const types::PrinterCheckResult>> printer_q(1);

  // Every group task owns copies of what it reads: the context, the step, the request, the deps.
  auto start = [&]<typename T>(Channel<std::shared_ptr<const T>>& queue, bool selected,
                               T (*group)(const Context&, const ProgressStep&,
                                          const types::CheckRequest&, const Deps&)) {
    // The channel is new and holds one record, so this TrySend has room.
    if (!selected) {
      queue.TrySend(std::make_shared<const T>());
      return;
    }
    startAsyncCheck<T>(check_ctx, queue, [check_ctx = check_ctx, step, request, deps, group] {
      return group(check_ctx, step, request, deps);
    });
  };
  start(basic_q, request.ReadOSInfo, &performBasicChecks);
  start(network_q, true, &performNetworkChecks);
  start(ports_q, request.CheckPorts, &performPortChecking);
  start(protocols_q, request.Protocols && !request.Protocols->empty(), &performProtocolChecks);
  start(printer_q, !request.PrinterIP.empty(), &performPrinterStatusCheck);

  // Fallback records carry the aborted text in each group's error or warning field, so the report
  // shows the aborted groups as failed rather than empty.
  const std::string aborted(kCheckAborted);
  auto basic_fb = std::make_shared<types::BasicCheckResult>();
  basic_fb->Warning = aborted;
  auto network_fb = std::make_shared<types::NetworkCheckResult>();
  network_fb->Error = Error::New(aborted);
  auto ports_fb = std::make_shared<types::PortCheckingResult>();
  ports_fb->Error = aborted;
  auto protocols_fb = std::make_shared<types::ProtocolCheckResult>();
  protocols_fb->IPPCheckResult = std::make_shared<types::IPPCheckResult>();
  protocols_fb->IPPCheckResult->Error = aborted;
  protocols_fb->SNMPCheckResult = std::make_shared<types::SNMPCheckResult>();
  protocols_fb->SNMPCheckResult->Error = aborted;
  protocols_fb->Raw9100CheckResult = std::make_shared<types::Raw9100CheckResult>();
  protocols_fb->Raw9100CheckResult->Error = aborted;
  auto printer_fb = std::make_shared<types::PrinterCheckResult>();
  printer_fb->Error = aborted;

  auto basic = getResult<types::BasicCheckResult>(check_ctx, basic_q, basic_fb);
  auto network = getResult<types::NetworkCheckResult>(check_ctx, network_q, network_fb);
  auto ports = getResult<types::PortCheckingResult>(check_ctx, ports_q, ports_fb);
  auto protocols = getResult<types::ProtocolCheckResult>(check_ctx, protocols_q, protocols_fb);
  auto printer = getResult<types::PrinterCheckResult>(check_ctx, printer_q, printer_fb);

  GroupResults out;
  // A group not delivered: nothing after the deadline, its fall-back after Ctrl+C.
  auto note = [&](std::string_view group, const void* got, const void* fallback) {
    if (got && got != fallback) return;
    if (got) {
      out.not_checked.push_back(
          {std::string(group), std::string(types::kStatusAborted), std::string(kAbortedReason)});
    } else {
      out.not_checked.push_back(
          {std::string(group), std::string(types::kStatusTimeout), DeadlineReason(deadline)});
    }
  };
  note(types::kGroupBasic, basic.get(), basic_fb.get());
  note(types::kGroupNetwork, network.get(), network_fb.get());
  note(types::kGroupPorts, ports.get(), ports_fb.get());
  note(types::kGroupProtocols, protocols.get(), protocols_fb.get());
  note(types::kGroupPrinter, printer.get(), printer_fb.get());
  // A null result leaves the default record in place.
  if (basic) out.basic = *basic;
  if (network) out.network = *network;
  if (ports) out.ports = *ports;
  if (printer) out.printer = *printer;
  // One step marks that collection has finished.
  step();
  // Only the three sub-records are taken, so the printer address does not reach the report through
  // this group.
  if (protocols) {
    // A new record: the sub-records (shared, never written again) without the printer address.
    out.protocols.IPPCheckResult = protocols->IPPCheckResult;
    out.protocols.SNMPCheckResult = protocols->SNMPCheckResult;
    out.protocols.Raw9100CheckResult = protocols->Raw9100CheckResult;
  }
  // Cancels the check context; any group still running sees its end.
  end_checks();
  return out;
}

// ---- Basic ----

types::BasicCheckResult performBasicChecks(const Context& ctx, const ProgressStep& step,
                                           const types::CheckRequest& request, const Deps& deps) {
  // Takes one step on every way out, including the early return below. A basic check that reads
  // the OS takes two steps in all, and one that does not takes one.
  struct StepOnExit {
    const ProgressStep& step;
    ~StepOnExit() { step(); }
  } deferred{step};

  types::BasicCheckResult r;
  r.Status = types::kStatusOK;
  if (!request.ReadOSInfo) return r;

  checks::HostnameResult host = deps.Hostname(ctx);
  checks::OSInfoResult os = deps.OSInfo(ctx);
  r.Hostname = host.Name;
  r.Warning = host.Warning;
  // Built as OS, architecture in brackets, then version; for example "linux (amd64) 5.15".
  r.OSInfo = os.OS + " (" + os.Arch + ") " + os.Version;
  if (!os.Warning.empty()) {
    if (!r.Warning.empty()) r.Warning += "\n";
    r.Warning += os.Warning;
  }
  // Any warning, from the host name or from the OS, changes the status from OK to Warn, with the
  // two warnings on separate lines.
  if (!r.Warning.empty()) r.Status = types::kStatusWarn;
  step();
  return r;
}

// ---- Network ----

types::NetworkCheckResult performNetworkChecks(const Context& ctx, const ProgressStep& step,
                                               const types::CheckRequest& request,
                                               const Deps& deps) {
  types::NetworkCheckResult r;
  std::vector<Error> errors;

  Result<dnsresolvers::ResolverList> dns = deps.DNSResolvers(ctx);
  // A partial resolver list is kept even when the lookup also reports an error.
  r.DNSResolvers = dns.value;
  if (dns.err) errors.push_back(Error::Wrap("unable to get DNS resolvers", dns.err));

  if (request.CheckWebGateways) {
    auto gw = deps.WebGateways(ctx);
    r.WebGateways = gw.value;
    if (gw.err) errors.push_back(gw.err);
  }

  std::vector<std::string> regions;
  if (std::string_view one = text::TrimSpace(request.CheckCloudRegion); !one.empty()) {
    regions.emplace_back(one);
  } else {
    regions.assign(cloudconn::AllRegions.begin(), cloudconn::AllRegions.end());
  }
  types::CloudCheckResult cloud;
  cloud.OK = true;
  cloud.Endpoints.emplace();
  // One region is shown upper-cased; several regions are shown as "ALL".
  cloud.Region = regions.size() == 1 ? text::Upper(regions[0]) : "ALL";

  // One task per region; the last one to finish closes the queue. The tasks are always waited
  // for (the probes end with the context), so they may use what this function owns.
  Channel<cloudconn::regionResult> results(regions.size());
  auto probe = deps.ProbeCloud;
  TaskGroup tasks;
  for (const std::string& region : regions) {
    tasks.StartOrRunHere(
        [results, probe, ctx, region]() mutable {
          auto res = probe(ctx, region);
          results.TrySend(cloudconn::regionResult{region, std::move(res.value), res.err});
        });
  }
  // Closing the channel once every probe has finished ends the receive loop below, whatever order
  // the regions arrive in.
  TaskGroup closer;
  closer.StartOrRunHere(
      [tasks, results]() mutable {
        tasks.Wait();
        results.Close();
      });

  std::map<std::string, cloudconn::regionResult> by_region;
  // One step for each region result received.
  while (auto got = results.Recv()) {
    std::string region = got->region;
    by_region.insert_or_assign(std::move(region), std::move(*got));
    step();
  }

  std::vector<std::string> region_errors;
  // Results are read in the order the regions were given, not the map's order. A region with no
  // result is skipped.
  for (const std::string& region : regions) {
    auto it = by_region.find(region);
    if (it == by_region.end()) continue;
    const cloudconn::regionResult& rr = it->second;
    if (rr.err) region_errors.push_back(rr.err.Message());
    if (!rr.result.OK) cloud.OK = false;
    for (const cloudconn::CloudCheckResult& c : rr.result.Checks) {
      // A failed endpoint that has error text is also added to the group's combined error.
      if (!c.OK && !c.Error.empty()) errors.push_back(Error::New(c.Error));
      cloud.Endpoints->push_back(types::CloudEndpointCheck{
          c.Target, c.OK, c.Error, cloudconn::determineCategory(c.Target), text::Upper(region)});
    }
  }
  if (!region_errors.empty()) cloud.Error = text::Join(region_errors, "; ");

  r.CloudCheckResult = std::move(cloud);
  r.Error = Error::Join(errors);
  step();
  return r;
}

// ---- Ports ----

PortVerdict judgePorts(const std::vector<types::PortCheckResult>& ports) {
  // Checked in this order: any error gives Warn. With nothing closed, the result is Success if any
  // port is open, and Info otherwise, including for an empty list. With something closed and
  // nothing open, the result is Fail. Closed and open ports together give Warn.
  auto any = [&](std::string_view state) {
    return std::any_of(ports.begin(), ports.end(),
                       [&](const types::PortCheckResult& p) { return p.Status == state; });
  };
  if (any(portchecker::kError)) {
    return {std::string(types::kStatusWarn), "Some ports encountered errors during checking"};
  }
  if (!any(portchecker::kClosed)) {
    return {std::string(any(portchecker::kOpen) ? types::kStatusSuccess : types::kStatusInfo), ""};
  }
  if (!any(portchecker::kOpen)) {
    return {std::string(types::kStatusFail), "All edge node ports are closed"};
  }
  return {std::string(types::kStatusWarn), "Some edge node ports are closed"};
}

types::PortCheckingResult performPortChecking(const Context&, const ProgressStep& step,
                                              const types::CheckRequest& request,
                                              const Deps& deps) {
  types::PortCheckingResult r;
  // A skipped check takes one step. A run check takes four steps, at the points below.
  if (!request.CheckPorts) {
    r.Status = types::kStatusSkipped;
    step();
    return r;
  }
  step();
  // The default edge-node ports are used when no list is given or the list is empty.
  const std::vector<int>& ports = request.PortCheckPorts && !request.PortCheckPorts->empty()
                                      ? *request.PortCheckPorts
                                      : kDefaultEdgeNodePorts;
  // Bounded by its own per-port limit, not by the check context.
  std::vector<portchecker::PortCheckResult> found =
      deps.CheckPorts(request.PortCheckHost, ports, kPortCheckTimeout);
  step();
  r.EdgeNodePorts.emplace();
  for (const portchecker::PortCheckResult& p : found) {
    r.EdgeNodePorts->push_back(types::PortCheckResult{p.Port, p.Host, p.Status, p.Error});
  }
  PortVerdict verdict = judgePorts(*r.EdgeNodePorts);
  r.Status = std::move(verdict.status);
  r.Error = std::move(verdict.error);
  step();
  step();
  return r;
}

// ---- Protocols ----

std::vector<std::string> getProtocolValue(const std::vector<std::string>& labels) {
  // Labels that are not recognised are dropped, and a repeated label is kept, so its method runs
  // twice.
  std::vector<std::string> methods;
  for (const std::string& label : labels) {
    if (label == types::kProtocolRaw9100) {
      methods.emplace_back("9100");
    } else if (label == types::kProtocolIPP) {
      methods.emplace_back("ipp");
    } else if (label == types::kProtocolSNMP) {
      methods.emplace_back("snmp");
    }
  }
  return methods;
}

namespace {

// The common part of the three builders: the failure, or the successful first result.
template <typename R>
const printers::PingCheckResult* judgePing(const PingOutcome& ping, R& out) {
  // Starts as Fail and becomes Success only when the ping had no error, returned at least one
  // result, and the first result reports success. An empty result list fails with no error text.
  // The pointer it returns points into ping and is valid only while ping is.
  out.Status = types::kStatusFail;
  if (ping.err) {
    out.Error = ping.err.Message();
    return nullptr;
  }
  if (ping.value.empty()) return nullptr;
  const printers::PingCheckResult& first = ping.value.front();
  if (first.Status != types::kStatusSuccess) {
    out.Error = first.Error;
    return nullptr;
  }
  out.Status = types::kStatusSuccess;
  return &first;
}

std::string joined(const std::vector<std::string>& items) { return text::Join(items, ", "); }

}  // namespace

types::Raw9100CheckResult buildRaw9100Result(const PingOutcome& ping) {
  types::Raw9100CheckResult r;
  if (judgePing(ping, r)) r.RawPortStatus = "OPEN";
  return r;
}

types::IPPCheckResult buildIPPResult(const PingOutcome& ping) {
  types::IPPCheckResult r;
  const printers::PingCheckResult* ok = judgePing(ping, r);
  if (!ok) return r;
  // The printer list exists only after a successful ping. A printer with no info keeps just its
  // URL.
  r.PrinterResults.emplace();
  for (const auto& [uri, info] : ok->Printers) {
    auto p = std::make_shared<types::IPPPrinterResult>();
    p->IPPURL = uri;
    if (info) {
      p->MakeModel = info->MakeModel;
      p->DocumentFormats = joined(info->DocumentFormats);
      p->URIAuthenticationSupported = joined(info->URIAuthenticationSupported);
      p->PDLOverrideSupported = info->PDLOverrideSupported;
    }
    r.PrinterResults->push_back(std::move(p));
  }
  return r;
}

types::SNMPCheckResult buildSNMPResult(const PingOutcome& ping) {
  types::SNMPCheckResult r;
  const printers::PingCheckResult* ok = judgePing(ping, r);
  if (!ok) return r;
  // The first printer with info, in the map's iteration order, supplies the make and the
  // languages; the rest are ignored.
  for (const auto& [uri, info] : ok->Printers) {
    if (!info) continue;
    r.MakeModel = info->MakeModel;
    r.SupportedPDLs = joined(info->SupportedPDLs);
    break;
  }
  return r;
}

types::ProtocolCheckResult performProtocolChecks(const Context& ctx, const ProgressStep& step,
                                                 const types::CheckRequest& request,
                                                 const Deps& deps) {
  types::ProtocolCheckResult r;
  // With no printer address or no protocols, all three sub-records stay null and PrinterIP stays
  // empty, after one step.
  if (request.PrinterIP.empty() || !request.Protocols || request.Protocols->empty()) {
    step();
    return r;
  }
  r.PrinterIP = request.PrinterIP;
  std::vector<std::string> methods = getProtocolValue(*request.Protocols);
  step();
  for (const std::string& method : methods) {
    PingOutcome ping = deps.Ping(ctx, method, request.PrinterIP);
    step();
    // Compared without regard to case; a method that runs twice keeps its later result.
    if (text::EqualFold(method, "9100")) {
      r.Raw9100CheckResult = std::make_shared<types::Raw9100CheckResult>(buildRaw9100Result(ping));
    } else if (text::EqualFold(method, "ipp")) {
      r.IPPCheckResult = std::make_shared<types::IPPCheckResult>(buildIPPResult(ping));
    } else if (text::EqualFold(method, "snmp")) {
      r.SNMPCheckResult = std::make_shared<types::SNMPCheckResult>(buildSNMPResult(ping));
    }
  }
  // A protocol that was not asked for is filled in as Skipped, so all three sub-records exist
  // after a run.
  const std::string skipped(types::kStatusSkipped);
  if (!r.Raw9100CheckResult) {
    r.Raw9100CheckResult = std::make_shared<types::Raw9100CheckResult>();
    r.Raw9100CheckResult->Status = skipped;
  }
  if (!r.IPPCheckResult) {
    r.IPPCheckResult = std::make_shared<types::IPPCheckResult>();
    r.IPPCheckResult->Status = skipped;
  }
  if (!r.SNMPCheckResult) {
    r.SNMPCheckResult = std::make_shared<types::SNMPCheckResult>();
    r.SNMPCheckResult->Status = skipped;
  }
  step();
  step();
  return r;
}

// ---- Printer status ----

types::CheckResultStatus classifySNMPStatus(std::string_view device_status,
                                            std::string_view printer_status,
                                            const std::vector<std::string>& error_states) {
  // A device that is down, unknown or offline gives Fail. A device that is testing or warning
  // gives Warn. Otherwise the result starts at OK; a printer status of other or unknown lowers it
  // to Info, and if it is still OK, any error state raises it to Warn. For example, running, idle
  // and ["lowPaper"] give Warn, while running, unknown and ["lowPaper"] give Info.
  const std::string device = text::Lower(text::TrimSpace(device_status));
  const std::string printer = text::Lower(text::TrimSpace(printer_status));
  if (device == "down" || device == "unknown" || device == "offline") {
    return std::string(types::kStatusFail);
  }
  std::string result(device == "testing" || device == "warning" ? types::kStatusWarn
                                                                : types::kStatusOK);
  if (result == types::kStatusOK && (printer == "other" || printer == "unknown")) {
    result = types::kStatusInfo;
  }
  if (result == types::kStatusOK && !error_states.empty()) result = types::kStatusWarn;
  return result;
}

types::PrinterCheckResult performPrinterStatusCheck(const Context& ctx, const ProgressStep& step,
                                                    const types::CheckRequest& request,
                                                    const Deps& deps) {
  types::PrinterCheckResult r;
  // An empty address takes two steps; a queried address takes four.
  step();
  const std::string address(text::TrimSpace(request.PrinterIP));
  if (address.empty()) {
    step();
    return r;
  }
  step();
  // The status query gets a context that is cancelled, not timed out, when the check context
  // ends in either way: the collector it starts stops at a cancellation in every phase (opening
  // its connection included), so nothing of it outlives the checks.
  auto [query_ctx, stop_query] = WithCancel(Context());
  // Registered only for the length of the query. Stop comes before stop_query, so a late end of
  // the check context does not cancel an already finished query.
  Registration follow = ctx.OnDone(stop_query);
  auto status =
      deps.SNMPStatus(query_ctx, address, std::string(snmp::kDefaultCommunity), kSNMPStatusTimeout,
                      kStatusPeriodActive, request.PrinterIP, kStatusPeriodInactive);
  follow.Stop();
  stop_query();
  step();
  if (status.err) {
    // A cancellation that stood in for the check context's end is reported as that end's own
    // reason (the deadline, or Ctrl+C).
    Error err = status.err;
    if (err.Is(ErrorKind::kCanceled) && ctx.Done()) err = ctx.Err();
    r.Error = err.Message();
    r.Status = types::kStatusFail;
  } else if (status.value) {
    const snmpcollector::MibData& data = status.value->MibData;
    r.DeviceStatus = data.DeviceStatus;
    r.PrinterStatus = data.PrinterStatus;
    r.PrinterErrorState = data.PrinterErrorState;
    r.Status = classifySNMPStatus(data.DeviceStatus, data.PrinterStatus, data.PrinterErrorState);
  } else {
    // The query returned neither an error nor a status.
    r.Error = "printer status unavailable (nil response)";
    r.Status = types::kStatusFail;
  }
  step();
  return r;
}

}  // namespace cv::ui
