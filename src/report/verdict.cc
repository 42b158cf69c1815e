/*
 * Turns the five group records into the verdict. ComputeVerdict goes through the groups in a fixed
 * order and skips the unselected ones. A group that did not deliver gets a single
 * "check.not-finished" finding; the others run their helper, which appends findings through a
 * Collector writing into Verdict::Findings. Findings are then counted per group and overall by
 * WeightOf's weight, and WordOf picks the word, with FAIL before not-checked before WARN. Finally,
 * each non-OK reason gets one Advice from the reasons table, in order of first appearance.
 * VerdictLine, PrintVerdict and VerdictColor only render the finished Verdict.
 */
#include "report/verdict.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "checkrun/run.h"
#include "cv/report_settings.h"
#include "host/basic.h"
#include "network/endpoints.h"
#include "network/portchecker.h"
#include "report/reasons.h"
#include "report/report.h"

namespace cv::report {

namespace {

using checkrun::kStatusAborted;
using checkrun::kStatusFail;
using checkrun::kStatusInfo;
using checkrun::kStatusOK;
using checkrun::kStatusSkipped;
using checkrun::kStatusSuccess;
using checkrun::kStatusTimeout;
using checkrun::kStatusWarn;

// How a finding's status weighs in the verdict.
enum class Weight { kOK, kWarn, kFail, kNotChecked };

// INFO weighs as a warning; TIMEOUT and ABORTED weigh as not checked. Every other status,
// including SUCCESS, SKIPPED, empty or unknown text, weighs as OK.
Weight WeightOf(std::string_view status) {
  if (status == kStatusFail) return Weight::kFail;
  if (status == kStatusWarn || status == kStatusInfo) return Weight::kWarn;
  if (status == kStatusTimeout || status == kStatusAborted) return Weight::kNotChecked;
  return Weight::kOK;
}

// Falls back to kDefaultEdgeNodePorts when the request's list is missing or empty; a list of 443
// and 9264 gives "443, 9264".
std::string PortList(const checkrun::CheckRequest& request) {
  const std::vector<int>& ports = request.PortCheckPorts && !request.PortCheckPorts->empty()
                                      ? *request.PortCheckPorts
                                      : checkrun::kDefaultEdgeNodePorts;
  std::vector<std::string> texts;
  for (int p : ports) texts.push_back(std::to_string(p));
  return text::Join(texts, ", ");
}

std::string FillIn(std::string_view advice, std::string_view ports) {
  std::string out = text::ReplaceAll(advice, "{maker}", cloudconn::kMakerDomain);
  return text::ReplaceAll(out, "{ports}", ports);
}

// Reason is always set. Text, Anchor and Link stay empty for a reason the table does not know or
// one with no advice, and ComputeVerdict drops advice whose Text is empty.
Advice MakeAdvice(std::string_view reason, std::string_view ports) {
  Advice a;
  a.Reason = std::string(reason);
  const ReasonRow* row = FindReason(reason);
  if (!row || row->advice.empty()) return a;
  a.Text = FillIn(row->advice, ports);
  a.Anchor = std::string(row->anchor);
  a.Link = fmt::format("{}#{}", report_settings::kTroubleshootingGuideURL, row->anchor);
  return a;
}

// A plain substring search: the caller must pass lower-cased text, and the words are lower case.
bool Contains(std::string_view lower_text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    return lower_text.find(w) != std::string_view::npos;
  });
}

// The reason of an endpoint the probe could not reach, from its error's class (the probe puts
// "dns: ", "timeout: ", "revocation: ", "tls: " ... in front of what the transport said).
std::string_view CloudReason(std::string_view error) {
  // The order of the tests decides overlaps. "tls: certificate revocation failed" gives
  // cloud.revocation, not cloud.tls. "proxy: could not resolve host" gives cloud.proxy, not
  // cloud.dns. An error that matches nothing gives cloud.unreachable.
  const std::string e = text::Lower(error);
  if (Contains(e, {"revocation"})) return "cloud.revocation";
  if (Contains(e, {"proxy"})) return "cloud.proxy";
  if (e.starts_with("dns") || Contains(e, {"name resolution", "could not resolve"})) {
    return "cloud.dns";
  }
  if (Contains(e, {"tls", "ssl", "certificate", "handshake"})) return "cloud.tls";
  if (Contains(e, {"timeout", "timed out", "deadline"})) return "cloud.timeout";
  return "cloud.unreachable";
}

std::string_view GatewayReason(std::string_view name) {
  // Case-insensitive substring match on the gateway's name; any other name gives the generic
  // reason.
  const std::string n = text::Lower(name);
  if (n.find("zscaler") != std::string::npos) return "gateway.zscaler.active";
  if (n.find("fortinet") != std::string::npos) return "gateway.fortinet.detected";
  return "gateway.detected";
}

