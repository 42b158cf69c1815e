/*
 * Builds the results report as a two-column table of text and status tag, saves the run's log
 * bundle and prints both to the terminal. PrintResults is the entry point: it replaces absent
 * records with defaults and gets the rows from ResultRows. ResultRows calls one render function
 * per section, in a fixed order, and hands each the not-checked entry of its group so that an
 * unfinished check shows "not checked" rows instead of its empty record. The same rows then go to
 * the table, to SaveLogBundle and, through the same defaulted records, to the verdict. Every text
 * that came from outside passes through C before it reaches a row.
 */
#include "report/report.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/runecase.h"
#include "base/text.h"
#include "cv/report_settings.h"
#include "platform/clock.h"
#include "report/bundle.h"
#include "report/logsfolder.h"
#include "report/verdict.h"

namespace cv::report {

using term::Color;
using term::Colorize;
using term::Row;

namespace {

// The byte budget of truncate; the truncation note and the "... " or "...: " joint come on top of
// it.
constexpr size_t kTruncateBytes = 60;

// The order in which renderCloudConn lists endpoint categories within a region. An endpoint whose
// Category matches none of these names gets no row, and a category with no endpoints gets no
// heading.
const std::vector<std::string_view> kCategoryOrder = {"Core Corvane",   "Identity & Auth",
                                                      "Notifications",  "Scanning & Storage",
                                                      "Devices & Apps", "Other"};

// Texts that came from devices, servers or the system: no control characters on the terminal.
std::string C(std::string_view s) { return term::StripControls(s); }

// The status cell is the colour that formatStatus picks for the status, followed by its tag.
std::string StatusCell(std::string_view status) {
  auto [tag, colour] = checkrun::formatStatus(status);
  return colour + tag;
}

// Checks report SUCCESS but the table shows OK; every other status passes through as it came.
std::string Shown(std::string_view status) {
  return status == checkrun::kStatusSuccess ? std::string(checkrun::kStatusOK)
                                            : std::string(status);
}

// A section heading: green text and an empty status cell.
Row TitleRow(std::string_view title) { return {Colorize(Color::kGreen, title), ""}; }
// The blank spacer row that goes before each section after the first.
Row EmptyRow() { return {"", ""}; }
Row PlainRow(std::string text, std::string_view status) {
  return {std::move(text), StatusCell(status)};
}

// A bullet row: the indent, a dark grey bullet, a space and the text. The three public wrappers
// below fix the indent at 2, 6 or 10 spaces for the three levels of nesting.
Row Bullet(std::string_view indent, std::string_view text, std::string_view status) {
  std::string cell(indent);
  cell += Colorize(Color::kDarkGrey, "•");
  cell += ' ';
  cell += text;
  return {std::move(cell), StatusCell(status)};
}

// Moves the rows of one section onto the end of the table.
void Append(std::vector<Row>& out, std::vector<Row> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A row whose check did not run to its end: its label (ending in ":"), "not checked: " and the
// reason, tagged TIMEOUT or ABORTED.
Row NotCheckedRow(std::string label, const checkrun::GroupNotChecked& missed) {
  // The reason is shown as it came, and the row's tag is whatever status the not-checked entry
  // carries.
  return PlainRow(std::move(label) + " not checked: " + missed.Reason, missed.Status);
}

// "WARN" for a gateway whose state is not clearly none or inactive.
std::string_view ClassifyGateway(std::string_view state) {
  // Maps a gateway's state onto the two tags the gateway rows use. renderGateways both counts and
  // lists the gateways by this result.
  return GatewayIsQuiet(state) ? checkrun::kStatusOK : checkrun::kStatusWarn;
}

// The first `n` bytes of s or fewer, so that no character is split.
std::string_view CutAt(std::string_view s, size_t n) {
  // A text that already fits is returned unchanged, which also keeps s[cut] below inside the
  // string.
  if (s.size() <= n) return s;
  // Steps back over UTF-8 continuation bytes (top bits 10) so the cut lands on the first byte of a
  // character. For example, with "aé" and n = 2, s[2] is the second byte of é, so the cut becomes
  // 1 and only "a" is kept.
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

// It starts with a newline, so the note sits on a line of its own within the cell.
constexpr std::string_view kTruncationNote = "\n check details.txt in the log bundle.";
// It takes the place of the dropped middle of a wrapped error, between the head that is kept and
// the cause.
constexpr std::string_view kCauseJoint = "...: ";

}  // namespace

// The substring test is case-sensitive, so "WAS INACTIVE" counts as quiet but "was inactive" does
// not. Only a state that is exactly "none" or "inactive", in any case, gets past the upper-case
// comparison.
bool GatewayIsQuiet(std::string_view state) {
  if (state.find("NONE") != std::string_view::npos ||
      state.find("INACTIVE") != std::string_view::npos) {
    return true;
  }
  std::string upper = runecase::UpperRunes(state);
  return upper == "NONE" || upper == "INACTIVE";
}

// The fields are put in unescaped; renderGateways passes the result through C.
std::string TLSInspectionRow(const checkrun::TLSInspectionResult& tls) {
  return fmt::format("[GATEWAY] TLS inspection by {}: {} endpoint(s) chain to the root \"{}\"",
                     tls.By, tls.Endpoints, tls.Root);
}

// Example: an 80-byte "open: dial tcp: connection refused" style error whose cause is 18 bytes.
// That cause plus the 5-byte joint fits in 60, so the head is cut at 60 - 5 - 18 = 37 bytes and
// the text is 37 + 5 + 18 = 60 bytes before the note.
std::string truncate(std::string_view s) {
  if (s.size() <= kTruncateBytes) return std::string(s);
  // A wrapped error reads "what: ...: cause"; the cause is what the user needs, so it is kept
  // whole when it fits, after as much of the start as the rest of the cut leaves.
  size_t colon = s.rfind(": ");
  // With no ": ", or with one at the very end, the cause is empty and the plain cut below is used.
  std::string_view cause = colon == std::string_view::npos ? "" : s.substr(colon + 2);
  std::string out;
  if (!cause.empty() && cause.size() + kCauseJoint.size() <= kTruncateBytes) {
    out = CutAt(s, kTruncateBytes - kCauseJoint.size() - cause.size());
    out += kCauseJoint;
    out += cause;
  } else {
    // The cause is missing or longer than 55 bytes, so the first 60 bytes (fewer if a character
    // would be split) are followed by "... ".
    out = CutAt(s, kTruncateBytes);
    out += "... ";
  }
  out += kTruncationNote;
  return out;
}

Row bulletRow(std::string_view t, std::string_view status) { return Bullet("  ", t, status); }
Row childBulletRow(std::string_view t, std::string_view status) {
  return Bullet("      ", t, status);
}
Row grandChildBulletRow(std::string_view t, std::string_view status) {
  return Bullet("          ", t, status);
}

// When the OS info was never requested, both rows read SKIPPED even if the group has a not-checked
// entry, because the missed branch needs ReadOSInfo.
std::vector<Row> renderBasicSection(const checkrun::BasicCheckResult& basic,
                                    const checkrun::CheckRequest& request,
                                    const checkrun::GroupNotChecked* missed) {
  std::vector<Row> rows;
  rows.push_back(TitleRow("Basic"));
  if (missed && request.ReadOSInfo) {
    rows.push_back(NotCheckedRow("Hostname:", *missed));
    rows.push_back(NotCheckedRow("Operating System info:", *missed));
    return rows;
  }
  // host and os stay empty when the OS info is skipped, so the two rows show only their labels.
  std::string host, os, status;
  if (request.ReadOSInfo) {
    host = C(basic.Hostname);
    os = C(basic.OSInfo);
    status = Shown(basic.Status);
  } else {
    status = checkrun::kStatusSkipped;
  }
  // An OK hostname row takes the hostname's own OK tag; any other status is shown as it is.
  rows.push_back(PlainRow("Hostname: " + host,
                          status == checkrun::kStatusOK ? checkrun::kStatusHostnameOK : status));
  rows.push_back(PlainRow("Operating System info: " + os, status));
  // The warning takes the section's status, so it is shown even when the section is SKIPPED.
  if (!basic.Warning.empty()) rows.push_back(bulletRow(C(basic.Warning), status));
  return rows;
}

// There is a summary row first, then one bullet per gateway that warns, then the TLS inspection
// row. Gateways that are quiet get no row of their own.
std::vector<Row> renderGateways(const checkrun::NetworkCheckResult& network,
                                const checkrun::CheckRequest& request) {
  std::vector<Row> rows;
  // Found on the cloud probe's certificate chains, whether or not the agents were looked for; no
  // row when the connections are not inspected.
  auto tls_row = [&rows, &tls = network.CloudCheckResult.TLSInspection] {
    if (!tls.Inspected) return;
    rows.push_back(PlainRow(C(TLSInspectionRow(tls)), checkrun::kStatusWarn));
  };
  // When gateway detection was not requested, the TLS row is still added, because its data comes
  // from the cloud probe.
  if (!request.CheckWebGateways) {
    rows.push_back(PlainRow("[GATEWAY] Web gateway agents detected", checkrun::kStatusSkipped));
    tls_row();
    return rows;
  }
  // A record with no gateway list is read like an empty one.
  const auto& gateways =
      network.WebGateways ? *network.WebGateways : std::vector<gateway::WebGatewayStatus>{};
  // The summary is decided in this order: no gateways at all is FAIL; otherwise any gateway that
  // warns makes it WARN; otherwise NOT DETECTED.
  std::string_view summary = checkrun::kStatusNotDetected;
  if (gateways.empty()) {
    summary = checkrun::kStatusFail;
  } else if (std::any_of(gateways.begin(), gateways.end(), [](const auto& g) {
               return ClassifyGateway(g.Status) == checkrun::kStatusWarn;
             })) {
    summary = checkrun::kStatusWarn;
  }
  rows.push_back(PlainRow("[GATEWAY] Web gateway agents detection:", summary));
  for (const auto& g : gateways) {
    if (ClassifyGateway(g.Status) != checkrun::kStatusWarn) continue;
    std::string t = g.Name.empty() ? std::string("Gateway") : g.Name;
    t += ": ";
    t += runecase::UpperRunes(g.Status);
    if (!g.RawStatus.empty()) t += fmt::format(" ({})", g.RawStatus);
    if (!g.Description.empty()) t += fmt::format(" \u2013 {}", g.Description);
    // The whole text is upper-cased, name and description included, not only the status.
    rows.push_back(bulletRow(C(runecase::UpperRunes(t)), checkrun::kStatusWarn));
  }
  tls_row();
  return rows;
}

// DNS resolvers come first, listed only when some were found. After them comes the tested region,
// then the endpoints grouped by region and category, then the overall reachability row and the
// proxy warning.
std::vector<Row> renderCloudConn(const checkrun::NetworkCheckResult& network,
                                 const checkrun::CheckRequest& request) {
  std::vector<Row> rows;
  rows.push_back(EmptyRow());
  rows.push_back(TitleRow("Network & cloud"));
  if (network.DNSResolvers && !network.DNSResolvers->empty()) {
    rows.push_back(
        PlainRow(fmt::format("DNS resolvers found ({})", network.DNSResolvers->size()), ""));
    for (const auto& r : *network.DNSResolvers) rows.push_back(childBulletRow(C(r), ""));
    rows.push_back(EmptyRow());
  }
  const checkrun::CloudCheckResult& cloud = network.CloudCheckResult;
  // The region the cloud result reports takes precedence over the requested one, which is
  // upper-cased so that "all" matches the "ALL" test below.
  std::string tested = cloud.Region.empty() ? text::Upper(request.CheckCloudRegion) : cloud.Region;
  tested = C(tested);
  rows.push_back(
      PlainRow((tested == "ALL" ? "Regions tested : " : "Region tested : ") + tested, ""));
  rows.push_back(PlainRow("Endpoint checks (HTTPS 443)", ""));

  // Regions in order of first appearance; inside each, endpoints by category in their order.
  std::vector<std::string> regions;
  // The std::map sorts its keys, so the separate regions vector keeps the order in which each
  // region first appears. The pointers point into cloud.Endpoints and are only used while network
  // is alive.
  std::map<std::string, std::vector<const checkrun::CloudEndpointCheck*>> by_region;
  if (cloud.Endpoints) {
    for (const auto& e : *cloud.Endpoints) {
      // An endpoint with no region of its own is listed under the tested region.
      std::string region = e.Region.empty() ? tested : C(e.Region);
      if (!by_region.count(region)) regions.push_back(region);
      by_region[region].push_back(&e);
    }
  }
  for (const auto& region : regions) {
    rows.push_back(bulletRow("Region: " + region, ""));
    const auto& endpoints = by_region[region];
    for (std::string_view category : kCategoryOrder) {
      bool any = false;
      for (const auto* e : endpoints) {
        if (e->Category != category) continue;
        // The category heading is added just before the category's first endpoint, so empty
        // categories are left out.
        if (!any) rows.push_back(childBulletRow(category, ""));
        any = true;
        rows.push_back(grandChildBulletRow(C(e->Endpoint),
                                           e->OK ? checkrun::kStatusOK : checkrun::kStatusFail));
      }
    }
  }
  // This row takes the cloud result's own OK flag; it is not worked out from the endpoint rows
  // above.
  rows.push_back(bulletRow("All cloud endpoints reachable",
                           cloud.OK ? checkrun::kStatusOK : checkrun::kStatusFail));
  if (!cloud.SystemProxyWarning.empty()) {
    rows.push_back(bulletRow(C(cloud.SystemProxyWarning), checkrun::kStatusWarn));
  }
  return rows;
}

std::vector<Row> renderNetworkSection(const checkrun::NetworkCheckResult& network,
                                      const checkrun::CheckRequest& request,
                                      const checkrun::GroupNotChecked* missed) {
  std::vector<Row> rows;
  rows.push_back(EmptyRow());
  rows.push_back(TitleRow("Network"));
  // A network group that did not deliver replaces all of its rows. The gateway row is still
  // SKIPPED when detection was not requested, and neither the TLS row nor the error row is added.
  if (missed) {
    if (request.CheckWebGateways) {
      rows.push_back(NotCheckedRow("[GATEWAY] Web gateway agents detection:", *missed));
    } else {
      rows.push_back(PlainRow("[GATEWAY] Web gateway agents detected", checkrun::kStatusSkipped));
    }
    rows.push_back(EmptyRow());
    rows.push_back(TitleRow("Network & cloud"));
    rows.push_back(NotCheckedRow("Endpoint checks (HTTPS 443):", *missed));
    return rows;
  }
  Append(rows, renderGateways(network, request));
  Append(rows, renderCloudConn(network, request));
  // The group's error is shown after the cloud rows as INFO, not as a failure.
  if (network.Error) rows.push_back(PlainRow(C(network.Error.Message()), checkrun::kStatusInfo));
  return rows;
}

std::vector<Row> renderPortsSection(const checkrun::PortCheckingResult& ports,
                                    const checkrun::CheckRequest& request,
                                    const checkrun::GroupNotChecked* missed) {
  std::vector<Row> rows;
  rows.push_back(EmptyRow());
  rows.push_back(TitleRow("EdgeNode Port Connectivity"));
  // A port check that was never requested is SKIPPED before any not-checked entry is looked at.
  if (!request.CheckPorts) {
    rows.push_back(PlainRow("[PORTS] EdgeNode Port connectivity check", checkrun::kStatusSkipped));
    return rows;
  }
  if (missed) {
    rows.push_back(NotCheckedRow(
        fmt::format("[PORTS] EdgeNode Port connectivity check ({}):", C(request.PortCheckHost)),
        *missed));
    return rows;
  }
  std::string shown = Shown(ports.Status);
  rows.push_back(PlainRow(
      fmt::format("[PORTS] EdgeNode Port connectivity check ({})", C(request.PortCheckHost)),
      shown));
  // The details bullet takes the section's displayed status, so SUCCESS shows as OK here too.
  if (!ports.Error.empty())
    rows.push_back(bulletRow("Details: " + truncate(C(ports.Error)), shown));
  if (ports.EdgeNodePorts) {
    for (const auto& p : *ports.EdgeNodePorts) {
      // The raw port state is compared exactly (upper case) before it is upper-cased for display.
      // Any other state shows UNKNOWN.
      std::string_view display = checkrun::kStatusUnknown;
      if (p.Status == "OPEN") display = checkrun::kStatusOK;
      if (p.Status == "ERROR") display = checkrun::kStatusWarn;
      if (p.Status == "CLOSED") display = checkrun::kStatusFail;
      rows.push_back(bulletRow(
          fmt::format("Port {} ({}): {}", p.Port, C(p.Host), C(runecase::UpperRunes(p.Status))),
          display));
      // A CLOSED port's error is not shown, since FAIL already says the port is closed.
      if (!p.Error.empty() && p.Status != "CLOSED") {
        rows.push_back(childBulletRow("Error: " + truncate(C(p.Error)), ""));
      }
    }
  }
  return rows;
}

namespace {

// The device and printer rows both take the printer status s. The error-state bullets have no tag,
// and each one is cut by truncate.
std::vector<Row> renderPrinterStatusRows(const checkrun::PrinterCheckResult& printer,
                                         std::string_view s) {
  std::vector<Row> rows;
  rows.push_back(
      PlainRow("Device status: " + C(runecase::CapitalizeFirst(printer.DeviceStatus)), s));
  rows.push_back(
      PlainRow("Printer status: " + C(runecase::CapitalizeFirst(printer.PrinterStatus)), s));
  if (!printer.Error.empty())
    rows.push_back(bulletRow("Details: " + truncate(C(printer.Error)), s));
  if (printer.PrinterErrorState) {
    for (const auto& e : *printer.PrinterErrorState) {
      rows.push_back(bulletRow("[Error] error : " + truncate(C(e)), ""));
    }
  }
  return rows;
}

// Details are hidden when the check was skipped.
std::vector<Row> renderRaw9100Rows(const checkrun::Raw9100CheckResult& raw, std::string_view s) {
  std::vector<Row> rows;
  rows.push_back(PlainRow("[PORT] 9100 (RAW) is " + C(raw.RawPortStatus), s));
  if (!raw.Error.empty() && s != checkrun::kStatusSkipped) {
    rows.push_back(bulletRow("Details: " + truncate(C(raw.Error)), s));
  }
  return rows;
}

// Any status other than FAIL, SKIPPED included, reads OPEN.
std::vector<Row> renderIPPRows(const checkrun::IPPCheckResult& ipp, std::string_view s) {
  std::vector<Row> rows;
  rows.push_back(PlainRow(
      fmt::format("[PORT] 631 (IPP) is {}", s == checkrun::kStatusFail ? "CLOSE" : "OPEN"), s));
  if (!ipp.Error.empty() && s != checkrun::kStatusSkipped) {
    rows.push_back(bulletRow("Details: " + truncate(C(ipp.Error)), s));
  }
  // Only the first printer result is shown. If that entry is empty, the default-constructed result
  // leaves every field below blank.
  if (ipp.PrinterResults && !ipp.PrinterResults->empty() && s != checkrun::kStatusSkipped) {
    checkrun::IPPPrinterResult first;
    if (ipp.PrinterResults->front()) first = *ipp.PrinterResults->front();
    rows.push_back(bulletRow("Make Model: " + C(first.MakeModel), ""));
    rows.push_back(bulletRow("Supported Document Format:", checkrun::kStatusInfo));
    // Unlike the SNMP list, empty pieces are kept here and become empty bullets.
    for (std::string_view piece : text::Split(first.DocumentFormats, ',')) {
      rows.push_back(childBulletRow(C(text::TrimUnicodeSpace(piece)), ""));
    }
    rows.push_back(bulletRow("PDL Override Supported: " + C(first.PDLOverrideSupported),
                             checkrun::kStatusInfo));
    rows.push_back(bulletRow("IPP URL: " + C(first.IPPURL), checkrun::kStatusInfo));
    rows.push_back(bulletRow("URI Authentication Supported: " + C(first.URIAuthenticationSupported),
                             checkrun::kStatusInfo));
  }
  return rows;
}

std::vector<Row> renderSNMPRows(const checkrun::SNMPCheckResult& snmp, std::string_view s) {
  std::vector<Row> rows;
  rows.push_back(PlainRow("[SNMP] Information retrieved", s));
  // A skipped SNMP check shows only its heading row.
  if (s == checkrun::kStatusSkipped) return rows;
  rows.push_back(bulletRow("Make Model: " + C(snmp.MakeModel), s));
  rows.push_back(bulletRow("Supported PDLs:", s));
  for (std::string_view piece : text::Split(snmp.SupportedPDLs, ',')) {
    piece = text::TrimUnicodeSpace(piece);
    if (!piece.empty()) rows.push_back(childBulletRow(C(piece), ""));
  }
  if (!snmp.Error.empty()) rows.push_back(bulletRow("Details: " + truncate(C(snmp.Error)), s));
  return rows;
}

}  // namespace

// It is shared by the text report and the page so that both show the same statuses. Example: with
// an empty PrinterIP and the protocols {"ipp"} requested, all four statuses become SKIPPED and
// both missed pointers become null, so no "not checked" row appears.
PrinterSectionView ViewPrinterSection(const checkrun::ProtocolCheckResult& protocols,
                                      const checkrun::PrinterCheckResult& printer,
                                      const checkrun::CheckRequest& request,
                                      const checkrun::GroupNotChecked* protocols_missed,
                                      const checkrun::GroupNotChecked* printer_missed) {
  PrinterSectionView v;
  if (protocols.IPPCheckResult) v.ipp = *protocols.IPPCheckResult;
  if (protocols.SNMPCheckResult) v.snmp = *protocols.SNMPCheckResult;
  if (protocols.Raw9100CheckResult) v.raw = *protocols.Raw9100CheckResult;
  v.ipp_s = Shown(v.ipp.Status);
  v.snmp_s = Shown(v.snmp.Status);
  v.raw_s = Shown(v.raw.Status);
  v.printer_s = Shown(printer.Status);
  const bool no_protocols = !request.Protocols || request.Protocols->empty();
  // Protocol checks need both a protocol list and a printer IP; the printer check needs only the
  // IP.
  const bool protocols_skipped = no_protocols || request.PrinterIP.empty();
  if (protocols_skipped) v.ipp_s = v.snmp_s = v.raw_s = checkrun::kStatusSkipped;
  if (request.PrinterIP.empty()) v.printer_s = checkrun::kStatusSkipped;
  // A check that was never wanted stays SKIPPED; one that was started and did not deliver is
  // not checked.
  v.protocols_missed = protocols_skipped ? nullptr : protocols_missed;
  v.printer_missed = request.PrinterIP.empty() ? nullptr : printer_missed;
  return v;
}

std::vector<Row> renderPrinterAndProtocolSection(const checkrun::ProtocolCheckResult& protocols,
                                                 const checkrun::PrinterCheckResult& printer,
                                                 const checkrun::CheckRequest& request,
                                                 const checkrun::GroupNotChecked* protocols_missed,
                                                 const checkrun::GroupNotChecked* printer_missed) {
  // All status and missed decisions come from the view; the records passed in are used here only
  // for the printer rows.
  const PrinterSectionView v =
      ViewPrinterSection(protocols, printer, request, protocols_missed, printer_missed);

  std::vector<Row> rows;
  rows.push_back(EmptyRow());
  rows.push_back(
      TitleRow(fmt::format("Printer & Protocol connectivity ({})", C(request.PrinterIP))));
  // A printer group that did not deliver replaces just its two status rows; the protocol rows
  // still follow.
  if (v.printer_missed) {
    rows.push_back(NotCheckedRow("Device status:", *v.printer_missed));
    rows.push_back(NotCheckedRow("Printer status:", *v.printer_missed));
  } else {
    Append(rows, renderPrinterStatusRows(printer, v.printer_s));
  }
  rows.push_back(EmptyRow());
  // A protocol group that did not deliver replaces all three protocol blocks with one row each and
  // ends the section.
  if (v.protocols_missed) {
    rows.push_back(NotCheckedRow("[PORT] 9100 (RAW):", *v.protocols_missed));
    rows.push_back(NotCheckedRow("[PORT] 631 (IPP):", *v.protocols_missed));
    rows.push_back(NotCheckedRow("[SNMP] Information:", *v.protocols_missed));
    return rows;
  }
  Append(rows, renderRaw9100Rows(v.raw, v.raw_s));
  Append(rows, renderIPPRows(v.ipp, v.ipp_s));
  Append(rows, renderSNMPRows(v.snmp, v.snmp_s));
  return rows;
}

// The header row comes first, then the sections in a fixed order: basic, network, ports, printer
// and protocols.
std::vector<Row> ResultRows(const checkrun::BasicCheckResult& basic,
                            const checkrun::ProtocolCheckResult& protocols,
                            const checkrun::NetworkCheckResult& network,
                            const checkrun::PrinterCheckResult& printer,
                            const checkrun::PortCheckingResult& ports,
                            const checkrun::CheckRequest& request,
                            const std::vector<checkrun::GroupNotChecked>& not_checked) {
  // This looks up the group's not-checked entry, if there is one, in not_checked.
  auto missed = [&](std::string_view group) {
    return checkrun::FindNotChecked(not_checked, group);
  };
  std::vector<Row> rows;
  rows.push_back({"Check / Description", "Status"});
  Append(rows, renderBasicSection(basic, request, missed(checkrun::kGroupBasic)));
  Append(rows, renderNetworkSection(network, request, missed(checkrun::kGroupNetwork)));
  Append(rows, renderPortsSection(ports, request, missed(checkrun::kGroupPorts)));
  Append(rows, renderPrinterAndProtocolSection(protocols, printer, request,
                                               missed(checkrun::kGroupProtocols),
                                               missed(checkrun::kGroupPrinter)));
  return rows;
}

// Fields are zero-padded, so 2026, 12, 16, 3, 15, 2 with 3 s taken reads "2026-12-16 03:15:02
// (took 3 sec)".
std::string TimeLine(const platform::LocalTime& now, std::chrono::seconds took) {
  return Colorize(Color::kLightBlue, "Time: ") +
         fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} (took {} sec)", now.year, now.month,
                     now.day, now.hour, now.minute, now.second, took.count());
}

SavedBundle SaveLogBundle(Env& env, const checkrun::BasicCheckResult* basic,
                          const checkrun::ProtocolCheckResult* protocols,
                          const checkrun::NetworkCheckResult* network,
                          const checkrun::PrinterCheckResult* printer,
                          const checkrun::PortCheckingResult* ports,
                          const checkrun::CheckRequest& request, const std::vector<Row>& rows,
                          const RunFacts& facts, const platform::LocalTime& now,
                          const std::optional<std::string>& dir) {
  SavedBundle out;
  // The name comes from the same local time as the time line, so the two agree.
  out.name = fmt::format("diag_{}.zip", platform::FourteenDigits(now));
  auto note = [&out](std::string text) {
    out.lines.push_back({SavedBundle::kNote, std::move(text)});
  };
  auto error = [&out](std::string text) {
    out.lines.push_back({SavedBundle::kError, std::move(text)});
  };
  std::string folder, fallback;
  // A folder given by the caller is used as it is, with no fall-back.
  if (dir) {
    folder = *dir;
  } else {
    LogsFolder logs = ChooseLogsFolder(env.files);
    // With no logs folder, folder_err tells PrintResults to print only these lines. No path is
    // set.
    if (logs.err) {
      out.folder_err = logs.err;
      error("Failed to write log output. err=" + C(logs.err.Message()));
      return out;
    }
    folder = logs.path;
    fallback = logs.fallback;
    if (!logs.moved_why.empty()) {
      note(C(logs.moved_why) + " The logs go to the documents folder: " + C(folder));
    }
  }
  std::string path = platform::JoinPath(folder, out.name);
  auto write = [&] {
    return writeLogBundle(env, basic, protocols, network, printer, ports, path, request, rows,
                          facts, now);
  };
  // Only one retry is made, and only when the bundle failed before anything was started and a
  // fall-back folder exists.
  BundleOutcome saved = write();
  if (saved.bundle && !saved.started && !fallback.empty()) {
    // The working directory cannot be written (a read-only share, a folder of another user):
    // nothing was written there, so the documents folder gets the bundle instead.
    note("Cannot write to " + C(folder) + " (" + C(saved.bundle.Message()) +
         "). The logs go to the documents folder: " + C(fallback));
    path = platform::JoinPath(fallback, out.name);
    saved = write();
  }
  // A failed bundle ends here. bundle_path, page_path and saved_path stay empty, so only the error
  // line is left to print.
  if (saved.bundle) {
    error("Failed to write log bundle: " + C(saved.bundle.Message()));
    return out;
  }
  out.bundle_path = path;
  out.lines.push_back({SavedBundle::kSuccess, "Saved log bundle to " + C(path)});
  // The page and the saved configuration are reported independently, and a failure of either one
  // leaves the bundle path in place. A page that was written adds no line of its own.
  if (saved.page) {
    error("Failed to write report page: " + C(saved.page.Message()));
  } else {
    out.page_path = saved.page_path;
  }
  if (saved.saved) {
    error("Failed to save last configuration: " + C(saved.saved.Message()));
  } else {
    out.saved_path = saved.saved_path;
    out.lines.push_back(
        {SavedBundle::kSuccess, "Saved last configuration to " + C(out.saved_path)});
  }
  return out;
}

// Lines are printed in the order SaveLogBundle added them. Notes use Println in yellow, while
// success and error lines go through the terminal's own line formats with Print.
void PrintSavedBundle(term::Terminal& t, const SavedBundle& saved) {
  for (const SavedBundle::Line& line : saved.lines) {
    switch (line.kind) {
      case SavedBundle::kNote:
        t.Println(Colorize(Color::kYellow, line.text));
        break;
      case SavedBundle::kSuccess:
        t.Print(term::SuccessLine(line.text));
        break;
      case SavedBundle::kError:
        t.Print(term::ErrorLine(line.text));
        break;
    }
  }
}

void PrintResults(Env& env, const checkrun::BasicCheckResult* basic,
                  const checkrun::ProtocolCheckResult* protocols,
                  const checkrun::NetworkCheckResult* network,
                  const checkrun::PrinterCheckResult* printer,
                  const checkrun::PortCheckingResult* ports, const checkrun::CheckRequest& request,
                  const RunFacts& facts) {
  checkrun::BasicCheckResult b;
  checkrun::PrinterCheckResult pr;
  checkrun::PortCheckingResult po;
  // A missing basic, printer or ports record becomes a default record marked SKIPPED. A missing
  // network or protocols record stays default-constructed, and the render functions work out
  // SKIPPED from the request instead.
  if (basic)
    b = *basic;
  else
    b.Status = checkrun::kStatusSkipped;
  if (printer)
    pr = *printer;
  else
    pr.Status = checkrun::kStatusSkipped;
  if (ports)
    po = *ports;
  else
    po.Status = checkrun::kStatusSkipped;
  checkrun::NetworkCheckResult n = network ? *network : checkrun::NetworkCheckResult{};
  checkrun::ProtocolCheckResult pc = protocols ? *protocols : checkrun::ProtocolCheckResult{};

  term::Terminal t(env.console);
  t.Print(term::SectionHeading("RESULTS"));
  // The rows are built once and used twice: they are printed here and then written into the
  // bundle.
  std::vector<Row> rows = ResultRows(b, pc, n, pr, po, request, facts.not_checked);
  t.Print(term::Table(rows, t.console().Columns()));

  // The clock is read once; the time line and the bundle name both use this value.
  platform::LocalTime now = env.clock.ToLocal(env.clock.Now());
  t.Println(TimeLine(now, facts.took));
  SavedBundle saved = SaveLogBundle(env, &b, &pc, &n, &pr, &po, request, rows, facts, now);
  // Without a logs folder, only the error lines are printed. The bundle name, the closing lines
  // and the verdict are left out.
  if (saved.folder_err) {
    PrintSavedBundle(t, saved);
    return;
  }
  t.Println(Colorize(Color::kLightBlue, "Log Bundle name: " + saved.name));
  t.Println();
  PrintSavedBundle(t, saved);
  t.Println();
  t.Println("If requested, email the result file.");
  t.Println();
  t.Println(
      std::string("See the troubleshooting guide for help resolving [WARN] or [FAILED] errors: ") +
      report_settings::kTroubleshootingGuideURL);
  t.Println();
  // The verdict is worked out from the same defaulted records and not-checked list as the table,
  // so the two agree.
  PrintVerdict(t, ComputeVerdict(b, pc, n, pr, po, request, facts.not_checked));
  t.Println();
  t.Println(Colorize(Color::kCyan, "Done. Goodbye!"));
}

}  // namespace cv::report
