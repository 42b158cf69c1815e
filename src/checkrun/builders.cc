/*
 * Turns raw check outcomes into the group records. judgePorts reduces the port states to one
 * status and error text, and getProtocolValue maps dialogue labels to ping method names. The three
 * build functions shape one ping outcome into a protocol record through the shared judgePing, and
 * classifySNMPStatus grades a printer's SNMP state. No function keeps state; each reads its inputs
 * and returns a new value.
 */
#include "checkrun/builders.h"

#include <algorithm>

#include "base/text.h"
#include "network/portchecker.h"

namespace cv::checkrun {

// ---- Ports ----

PortVerdict judgePorts(const std::vector<PortCheckResult>& ports) {
  auto any = [&](std::string_view state) {
    return std::any_of(ports.begin(), ports.end(),
                       [&](const PortCheckResult& p) { return p.Status == state; });
  };
  // The checks run in a fixed order, so any ERROR gives WARN before closed ports are looked at.
  // For example {OPEN, CLOSED} gives WARN, {CLOSED, CLOSED} gives FAIL and {OPEN} gives SUCCESS.
  if (any(portchecker::kError)) {
    return {std::string(kStatusWarn), "Some ports encountered errors during checking"};
  }
  if (!any(portchecker::kClosed)) {
    // With no closed port, an empty list has no open port either, so it lands on INFO with an
    // empty error.
    return {std::string(any(portchecker::kOpen) ? kStatusSuccess : kStatusInfo), ""};
  }
  if (!any(portchecker::kOpen)) {
    return {std::string(kStatusFail), "All edge node ports are closed"};
  }
  return {std::string(kStatusWarn), "Some edge node ports are closed"};
}

// ---- Protocols ----

std::vector<std::string> getProtocolValue(const std::vector<std::string>& labels) {
  std::vector<std::string> methods;
  // Labels must match exactly, including case. A repeated label yields a repeated method, so
  // {"SNMP", "RAW Port 9100"} gives {"snmp", "9100"}.
  for (const std::string& label : labels) {
    if (label == kProtocolRaw9100) {
      methods.emplace_back("9100");
    } else if (label == kProtocolIPP) {
      methods.emplace_back("ipp");
    } else if (label == kProtocolSNMP) {
      methods.emplace_back("snmp");
    }
  }
  return methods;
}

namespace {

// The common part of the three builders: the failure, or the successful first result.
template <typename R>
const printers::PingCheckResult* judgePing(const PingOutcome& ping, R& out) {
  // FAIL is set first so that every early return leaves a failed record. Only the first ping
  // result counts, and an empty result list fails with no error text. The returned pointer points
  // into ping.value, so it is valid only while `ping` lives.
  out.Status = kStatusFail;
  if (ping.err) {
    out.Error = ping.err.Message();
    return nullptr;
  }
  if (ping.value.empty()) return nullptr;
  const printers::PingCheckResult& first = ping.value.front();
  if (first.Status != kStatusSuccess) {
    out.Error = first.Error;
    return nullptr;
  }
  out.Status = kStatusSuccess;
  return &first;
}

std::string joined(const std::vector<std::string>& items) { return text::Join(items, ", "); }

}  // namespace

Raw9100CheckResult buildRaw9100Result(const PingOutcome& ping) {
  Raw9100CheckResult r;
  // RawPortStatus stays empty on failure.
  if (judgePing(ping, r)) r.RawPortStatus = "OPEN";
  return r;
}

IPPCheckResult buildIPPResult(const PingOutcome& ping) {
  IPPCheckResult r;
  const printers::PingCheckResult* ok = judgePing(ping, r);
  if (!ok) return r;
  // The list is created before the loop, so a successful check with no printers shows [] rather
  // than null.
  r.PrinterResults.emplace();
  for (const auto& [uri, info] : ok->Printers) {
    auto p = std::make_shared<IPPPrinterResult>();
    p->IPPURL = uri;
    // A printer without details keeps only its URL, and its other fields stay empty.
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

SNMPCheckResult buildSNMPResult(const PingOutcome& ping) {
  SNMPCheckResult r;
  const printers::PingCheckResult* ok = judgePing(ping, r);
  if (!ok) return r;
  // Only the first printer in iteration order that has details fills the record; any later ones
  // are ignored.
  for (const auto& [uri, info] : ok->Printers) {
    if (!info) continue;
    r.MakeModel = info->MakeModel;
    r.SupportedPDLs = joined(info->SupportedPDLs);
    break;
  }
  return r;
}

CheckResultStatus classifySNMPStatus(std::string_view device_status,
                                     std::string_view printer_status,
                                     const std::vector<std::string>& error_states) {
  // Both texts are trimmed and lower-cased, so " Down " matches "down" and fails.
  const std::string device = text::Lower(text::TrimSpace(device_status));
  const std::string printer = text::Lower(text::TrimSpace(printer_status));
  if (device == "down" || device == "unknown" || device == "offline") {
    return std::string(kStatusFail);
  }
  std::string result(device == "testing" || device == "warning" ? kStatusWarn : kStatusOK);
  if (result == kStatusOK && (printer == "other" || printer == "unknown")) {
    result = kStatusInfo;
  }
  if (result == kStatusOK && !error_states.empty()) result = kStatusWarn;
  return result;
}

}  // namespace cv::checkrun