// The basic group's warning holds the host name's warning (itself of several lines) and the
// system information's, each on lines of its own; the system information's are known by their
// start.
bool IsOSInfoWarning(std::string_view line) {
  // These prefixes are compared with the line's own letter case.
  return line.starts_with("failed to fetch some of the os info") ||
         line.starts_with("OS info check cancelled");
}

// Holds a reference to the caller's vector, so it must not outlive it; ComputeVerdict points it at
// v.Findings.
class Collector {
 public:
  explicit Collector(std::vector<Finding>& out) : out_(out) {}
  void Add(std::string_view group, std::string_view reason, std::string_view status,
           std::string_view subject = "", std::string_view detail = "") {
    out_.push_back(Finding{std::string(group), std::string(reason), std::string(status),
                           std::string(subject), std::string(detail)});
  }

 private:
  std::vector<Finding>& out_;
};

void BasicFindings(Collector& c, const checkrun::BasicCheckResult& basic) {
  const std::string_view g = checkrun::kGroupBasic;
  std::vector<std::string_view> host_lines, os_lines;
  // Empty lines are dropped; every line that is not an OS-info line counts as a host-name line.
  for (std::string_view line : text::Split(basic.Warning, '\n')) {
    if (line.empty()) continue;
    (IsOSInfoWarning(line) ? os_lines : host_lines).push_back(line);
  }
  const std::string host_detail = text::Join(host_lines, "\n");
  if (basic.Hostname.empty()) {
    c.Add(g, "host.name-unknown", kStatusWarn, "", host_detail);
  } else if (basic.Hostname.size() > host::kMaxHostnameBytes) {
    c.Add(g, "host.name-too-long", kStatusWarn, basic.Hostname, host_detail);
  } else {
    // A usable host name gives an OK row with no detail, even when host-name warning lines were
    // present.
    c.Add(g, "host.ok", kStatusOK, basic.Hostname);
  }
  if (os_lines.empty()) {
    c.Add(g, "host.os-ok", kStatusOK, basic.OSInfo);
  } else {
    c.Add(g, "host.os-info-incomplete", kStatusWarn, basic.OSInfo, text::Join(os_lines, "\n"));
  }
}

void NetworkFindings(Collector& c, const checkrun::NetworkCheckResult& network,
                     const checkrun::CheckRequest& request) {
  const std::string_view g = checkrun::kGroupNetwork;
  if (request.CheckWebGateways) {
    // A missing or empty gateway list counts as a failed check, with the network group's error as
    // detail.
    if (!network.WebGateways || network.WebGateways->empty()) {
      c.Add(g, "gateway.check-failed", kStatusFail, "", network.Error.Message());
    } else {
      bool any = false;
      for (const gateway::WebGatewayStatus& gw : *network.WebGateways) {
        if (GatewayIsQuiet(gw.Status)) continue;
        any = true;
        // Status "active", RawStatus "3", Description "proxy" give the detail "active (3) proxy".
        std::string detail = gw.Status;
        if (!gw.RawStatus.empty()) detail += " (" + gw.RawStatus + ")";
        if (!gw.Description.empty()) detail += " " + gw.Description;
        c.Add(g, GatewayReason(gw.Name), kStatusWarn, gw.Name, detail);
      }
      // The OK row appears only when every listed gateway was quiet.
      if (!any) c.Add(g, "gateway.none", kStatusOK);
    }
  }
  const checkrun::CloudCheckResult& cloud = network.CloudCheckResult;
  bool any_endpoint = false;
  if (cloud.Endpoints) {
    for (const checkrun::CloudEndpointCheck& e : *cloud.Endpoints) {
      any_endpoint = true;
      if (e.OK) {
        c.Add(g, "cloud.reachable", kStatusOK, e.Endpoint);
      } else {
        c.Add(g, CloudReason(e.Error), kStatusFail, e.Endpoint, e.Error);
      }
    }
  }
  // A region whose probe failed before any endpoint, or that failed beside endpoints that were
  // all reached, is the cloud's failure of its own.
  const bool endpoint_failed =
      cloud.Endpoints && std::any_of(cloud.Endpoints->begin(), cloud.Endpoints->end(),
                                     [](const checkrun::CloudEndpointCheck& e) { return !e.OK; });
  // Traces: no endpoints at all gives a region-level FAIL even when cloud.OK is set; all endpoints
  // reached but cloud.OK false also gives one. When any endpoint failed, no extra row is added,
  // because that endpoint's row already holds the FAIL.
  if (!any_endpoint || (!cloud.OK && !endpoint_failed)) {
    // The region's own error comes first; the network group's error is used only when it is empty.
    const std::string detail = cloud.Error.empty() ? network.Error.Message() : cloud.Error;
    c.Add(g, CloudReason(detail), kStatusFail, cloud.Region, detail);
  }
  if (!cloud.SystemProxyWarning.empty()) {
    c.Add(g, "network.system-proxy", kStatusWarn, "", cloud.SystemProxyWarning);
  }
}

