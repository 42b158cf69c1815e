/*
 * Holds the bodies of the five check groups. Each takes the check context, a progress step, the
 * request and Deps, and reaches outside only through Deps, so tests can inject every probe. Each
 * group steps the bar a set number of times on each path and returns its record. The network group
 * fans out one task per cloud region and gathers the results through a channel. The printer status
 * group runs its SNMP query under a separate cancel context that follows the check context.
 */
#include "checkrun/groups.h"

#include <span>
#include <utility>

#include "base/scope_exit.h"
#include "base/text.h"
#include "checkrun/builders.h"
#include "network/tlsintercept.h"
#include "snmp/snmp.h"

namespace cv::checkrun {

// ---- Basic ----

BasicCheckResult performBasicChecks(const Context& ctx, const ProgressStep& step,
                                    const CheckRequest& request, const Deps& deps) {
  ScopeExit deferred([&step] { step(); });

  BasicCheckResult r;
  r.Status = kStatusOK;
  // When OS info is not asked for, the record is OK with empty fields.
  if (!request.ReadOSInfo) return r;

  host::HostnameResult name = deps.Hostname(ctx);
  host::OSInfoResult os = deps.OSInfo(ctx);
  r.Hostname = name.Name;
  r.Warning = name.Warning;
  r.OSInfo = os.OS + " (" + os.Arch + ") " + os.Version;
  if (!os.Warning.empty()) {
    // The two warnings are joined by a newline, and either one alone turns the status to WARN.
    if (!r.Warning.empty()) r.Warning += "\n";
    r.Warning += os.Warning;
  }
  if (!r.Warning.empty()) r.Status = kStatusWarn;
  step();
  return r;
}

// ---- Network ----

NetworkCheckResult performNetworkChecks(const Context& ctx, const ProgressStep& step,
                                        const CheckRequest& request, const Deps& deps) {
  NetworkCheckResult r;
  std::vector<Error> errors;

  Result<dnsresolvers::ResolverList> dns = deps.DNSResolvers(ctx);
  r.DNSResolvers = dns.value;
  // The resolver list is kept even when an error came back with it; the error is wrapped and
  // collected.
  if (dns.err) errors.push_back(Error::Wrap("unable to get DNS resolvers", dns.err));

  if (request.CheckWebGateways) {
    auto gw = deps.WebGateways(ctx);
    r.WebGateways = gw.value;
    if (gw.err) errors.push_back(gw.err);
  }

  std::vector<std::string> regions;
  // A blank or whitespace-only region selects every region. Region then shows "ALL", or the single
  // region upper-cased.
  if (std::string_view one = text::TrimSpace(request.CheckCloudRegion); !one.empty()) {
    regions.emplace_back(one);
  } else {
    regions.assign(cloudconn::AllRegions.begin(), cloudconn::AllRegions.end());
  }
  CloudCheckResult cloud;
  cloud.OK = true;
  cloud.Endpoints.emplace();
  cloud.Region = regions.size() == 1 ? text::Upper(regions[0]) : "ALL";

  // One task per region; the last one to finish closes the queue. The tasks are always waited
  // for (the probes end with the context), so they may use what this function owns.
  Channel<cloudconn::regionResult> results(regions.size());
  auto probe = deps.ProbeCloud;
  TaskGroup tasks;
  for (const std::string& region : regions) {
    // Each task captures its own copies of the channel, probe, context and region. The channel has
    // one slot per region.
    tasks.StartOrRunHere([results, probe, ctx, region]() mutable {
      auto res = probe(ctx, region);
      results.TrySend(cloudconn::regionResult{region, std::move(res.value), res.err});
    });
  }
  TaskGroup closer;
  // Closing only after every probe task has finished is what ends the Recv loop below; without it
  // the loop would block forever.
  closer.StartOrRunHere([tasks, results]() mutable {
    tasks.Wait();
    results.Close();
  });

  std::map<std::string, cloudconn::regionResult> by_region;
  // Each received region result takes one progress step. A second result for the same region
  // replaces the first.
  while (auto got = results.Recv()) {
    std::string region = got->region;
    by_region.insert_or_assign(std::move(region), std::move(*got));
    step();
  }

  std::vector<std::string> region_errors;
  std::vector<cloudconn::CloudConnectionResult> probed;
  // Results are walked in request order rather than arrival order, so the endpoint list keeps a
  // stable order. A region that sent nothing is skipped.
  for (const std::string& region : regions) {
    auto it = by_region.find(region);
    if (it == by_region.end()) continue;
    const cloudconn::regionResult& rr = it->second;
    if (rr.err) region_errors.push_back(rr.err.Message());
    // A single failing region clears the overall OK.
    if (!rr.result.OK) cloud.OK = false;
    for (const cloudconn::CloudCheckResult& c : rr.result.Checks) {
      // Only failed checks that carry error text join the group's errors; every check still
      // becomes an endpoint row.
      if (!c.OK && !c.Error.empty()) errors.push_back(Error::New(c.Error));
      cloud.Endpoints->push_back(CloudEndpointCheck{
          c.Target, c.OK, c.Error, cloudconn::determineCategory(c.Target), text::Upper(region)});
    }
    probed.push_back(rr.result);
  }
  const tlsintercept::Finding tls =
      tlsintercept::FindTLSInspection(std::span<const cloudconn::CloudConnectionResult>(probed));
  cloud.TLSInspection = TLSInspectionResult{tls.Inspected, tls.By, tls.Root, tls.Endpoints};
  if (!region_errors.empty()) cloud.Error = text::Join(region_errors, "; ");
  // SystemProxy may be unset, in which case no warning is recorded.
  if (deps.SystemProxy) {
    if (auto finding = deps.SystemProxy()) cloud.SystemProxyWarning = finding->warning;
  }

  r.CloudCheckResult = std::move(cloud);
  // All collected errors are merged into one error, which shows in JSON only as {} or null.
  r.Error = Error::Join(errors);
  step();
  return r;
}

PortCheckingResult performPortChecking(const Context&, const ProgressStep& step,
                                       const CheckRequest& request, const Deps& deps) {
  PortCheckingResult r;
  if (!request.CheckPorts) {
    r.Status = kStatusSkipped;
    step();
    return r;
  }
  step();
  // An absent or empty port list falls back to kDefaultEdgeNodePorts.
  const std::vector<int>& ports = request.PortCheckPorts && !request.PortCheckPorts->empty()
                                      ? *request.PortCheckPorts
                                      : kDefaultEdgeNodePorts;
  // Bounded by its own per-port limit, not by the check context.
  std::vector<portchecker::PortCheckResult> found =
      deps.CheckPorts(request.PortCheckHost, ports, kPortCheckTimeout);
  step();
  r.EdgeNodePorts.emplace();
  for (const portchecker::PortCheckResult& p : found) {
    // Copies the checker's results into the record type before judging them.
    r.EdgeNodePorts->push_back(PortCheckResult{p.Port, p.Host, p.Status, p.Error});
  }
  PortVerdict verdict = judgePorts(*r.EdgeNodePorts);
  r.Status = std::move(verdict.status);
  r.Error = std::move(verdict.error);
  step();
  step();
  return r;
}

ProtocolCheckResult performProtocolChecks(const Context& ctx, const ProgressStep& step,
                                          const CheckRequest& request, const Deps& deps) {
  ProtocolCheckResult r;
  // With no printer address or no protocols, the three sub-records stay null and only one step is
  // taken.
  if (request.PrinterIP.empty() || !request.Protocols || request.Protocols->empty()) {
    step();
    return r;
  }
  r.PrinterIP = request.PrinterIP;
  // Unknown labels are dropped here. Each remaining method then costs one ping and one step, so
  // the steps total 1 + methods + 2.
  std::vector<std::string> methods = getProtocolValue(*request.Protocols);
  step();
  for (const std::string& method : methods) {
    PingOutcome ping = deps.Ping(ctx, method, request.PrinterIP);
    step();
    // Methods are compared case-insensitively. A repeated method overwrites its earlier record.
    if (text::EqualFold(method, "9100")) {
      r.Raw9100CheckResult = std::make_shared<Raw9100CheckResult>(buildRaw9100Result(ping));
    } else if (text::EqualFold(method, "ipp")) {
      r.IPPCheckResult = std::make_shared<IPPCheckResult>(buildIPPResult(ping));
    } else if (text::EqualFold(method, "snmp")) {
      r.SNMPCheckResult = std::make_shared<SNMPCheckResult>(buildSNMPResult(ping));
    }
  }
  const std::string skipped(kStatusSkipped);
  // A protocol that was not asked for becomes SKIPPED, so all three sub-records are non-null on
  // this path.
  if (!r.Raw9100CheckResult) {
    r.Raw9100CheckResult = std::make_shared<Raw9100CheckResult>();
    r.Raw9100CheckResult->Status = skipped;
  }
  if (!r.IPPCheckResult) {
    r.IPPCheckResult = std::make_shared<IPPCheckResult>();
    r.IPPCheckResult->Status = skipped;
  }
  if (!r.SNMPCheckResult) {
    r.SNMPCheckResult = std::make_shared<SNMPCheckResult>();
    r.SNMPCheckResult->Status = skipped;
  }
  step();
  step();
  return r;
}

// The steps total two on the empty-address path and four once a query runs.
PrinterCheckResult performPrinterStatusCheck(const Context& ctx, const ProgressStep& step,
                                             const CheckRequest& request, const Deps& deps) {
  PrinterCheckResult r;
  step();
  // The trimmed address is used for the query, while the untrimmed PrinterIP is passed as the id
  // argument.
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
  // Forwards the check context's end to stop_query while the query runs.
  Registration follow = ctx.OnDone(stop_query);
  auto status =
      deps.SNMPStatus(query_ctx, address, std::string(snmp::kDefaultCommunity), kSNMPStatusTimeout,
                      kStatusPeriodActive, request.PrinterIP, kStatusPeriodInactive);
  // The forwarding is stopped first, then stop_query releases the query context once the query has
  // returned.
  follow.Stop();
  stop_query();
  step();
  if (status.err) {
    // A cancellation that stood in for the check context's end is reported as that end's own
    // reason (the deadline, or Ctrl+C).
    Error err = status.err;
    // For example, if the deadline passes, the query sees a cancellation, but the record carries
    // the check context's deadline error instead.
    if (err.Is(ErrorKind::kCanceled) && ctx.Done()) err = ctx.Err();
    r.Error = err.Message();
    r.Status = kStatusFail;
  } else if (status.value) {
    const snmpcollector::MibData& data = status.value->MibData;
    r.DeviceStatus = data.DeviceStatus;
    r.PrinterStatus = data.PrinterStatus;
    r.PrinterErrorState = data.PrinterErrorState;
    // The raw SNMP texts are kept alongside the status graded from them.
    r.Status = classifySNMPStatus(data.DeviceStatus, data.PrinterStatus, data.PrinterErrorState);
  } else {
    r.Error = "printer status unavailable (nil response)";
    r.Status = kStatusFail;
  }
  step();
  return r;
}

}  // namespace cv::checkrun