void PortFindings(Collector& c, const checkrun::PortCheckingResult& ports,
                  const checkrun::CheckRequest& request) {
  const std::string_view g = checkrun::kGroupPorts;
  bool any = false;
  if (ports.EdgeNodePorts) {
    for (const checkrun::PortCheckResult& p : *ports.EdgeNodePorts) {
      any = true;
      const std::string subject = std::to_string(p.Port);
      if (p.Status == portchecker::kOpen) {
        c.Add(g, "port.open", kStatusOK, subject);
      } else if (p.Status == portchecker::kClosed) {
        c.Add(g, "port.closed", kStatusFail, subject, p.Error);
      } else {
        // Any status other than open or closed, for example an error during the probe, is a
        // warning rather than a failure.
        c.Add(g, "port.error", kStatusWarn, subject, p.Error);
      }
    }
  }
  if (!any) {
    // With no port rows, one warning row stands for the whole check, with the host as subject.
    c.Add(g, "port.error", kStatusWarn, request.PortCheckHost,
          ports.Error.empty() ? "no port was checked" : ports.Error);
  }
}

// An empty or SKIPPED status means the protocol was not run, so it yields no finding.
bool Checked(const std::string& status) { return !status.empty() && status != kStatusSkipped; }

void ProtocolFindings(Collector& c, const checkrun::ProtocolCheckResult& protocols) {
  const std::string_view g = checkrun::kGroupProtocols;
  // SUCCESS and OK both count as a pass; any other checked status is a FAIL row.
  auto ok = [](const std::string& s) { return s == kStatusSuccess || s == kStatusOK; };
  if (const auto& raw = protocols.Raw9100CheckResult; raw && Checked(raw->Status)) {
    if (ok(raw->Status)) {
      c.Add(g, "printer.raw.ok", kStatusOK, "9100");
    } else {
      c.Add(g, "printer.raw.closed", kStatusFail, "9100", raw->Error);
    }
  }
  if (const auto& ipp = protocols.IPPCheckResult; ipp && Checked(ipp->Status)) {
    if (ok(ipp->Status)) {
      c.Add(g, "printer.ipp.ok", kStatusOK, "631");
    } else {
      c.Add(g, "printer.ipp.none", kStatusFail, "631", ipp->Error);
    }
  }
  if (const auto& snmp = protocols.SNMPCheckResult; snmp && Checked(snmp->Status)) {
    if (ok(snmp->Status)) {
      c.Add(g, "printer.snmp.ok", kStatusOK, "161");
    } else {
      const std::string e = text::Lower(snmp->Error);
      // An error mentioning no answer or a timeout (matched on the lower-cased text) becomes the
      // timeout reason; any other error becomes the generic failure.
      const bool silent = Contains(e, {"did not answer", "timeout", "timed out", "deadline"});
      c.Add(g, silent ? "printer.snmp.timeout" : "printer.snmp.failed", kStatusFail, "161",
            snmp->Error);
    }
  }
}

void PrinterFindings(Collector& c, const checkrun::PrinterCheckResult& printer) {
  const std::string_view g = checkrun::kGroupPrinter;
  const std::string states =
      printer.PrinterErrorState ? text::Join(*printer.PrinterErrorState, ", ") : "";
  const std::string subject = printer.PrinterStatus;
  // Under FAIL, the detail prefers the record's error and falls back to the joined error states.
  if (printer.Status == kStatusFail) {
    // A device that answered with its status is down; one that did not answer is unavailable.
    if (printer.DeviceStatus.empty()) {
      c.Add(g, "printer.status.unavailable", kStatusFail, "", printer.Error);
    } else {
      c.Add(g, "printer.status.down", kStatusFail, printer.DeviceStatus,
            printer.Error.empty() ? states : printer.Error);
    }
  } else if (printer.Status == kStatusWarn || printer.Status == kStatusInfo) {
    // WARN or INFO keep their own status, and INFO still weighs as a warning.
    c.Add(g, "printer.status.attention", printer.Status, subject, states);
  } else {
    c.Add(g, "printer.status.ok", kStatusOK, subject);
  }
}

// An empty group counts every finding, which is how the overall counts are made.
VerdictCounts Count(const std::vector<Finding>& findings, std::string_view group = "") {
  VerdictCounts n;
  for (const Finding& f : findings) {
    if (!group.empty() && f.Group != group) continue;
    switch (WeightOf(f.Status)) {
      case Weight::kOK:
        ++n.OK;
        break;
      case Weight::kWarn:
        ++n.Warn;
        break;
      case Weight::kFail:
        ++n.Fail;
        break;
      case Weight::kNotChecked:
        ++n.NotChecked;
        break;
    }
  }
  return n;
}

// Precedence example: counts of 5 OK, 1 WARN, 0 FAIL, 2 not checked give INCOMPLETE; add one FAIL
// and it becomes NOT READY.
std::string_view WordOf(const VerdictCounts& n) {
  if (n.Fail > 0) return kVerdictNotReady;
  if (n.NotChecked > 0) return kVerdictIncomplete;
  if (n.Warn > 0) return kVerdictWarnings;
  return kVerdictReady;
}

}  // namespace

Verdict ComputeVerdict(const checkrun::BasicCheckResult& basic,
                       const checkrun::ProtocolCheckResult& protocols,
                       const checkrun::NetworkCheckResult& network,
                       const checkrun::PrinterCheckResult& printer,
                       const checkrun::PortCheckingResult& ports,
                       const checkrun::CheckRequest& request,
                       const std::vector<checkrun::GroupNotChecked>& not_checked) {
  struct Group {
    std::string_view name;
    bool selected;
  };
  // Protocols count as selected only when a printer IP is set and the protocol list is present and
  // not empty.
  const bool protocols_selected =
      !request.PrinterIP.empty() && request.Protocols && !request.Protocols->empty();
  // This order sets the order of Findings and of Groups.
  const Group groups[] = {
      {checkrun::kGroupBasic, request.ReadOSInfo},
      {checkrun::kGroupNetwork, true},
      {checkrun::kGroupPorts, request.CheckPorts},
      {checkrun::kGroupProtocols, protocols_selected},
      {checkrun::kGroupPrinter, !request.PrinterIP.empty()},
  };

  Verdict v;
  Collector c(v.Findings);
  for (const Group& group : groups) {
    if (!group.selected) continue;
    // The finding takes the missed group's own status, so TIMEOUT or ABORTED counts as not checked
    // through WeightOf.
    if (const auto* missed = checkrun::FindNotChecked(not_checked, group.name)) {
      c.Add(group.name, "check.not-finished", missed->Status, group.name, missed->Reason);
      continue;
    }
    if (group.name == checkrun::kGroupBasic) BasicFindings(c, basic);
    if (group.name == checkrun::kGroupNetwork) NetworkFindings(c, network, request);
    if (group.name == checkrun::kGroupPorts) PortFindings(c, ports, request);
    if (group.name == checkrun::kGroupProtocols) ProtocolFindings(c, protocols);
    if (group.name == checkrun::kGroupPrinter) PrinterFindings(c, printer);
  }

  // Every group gets an entry, selected or not. An unselected group has no findings, so its counts
  // are zero and its word is SKIPPED.
  for (const Group& group : groups) {
    GroupVerdict gv;
    gv.Group = std::string(group.name);
    gv.Counts = Count(v.Findings, group.name);
    gv.Word = std::string(group.selected ? WordOf(gv.Counts) : kVerdictSkipped);
    v.Groups.push_back(std::move(gv));
  }
  v.Counts = Count(v.Findings);
  v.Overall = std::string(WordOf(v.Counts));

  const std::string port_list = PortList(request);
  // The linear search keeps one Advice per reason, placed at that reason's first non-OK finding.
  for (const Finding& f : v.Findings) {
    if (WeightOf(f.Status) == Weight::kOK) continue;
    if (std::any_of(v.Steps.begin(), v.Steps.end(),
                    [&](const Advice& a) { return a.Reason == f.Reason; })) {
      continue;
    }
    Advice a = MakeAdvice(f.Reason, port_list);
    if (!a.Text.empty()) v.Steps.push_back(std::move(a));
  }
  return v;
}

// Uses an empty request, so any {ports} in the advice becomes the default edge-node ports.
Advice AdviceFor(std::string_view reason) {
  return MakeAdvice(reason, PortList(checkrun::CheckRequest{}));
}

std::string VerdictLine(const Verdict& v) {
  return fmt::format("{}: {} OK, {} WARN, {} FAIL, {} not checked", v.Overall, v.Counts.OK,
                     v.Counts.Warn, v.Counts.Fail, v.Counts.NotChecked);
}

void PrintVerdict(term::Terminal& t, const Verdict& v) {
  t.Println(term::Colorize(VerdictColor(v.Overall), VerdictLine(v)));
  // One line per step, for example "  - TEXT (see LINK)", printed without colour.
  for (const Advice& a : v.Steps) t.Println(fmt::format("  - {} (see {})", a.Text, a.Link));
}

// Any word other than READY or NOT READY is yellow, including READY WITH WARNINGS, INCOMPLETE,
// SKIPPED and unknown text.
term::Color VerdictColor(std::string_view overall) {
  if (overall == kVerdictReady) return term::Color::kGreen;
  if (overall == kVerdictNotReady) return term::Color::kRed;
  return term::Color::kYellow;
}

}  // namespace cv::report
