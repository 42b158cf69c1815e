/*
 * Builds the whole report page as one string. RenderHtmlReport fills in the not-checked list and
 * any absent group records, then appends the head, the verdict banner, the Basic, Network, Ports
 * and Printer sections, the error list and the footer to one Page, in that order. Page's Row,
 * Heading and section helpers escape each value through Esc, while Raw appends its text unchanged,
 * so every caller of Raw escapes its own values first. Each section takes its group's not-checked
 * entry or null, and with an entry writes "not checked" rows in place of results.
 */
#include "report/html.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/runecase.h"
#include "base/text.h"
#include "cv/build_info.h"
#include "cv/report_settings.h"
#include "report/bundle.h"
#include "report/summary.h"
#include "term/term.h"

// The page is written by the small writer below rather than from a template: every value passes
// through Esc() on its way in, so no text from a device, a server or the user can open an element
// or an attribute, and the page's markup is all in this file, next to the rows it mirrors from the
// text report (report.cc).

namespace cv::report {

namespace {

// The one escaping function of the page: control characters and invalid UTF-8 removed (the line
// break kept, a tab made a space), then the five characters that HTML gives a meaning to as
// character references. Used in element content and in quoted attribute values alike.
std::string Esc(std::string_view s) {
  // Controls are stripped before escaping, so the loop below sees only characters that will be
  // shown. The reserve is only a lower bound, since each escaped character grows to between four
  // and six bytes.
  std::string clean = term::StripControls(s);
  std::string out;
  out.reserve(clean.size());
  for (char c : clean) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Both quote characters are escaped, so one output serves element content, double-quoted
      // attributes and single-quoted attributes; for example `say "hi" & <go>` becomes `say
      // &quot;hi&quot; &amp; &lt;go&gt;`.
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// scripts: none; styles: the inline sheet only; nothing else may load (no images, fonts, frames,
// forms or connections), and no <base> can move the links.
constexpr std::string_view kPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'none'; base-uri 'none'; "
    "form-action 'none'";

constexpr std::string_view kStyle = R"css(
:root{--ok:#116329;--ok-bg:#dafbe1;--warn:#7d4e00;--warn-bg:#fff8c5;--fail:#a40e26;
--fail-bg:#ffebe9;--info:#0550ae;--info-bg:#ddf4ff;--muted:#424a53;--muted-bg:#eaeef2;
--line:#d0d7de}
*{box-sizing:border-box}
body{font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,Arial,sans-serif;color:#1f2328;
margin:0 auto;padding:16px;max-width:1100px;background:#fff}
h1{font-size:1.35em;margin:0 0 .4em}
h2{font-size:1.15em;margin:1.4em 0 .4em;border-bottom:1px solid var(--line);padding-bottom:.2em}
h3{font-size:1em;margin:1em 0 .3em}
.verdict{border:2px solid;border-left-width:10px;border-radius:6px;padding:12px 16px}
.verdict.ready{border-color:var(--ok);background:var(--ok-bg)}
.verdict.warnings,.verdict.incomplete{border-color:var(--warn);background:var(--warn-bg)}
.verdict.not-ready{border-color:var(--fail);background:var(--fail-bg)}
.verdict .line{font-size:1.2em;margin:.2em 0 .6em}
.verdict h2{border:0;margin:.8em 0 .3em}
.advice li{margin:.25em 0}
.advice .ref{display:block;font-size:.85em}
.advice code{color:var(--muted)}
table{border-collapse:collapse;width:100%;table-layout:fixed}
td,th{border-bottom:1px solid var(--line);padding:4px 6px;vertical-align:top;text-align:left;
overflow-wrap:anywhere;white-space:pre-wrap}
th{background:#f6f8fa}
td.st,th.st{width:11em}
table.groups{table-layout:auto}
table.groups td,table.groups th{width:auto;overflow-wrap:normal}
table.groups .n{text-align:right}
table.groups td.n{white-space:nowrap}
tr.l1 td:first-child{padding-left:1.6em}
tr.l2 td:first-child{padding-left:3em}
tr.l3 td:first-child{padding-left:4.4em}
tr.l1 td:first-child::before,tr.l2 td:first-child::before,tr.l3 td:first-child::before{
content:"\2022  ";color:var(--muted)}
.tag{display:inline-block;font-weight:600;font-size:.85em;padding:0 .45em;border-radius:4px;
border:1px solid;white-space:normal}
.ok{color:var(--ok);background:var(--ok-bg)}
.warn{color:var(--warn);background:var(--warn-bg)}
.fail{color:var(--fail);background:var(--fail-bg)}
.info{color:var(--info);background:var(--info-bg)}
.muted{color:var(--muted);background:var(--muted-bg)}
details{border:1px solid var(--line);border-radius:4px;margin:4px 0}
summary{cursor:pointer;padding:4px 6px 4px 1.6em}
summary .tag{margin-left:.5em}
details table{margin-bottom:2px}
dl.errors dt{font-weight:600;margin-top:.5em}
dl.errors dd{margin:0 0 0 1.2em;white-space:pre-wrap;overflow-wrap:anywhere;
font-family:ui-monospace,Consolas,monospace;font-size:.9em}
footer{margin-top:2em;color:var(--muted);font-size:.9em}
footer dl{display:grid;grid-template-columns:max-content 1fr;gap:2px 12px;margin:0}
footer dt{font-weight:600}
footer dd{margin:0;overflow-wrap:anywhere}
footer ul{margin:0;padding-left:1.1em}
footer li.head{font-weight:600;list-style:none;margin-left:-1.1em}
a{color:var(--info)}
@media (max-width:600px){
body{padding:8px;font-size:14px}
td.st,th.st{width:7.5em}
table.groups td,table.groups th{padding:3px 4px;font-size:.9em}
.verdict{padding:8px 10px;border-left-width:6px}
.advice{padding-left:1.4em}
tr.l2 td:first-child{padding-left:2.2em}
tr.l3 td:first-child{padding-left:2.8em}
footer dl{grid-template-columns:1fr}
footer dd{margin-left:.8em}
}
@media print{
@page{margin:12mm}
body{max-width:none;padding:0;font-size:10pt}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
.verdict{break-inside:avoid}
tr,li,summary,dt,dd,.tag{break-inside:avoid}
h2,h3{break-after:avoid}
details{border:0}
summary{cursor:auto}
}
)css";

// TagOf fills both views from its own literals or a checkrun constant, never from the status
// passed to it.
struct Tag {
  std::string_view word;  // what the page writes: every status is also a word
  std::string_view cls;   // its meaning, which gives it its colour
};

// The tag of a status, as the text report tags it (checkrun::formatStatus), without the colour
// codes: the same words, and a class by meaning.
Tag TagOf(std::string_view status) {
  // Matching is on the upper-cased status, so "ok", "Success" and "OK" all give {"OK", "ok"}. An
  // empty status gives an empty tag, which TagHtml turns into no markup at all.
  std::string upper = runecase::UpperRunes(status);
  if (upper.empty()) return {"", ""};
  if (upper == "OK" || upper == "SUCCESS") return {"OK", "ok"};
  if (upper == "FAIL") return {"FAIL", "fail"};
  if (upper == "INFO") return {"INFO", "info"};
  if (upper == "WARN") return {"WARN", "warn"};
  if (upper == "SKIPPED") return {"SKIPPED", "muted"};
  // Not detecting something is the wanted outcome here, so this word takes the green "ok" class
  // rather than the blue info one.
  if (upper == "NOT DETECTED") return {"NOT DETECTED", "ok"};
  if (upper == "TIMEOUT") return {"TIMEOUT", "warn"};
  if (upper == "ABORTED") return {"ABORTED", "muted"};
  // The hostname row's status is recognised by its upper-cased text, but the tag shows the
  // checkrun constant's own spelling rather than the upper-cased copy.
  if (upper == "OK SHORTER THAN 15 CHARACTERS") return {checkrun::kStatusHostnameOK, "ok"};
  // Any other status, for example "UNKNOWN", is shown as the word INFO in the grey muted class, so
  // no unrecognised status text reaches the page as a tag.
  return {"INFO", "muted"};
}

std::string TagHtml(std::string_view status) {
  Tag t = TagOf(status);
  if (t.word.empty()) return "";
  // The class needs no escaping because it always comes from TagOf's fixed set; the word is
  // escaped anyway.
  return fmt::format("<span class=\"tag {}\">{}</span>", t.cls, Esc(t.word));
}

// The class of a verdict word, for the banner and the group table.
std::string_view VerdictClass(std::string_view word) {
  // Only the banner uses these classes. The group table takes VerdictTagClass instead, and any
  // unknown word falls to "skipped".
  if (word == kVerdictReady) return "ready";
  if (word == kVerdictWarnings) return "warnings";
  if (word == kVerdictNotReady) return "not-ready";
  if (word == kVerdictIncomplete) return "incomplete";
  return "skipped";
}

// Verdict words mapped to the tag colours: warnings and incomplete share the warn colour, and an
// unknown word is muted.
std::string_view VerdictTagClass(std::string_view word) {
  if (word == kVerdictReady) return "ok";
  if (word == kVerdictNotReady) return "fail";
  if (word == kVerdictWarnings || word == kVerdictIncomplete) return "warn";
  return "muted";
}

std::string Shown(std::string_view status) {
  // The success status is shown as OK, which lets BasicSection's OK test below also catch a
  // success status.
  return status == checkrun::kStatusSuccess ? std::string(checkrun::kStatusOK)
                                            : std::string(status);
}

// The troubleshooting guide, at one of its sections: the only address the page refers to. The
// anchor keeps only the characters of a fragment name.
std::string GuideLink(std::string_view anchor) {
  // Only letters, digits, '-', '_' and '.' survive, so an anchor "printer raw!" becomes
  // "#printerraw". An anchor left empty, as the footer passes, gives the bare guide address with
  // no '#'.
  std::string link = report_settings::kTroubleshootingGuideURL;
  std::string clean;
  for (char c : anchor) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.') {
      clean += c;
    }
  }
  if (!clean.empty()) link += "#" + clean;
  return link;
}

// Host and port of a proxy address, whatever else it holds: no scheme, credentials or path.
std::string ProxyShown(std::string_view proxy) {
  if (proxy.empty()) return "none";
  if (size_t scheme = proxy.find("://"); scheme != std::string_view::npos) {
    proxy = proxy.substr(scheme + 3);
  }
  if (size_t slash = proxy.find_first_of("/?#"); slash != std::string_view::npos) {
    proxy = proxy.substr(0, slash);
  }
  if (size_t at = proxy.rfind('@'); at != std::string_view::npos) proxy = proxy.substr(at + 1);
  return proxy.empty() ? "none" : std::string(proxy);
}

// CloudRows lists each region's endpoints by category in this order. An endpoint whose category is
// not in this list still counts in the region's reachable total but gets no row of its own.
const std::vector<std::string_view> kCategoryOrder = {"Core Corvane",   "Identity & Auth",
                                                      "Notifications",  "Scanning & Storage",
                                                      "Devices & Apps", "Other"};

// The writer of the page: markup goes in as written here, every value through Esc().
class Page {
 public:
  // Appended with no escaping: callers pass fixed markup or text already run through Esc.
  void Raw(std::string_view markup) { out_ += markup; }

  void OpenTable() { out_ += "<table class=\"rows\">\n"; }
  void CloseTable() { out_ += "</table>\n"; }
  // One row of a section: its text at an indentation level (0 to 3) and its status tag.
  void Row(int level, std::string_view text, std::string_view status) {
    // Levels 1 to 3 get the l1 to l3 classes, which the stylesheet indents and marks with a
    // bullet; level 0 is a plain row.
    out_ += level > 0 ? fmt::format("<tr class=\"l{}\">", level) : std::string("<tr>");
    out_ += "<td>" + Esc(text) + "</td><td class=\"st\">" + TagHtml(status) + "</td></tr>\n";
  }
  void Heading(std::string_view level, std::string_view title) {
    // The element name is written unescaped; callers pass only fixed names such as "h1", "h2" and
    // "h3".
    out_ += fmt::format("<{0}>{1}</{0}>\n", level, Esc(title));
  }
  void OpenSection(std::string_view id, std::string_view title) {
    // The id is written unescaped; each section passes a fixed literal.
    out_ += fmt::format("<section id=\"{}\">\n", id);
    Heading("h2", title);
  }
  void CloseSection() { out_ += "</section>\n"; }

  // A reference, so RenderHtmlReport can move the finished page out instead of copying it.
  std::string& Text() { return out_; }

 private:
  std::string out_;
};

// The rows of a check that did not run to its end: its label, "not checked: " and the reason.
void NotCheckedRow(Page& p, std::string label, const checkrun::GroupNotChecked& missed) {
  // For a label "Hostname:" and a reason "timed out", the row reads "Hostname: not checked: timed
  // out", tagged with the entry's own status such as TIMEOUT.
  p.Row(0, label + " not checked: " + missed.Reason, missed.Status);
}

void BasicSection(Page& p, const checkrun::BasicCheckResult& basic,
                  const checkrun::CheckRequest& request, const checkrun::GroupNotChecked* missed) {
  p.OpenSection("basic", "Basic");
  p.OpenTable();
  // Not-checked rows are written only when OS info was requested. A group that was missed but
  // never requested falls through to the SKIPPED rows below.
  if (missed && request.ReadOSInfo) {
    NotCheckedRow(p, "Hostname:", *missed);
    NotCheckedRow(p, "Operating System info:", *missed);
  } else {
    std::string host, os, status;
    // When OS info was not requested, host and OS stay empty and both rows show SKIPPED.
    if (request.ReadOSInfo) {
      host = basic.Hostname;
      os = basic.OSInfo;
      status = Shown(basic.Status);
    } else {
      status = checkrun::kStatusSkipped;
    }
    // An OK status, including a success status turned into OK by Shown, becomes the hostname-OK
    // status, so this row gets TagOf's special word.
    p.Row(0, "Hostname: " + host,
          status == checkrun::kStatusOK ? checkrun::kStatusHostnameOK : status);
    p.Row(0, "Operating System info: " + os, status);
    if (!basic.Warning.empty()) p.Row(1, basic.Warning, status);
  }
  p.CloseTable();
  p.CloseSection();
}

void GatewayRows(Page& p, const checkrun::NetworkCheckResult& network,
                 const checkrun::CheckRequest& request) {
  // Found on the cloud probe's certificate chains, whether or not the agents were looked for.
  auto tls_row = [&p, &tls = network.CloudCheckResult.TLSInspection] {
    if (tls.Inspected) p.Row(0, TLSInspectionRow(tls), checkrun::kStatusWarn);
  };
  if (!request.CheckWebGateways) {
    p.Row(0, "[GATEWAY] Web gateway agents detected", checkrun::kStatusSkipped);
    tls_row();
    return;
  }
  // An absent gateway list is treated as an empty one. The conditional yields a temporary vector,
  // which the const reference keeps alive for the rest of the function.
  const auto& gateways =
      network.WebGateways ? *network.WebGateways : std::vector<gateway::WebGatewayStatus>{};
  std::string_view summary = checkrun::kStatusNotDetected;
  // An empty list means the search found nothing at all, not even a quiet entry, and gives FAIL.
  // Any entry that is not quiet gives WARN, and only quiet entries give NOT DETECTED.
  if (gateways.empty()) {
    summary = checkrun::kStatusFail;
  } else if (std::any_of(gateways.begin(), gateways.end(),
                         [](const auto& g) { return !GatewayIsQuiet(g.Status); })) {
    summary = checkrun::kStatusWarn;
  }
  p.Row(0, "[GATEWAY] Web gateway agents detection:", summary);
  for (const auto& g : gateways) {
    // Quiet entries count towards the summary above but get no detail row.
    if (GatewayIsQuiet(g.Status)) continue;
    std::string t = g.Name.empty() ? std::string("Gateway") : g.Name;
    t += ": " + g.Status;
    if (!g.RawStatus.empty()) t += fmt::format(" ({})", g.RawStatus);
    if (!g.Description.empty()) t += fmt::format(" \u2013 {}", g.Description);
    // The whole detail line is upper-cased. For example, name "Agent", status "active" and raw
    // status "2" give "AGENT: ACTIVE (2)", with " – description" appended when a description is
    // present.
    p.Row(1, runecase::UpperRunes(t), checkrun::kStatusWarn);
  }
  tls_row();
}

// The cloud rows: the resolvers, then one line per region ("eu 26/26 reachable") with its
// endpoints folded under it, open when one of them failed.
void CloudRows(Page& p, const checkrun::NetworkCheckResult& network,
               const checkrun::CheckRequest& request) {
  if (network.DNSResolvers && !network.DNSResolvers->empty()) {
    p.Row(0, fmt::format("DNS resolvers found ({})", network.DNSResolvers->size()), "");
    for (const auto& r : *network.DNSResolvers) p.Row(1, r, "");
  }
  const checkrun::CloudCheckResult& cloud = network.CloudCheckResult;
  // When the probe reports no region, the requested region is shown upper-cased. "ALL" then picks
  // the plural label.
  std::string tested = cloud.Region.empty() ? text::Upper(request.CheckCloudRegion) : cloud.Region;
  p.Row(0, (tested == "ALL" ? "Regions tested : " : "Region tested : ") + tested, "");
  p.Row(0, "Endpoint checks (HTTPS 443)", "");
  // The table is closed because each region's block is a details element that sits outside the
  // rows table. A new table is opened after the loop and left open for NetworkSection to close.
  p.CloseTable();

  std::vector<std::string> regions;
  std::map<std::string, std::vector<const checkrun::CloudEndpointCheck*>> by_region;
  if (cloud.Endpoints) {
    for (const auto& e : *cloud.Endpoints) {
      std::string region = e.Region.empty() ? tested : e.Region;
      // The vector keeps regions in first-seen order, while the map groups the endpoints. An
      // endpoint with no region of its own goes under the tested region.
      if (!by_region.count(region)) regions.push_back(region);
      by_region[region].push_back(&e);
    }
  }
  for (const auto& region : regions) {
    const auto& endpoints = by_region[region];
    size_t ok = std::count_if(endpoints.begin(), endpoints.end(), [](auto* e) { return e->OK; });
    // 26 reachable out of 26 gives a closed block with an OK tag, while 25 out of 26 gives an open
    // block with a FAIL tag, so failures show without a click.
    bool all = ok == endpoints.size();
    p.Raw(all ? "<details class=\"region\">" : "<details class=\"region\" open>");
    p.Raw("<summary>" +
          Esc(fmt::format("{} {}/{} reachable", text::Lower(region), ok, endpoints.size())) +
          TagHtml(all ? checkrun::kStatusOK : checkrun::kStatusFail) + "</summary>\n");
    p.OpenTable();
    for (std::string_view category : kCategoryOrder) {
      bool any = false;
      for (const auto* e : endpoints) {
        if (e->Category != category) continue;
        // A category's heading row is written only before its first endpoint, so categories with
        // no endpoints in this region leave no empty heading.
        if (!any) p.Row(1, category, "");
        any = true;
        p.Row(2, e->Endpoint, e->OK ? checkrun::kStatusOK : checkrun::kStatusFail);
        if (!e->OK && !e->Error.empty()) p.Row(3, "Error: " + e->Error, "");
      }
    }
    p.CloseTable();
    p.Raw("</details>\n");
  }
  p.OpenTable();
  // The overall row follows cloud.OK as reported, not the per-region counts above.
  p.Row(0, "All cloud endpoints reachable", cloud.OK ? checkrun::kStatusOK : checkrun::kStatusFail);
  if (!cloud.SystemProxyWarning.empty()) p.Row(1, cloud.SystemProxyWarning, checkrun::kStatusWarn);
}

void NetworkSection(Page& p, const checkrun::NetworkCheckResult& network,
                    const checkrun::CheckRequest& request,
                    const checkrun::GroupNotChecked* missed) {
  p.OpenSection("network", "Network");
  p.OpenTable();
  // For a group that did not deliver, the gateway row is still SKIPPED when gateways were not
  // requested. Only the requested checks get not-checked rows.
  if (missed) {
    if (request.CheckWebGateways) {
      NotCheckedRow(p, "[GATEWAY] Web gateway agents detection:", *missed);
    } else {
      p.Row(0, "[GATEWAY] Web gateway agents detected", checkrun::kStatusSkipped);
    }
    p.CloseTable();
    p.Heading("h3", "Network & cloud");
    p.OpenTable();
    NotCheckedRow(p, "Endpoint checks (HTTPS 443):", *missed);
  } else {
    GatewayRows(p, network, request);
    p.CloseTable();
    p.Heading("h3", "Network & cloud");
    p.OpenTable();
    CloudRows(p, network, request);
    // A network-level error is added as an INFO row after the cloud rows.
    if (network.Error) p.Row(0, network.Error.Message(), checkrun::kStatusInfo);
  }
  // Closes the table left open by CloudRows, or by the not-checked branch.
  p.CloseTable();
  p.CloseSection();
}

void PortsSection(Page& p, const checkrun::PortCheckingResult& ports,
                  const checkrun::CheckRequest& request, const checkrun::GroupNotChecked* missed) {
  p.OpenSection("ports", "EdgeNode Port Connectivity");
  p.OpenTable();
  // The label names the checked host. It is used with a trailing colon for the not-checked row and
  // without one for the result row.
  std::string label =
      fmt::format("[PORTS] EdgeNode Port connectivity check ({})", request.PortCheckHost);
  // A check that was not requested shows SKIPPED even when the group also has a not-checked entry.
  if (!request.CheckPorts) {
    p.Row(0, "[PORTS] EdgeNode Port connectivity check", checkrun::kStatusSkipped);
  } else if (missed) {
    NotCheckedRow(p, label + ":", *missed);
  } else {
    std::string shown = Shown(ports.Status);
    p.Row(0, label, shown);
    if (!ports.Error.empty()) p.Row(1, "Details: " + ports.Error, shown);
    if (ports.EdgeNodePorts) {
      for (const auto& port : *ports.EdgeNodePorts) {
        // OPEN, ERROR and CLOSED become OK, WARN and FAIL. Any other port status keeps the unknown
        // status, which TagOf renders through its own mapping.
        std::string_view display = checkrun::kStatusUnknown;
        if (port.Status == "OPEN") display = checkrun::kStatusOK;
        if (port.Status == "ERROR") display = checkrun::kStatusWarn;
        if (port.Status == "CLOSED") display = checkrun::kStatusFail;
        p.Row(1,
              fmt::format("Port {} ({}): {}", port.Port, port.Host,
                          runecase::UpperRunes(port.Status)),
              display);
        // A closed port's error is left out, since its FAIL row already says why.
        if (!port.Error.empty() && port.Status != "CLOSED") p.Row(2, "Error: " + port.Error, "");
      }
    }
  }
  p.CloseTable();
  p.CloseSection();
}

// A comma-separated list of formats as rows under their label, blanks left out.
void ListRows(Page& p, int level, std::string_view list) {
  // "pdf, ,ps" gives rows "pdf" and "ps": each piece is trimmed of Unicode spaces and blank pieces
  // are dropped.
  for (std::string_view piece : text::Split(list, ',')) {
    piece = text::TrimUnicodeSpace(piece);
    if (!piece.empty()) p.Row(level, piece, "");
  }
}

void PrinterSection(Page& p, const checkrun::ProtocolCheckResult& protocols,
                    const checkrun::PrinterCheckResult& printer,
                    const checkrun::CheckRequest& request,
                    const checkrun::GroupNotChecked* protocols_missed,
                    const checkrun::GroupNotChecked* printer_missed) {
  const PrinterSectionView v =
      ViewPrinterSection(protocols, printer, request, protocols_missed, printer_missed);
  const checkrun::IPPCheckResult& ipp = v.ipp;
  const checkrun::SNMPCheckResult& snmp = v.snmp;
  const checkrun::Raw9100CheckResult& raw = v.raw;
  const std::string &ipp_s = v.ipp_s, &snmp_s = v.snmp_s, &raw_s = v.raw_s;
  const std::string& printer_s = v.printer_s;
  // The parameters are overwritten with the view's pointers, so the not-checked branches below
  // follow the view and not the caller's values.
  protocols_missed = v.protocols_missed;
  printer_missed = v.printer_missed;

  p.OpenSection("printer", fmt::format("Printer & Protocol connectivity ({})", request.PrinterIP));
  p.OpenTable();
  if (printer_missed) {
    NotCheckedRow(p, "Device status:", *printer_missed);
    NotCheckedRow(p, "Printer status:", *printer_missed);
  } else {
    p.Row(0, "Device status: " + runecase::CapitalizeFirst(printer.DeviceStatus), printer_s);
    p.Row(0, "Printer status: " + runecase::CapitalizeFirst(printer.PrinterStatus), printer_s);
    if (!printer.Error.empty()) p.Row(1, "Details: " + printer.Error, printer_s);
    if (printer.PrinterErrorState) {
      // Each reported error state gets its own untagged row under the status rows.
      for (const auto& e : *printer.PrinterErrorState) p.Row(1, "[Error] error : " + e, "");
    }
  }
  p.CloseTable();
  p.Heading("h3", "Protocols");
  p.OpenTable();
  // With the protocols group not delivered, the three protocol rows say so. This branch then
  // closes the table and section itself and returns early.
  if (protocols_missed) {
    NotCheckedRow(p, "[PORT] 9100 (RAW):", *protocols_missed);
    NotCheckedRow(p, "[PORT] 631 (IPP):", *protocols_missed);
    NotCheckedRow(p, "[SNMP] Information:", *protocols_missed);
    p.CloseTable();
    p.CloseSection();
    return;
  }
  const bool raw_skipped = raw_s == checkrun::kStatusSkipped;
  p.Row(0, "[PORT] 9100 (RAW) is " + raw.RawPortStatus, raw_s);
  // Details are hidden for a skipped check.
  if (!raw.Error.empty() && !raw_skipped) p.Row(1, "Details: " + raw.Error, raw_s);

  const bool ipp_skipped = ipp_s == checkrun::kStatusSkipped;
  // The row reads CLOSE only when the IPP status is FAIL, and OPEN for every other status.
  p.Row(0, fmt::format("[PORT] 631 (IPP) is {}", ipp_s == checkrun::kStatusFail ? "CLOSE" : "OPEN"),
        ipp_s);
  if (!ipp.Error.empty() && !ipp_skipped) p.Row(1, "Details: " + ipp.Error, ipp_s);
  if (ipp.PrinterResults && !ipp.PrinterResults->empty() && !ipp_skipped) {
    checkrun::IPPPrinterResult first;
    // Only the first printer result is shown. A null first entry leaves a default result, so the
    // rows appear with empty values.
    if (ipp.PrinterResults->front()) first = *ipp.PrinterResults->front();
    p.Row(1, "Make Model: " + first.MakeModel, "");
    p.Row(1, "Supported Document Format:", checkrun::kStatusInfo);
    ListRows(p, 2, first.DocumentFormats);
    p.Row(1, "PDL Override Supported: " + first.PDLOverrideSupported, checkrun::kStatusInfo);
    p.Row(1, "IPP URL: " + first.IPPURL, checkrun::kStatusInfo);
    p.Row(1, "URI Authentication Supported: " + first.URIAuthenticationSupported,
          checkrun::kStatusInfo);
  }

  p.Row(0, "[SNMP] Information retrieved", snmp_s);
  // For a skipped SNMP check, only its headline row with the SKIPPED tag is written.
  if (snmp_s != checkrun::kStatusSkipped) {
    p.Row(1, "Make Model: " + snmp.MakeModel, snmp_s);
    p.Row(1, "Supported PDLs:", snmp_s);
    ListRows(p, 2, snmp.SupportedPDLs);
    if (!snmp.Error.empty()) p.Row(1, "Details: " + snmp.Error, snmp_s);
  }
  p.CloseTable();
  p.CloseSection();
}

// Every error of the records in full, where it came from first (the list of details.txt).
void ErrorsSection(Page& p, const checkrun::CheckResult& result) {
  // An empty list still gets its section, holding "(none)", so the page always has the same
  // sections.
  const std::vector<ErrorInFull> errors = ErrorsInFull(result);
  p.OpenSection("errors", "Errors, in full");
  if (errors.empty()) {
    p.Raw("<p>(none)</p>\n");
  } else {
    p.Raw("<dl class=\"errors\">\n");
    for (const ErrorInFull& e : errors) {
      p.Raw("<dt>" + Esc(e.where) + "</dt><dd>" + Esc(e.text) + "</dd>\n");
    }
    p.Raw("</dl>\n");
  }
  p.CloseSection();
}

std::string_view GroupTitle(std::string_view group) {
  if (group == checkrun::kGroupBasic) return "Basic";
  if (group == checkrun::kGroupNetwork) return "Network";
  if (group == checkrun::kGroupPorts) return "Ports";
  if (group == checkrun::kGroupProtocols) return "Protocols";
  if (group == checkrun::kGroupPrinter) return "Printer";
  // A group name outside the five known ones is shown as it stands.
  return group;
}

// The banner: the verdict line, each group's verdict with its counts, and what to do.
void VerdictBanner(Page& p, const Verdict& v) {
  p.Raw(fmt::format("<header class=\"verdict {}\">\n", VerdictClass(v.Overall)));
  p.Heading("h1", "Corvane Compatibility Tool Results");
  std::string line = VerdictLine(v);
  // When the verdict line starts with the overall word W, for example "W - 2 warnings", W is set
  // in bold and " - 2 warnings" follows. Otherwise the whole line follows "W: ". rfind with
  // position 0 is a starts-with test.
  std::string rest = line.rfind(v.Overall, 0) == 0 ? line.substr(v.Overall.size()) : ": " + line;
  p.Raw("<p class=\"line\"><strong>" + Esc(v.Overall) + "</strong>" + Esc(rest) + "</p>\n");
  if (!v.Groups.empty()) {
    p.Raw(
        "<table class=\"groups\">\n<tr><th>Group</th><th>Verdict</th><th class=\"n\">OK</th>"
        "<th class=\"n\">WARN</th><th class=\"n\">FAIL</th><th class=\"n\">not "
        "checked</th></tr>\n");
    for (const GroupVerdict& g : v.Groups) {
      // The counts are numbers and the tag class comes from a fixed set, so only the group title
      // and the verdict word go through Esc.
      p.Raw(fmt::format(
          "<tr><td>{}</td><td><span class=\"tag {}\">{}</span></td><td class=\"n\">{}</td>"
          "<td class=\"n\">{}</td><td class=\"n\">{}</td><td class=\"n\">{}</td></tr>\n",
          Esc(GroupTitle(g.Group)), VerdictTagClass(g.Word), Esc(g.Word), g.Counts.OK,
          g.Counts.Warn, g.Counts.Fail, g.Counts.NotChecked));
    }
    p.Raw("</table>\n");
  }
  if (!v.Steps.empty()) {
    p.Heading("h2", "What to do");
    p.Raw("<ol class=\"advice\">\n");
    for (const Advice& a : v.Steps) {
      // An advice item with no text falls back to its reason code. The guide address is escaped
      // for the attribute after GuideLink has already cut the anchor down to fragment characters.
      p.Raw("<li>" + Esc(a.Text.empty() ? a.Reason : a.Text) + " <span class=\"ref\"><code>" +
            Esc(a.Reason) + "</code> <a href=\"" + Esc(GuideLink(a.Anchor)) +
            "\" rel=\"noreferrer\">troubleshooting guide</a></span></li>\n");
    }
    p.Raw("</ol>\n");
  }
  p.Raw("</header>\n");
}

void Footer(Page& p, const checkrun::CheckRequest& request, const RunFacts& facts,
            const checkrun::CheckResult& result, const platform::LocalTime& when) {
  p.Raw("<footer>\n");
  p.Heading("h2", "About this run");
  p.Raw("<dl>\n");
  // The value is expected as ready markup, so that the selection list can pass its own tags; every
  // other caller wraps its value in Esc.
  auto item = [&p](std::string_view name, std::string_view value_html) {
    p.Raw("<dt>" + Esc(name) + "</dt><dd>" + std::string(value_html) + "</dd>\n");
  };
  item("Tool version", Esc(build::kVersion));
  // Zero-padded to four digits for the year and two for each other field, followed by the UTC
  // offset text.
  item("Local time", Esc(fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} (UTC{})", when.year,
                                     when.month, when.day, when.hour, when.minute, when.second,
                                     platform::UTCOffsetText(when))));
  item("Host name", Esc(facts.host_name.empty() ? "unknown" : facts.host_name));
  std::string selection = "<ul>";
  std::vector<term::Row> rows = SummaryRows(request);
  for (size_t i = 1; i < rows.size(); ++i) {  // the first row is the header
    const term::Row& r = rows[i];
    // Rows with an empty first cell are skipped. Terminal escape codes are stripped from both
    // cells before they are joined.
    if (r.empty() || r[0].empty()) continue;
    std::string text = std::string(text::TrimSpace(term::StripEscapes(r[0])));
    // Option rows become plain bullets with their ". " removed, while group rows become bold list
    // heads with no bullet.
    const bool option = text.rfind(". ", 0) == 0;  // the group titles have no leading dot
    if (option) text = text.substr(2);
    if (r.size() > 1 && !r[1].empty()) text += " " + term::StripEscapes(r[1]);
    selection += (option ? "<li>" : "<li class=\"head\">") + Esc(text) + "</li>";
  }
  selection += "</ul>";
  // Each piece was escaped as it was added, so the assembled list is passed as markup.
  item("Selection", selection);
  item("HTTPS proxy", Esc(ProxyShown(facts.https_proxy)));
  std::vector<std::string> missed;
  for (const checkrun::GroupNotChecked& g : result.NotChecked) {
    // Each group that did not deliver is shown as "group (reason)", and the entries are joined
    // with commas.
    missed.push_back(fmt::format("{} ({})", g.Group, g.Reason));
  }
  item("Not checked", Esc(missed.empty() ? "none" : text::Join(missed, ", ")));
  p.Raw("</dl>\n");
  p.Raw("<p>See the <a href=\"" + Esc(GuideLink("")) +
        "\" rel=\"noreferrer\">troubleshooting guide</a> for help resolving WARN or FAIL "
        "results.</p>\n");
  p.Raw("</footer>\n");
}

}  // namespace

std::string RenderHtmlReport(const checkrun::CheckResult& delivered,
                             const checkrun::CheckRequest& request, const RunFacts& facts,
                             const Verdict& verdict, const platform::LocalTime& when) {
  // The groups that did not deliver, from the result or else from the facts of the run.
  checkrun::CheckResult result = delivered;
  // A copy, so the facts' not-checked list can stand in when the result has none, without changing
  // what the caller delivered.
  if (result.NotChecked.empty()) result.NotChecked = facts.not_checked;
  // Absent group records become default records, so the sections can read fields without null
  // checks. The not-checked entries decide whether those defaults are shown at all.
  const checkrun::BasicCheckResult basic =
      result.Basic ? *result.Basic : checkrun::BasicCheckResult{};
  const checkrun::NetworkCheckResult network =
      result.Network ? *result.Network : checkrun::NetworkCheckResult{};
  const checkrun::PortCheckingResult ports =
      result.Ports ? *result.Ports : checkrun::PortCheckingResult{};
  const checkrun::ProtocolCheckResult protocols =
      result.Protocols ? *result.Protocols : checkrun::ProtocolCheckResult{};
  const checkrun::PrinterCheckResult printer =
      result.Printer ? *result.Printer : checkrun::PrinterCheckResult{};
  // Captures the local copy by reference, so the lookups see the not-checked list as filled in
  // above.
  auto missed = [&](std::string_view group) {
    return checkrun::FindNotChecked(result.NotChecked, group);
  };

  Page p;
  p.Raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
  // The policy is written unescaped. It holds only single quotes, which do not end the
  // double-quoted attribute.
  p.Raw("<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(kPolicy) + "\">\n");
  p.Raw("<meta name=\"referrer\" content=\"no-referrer\">\n");
  p.Raw("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  // The verdict word comes from outside this file, so the title is escaped like any other value.
  p.Raw("<title>" + Esc("Corvane Compatibility Tool Results: " + verdict.Overall) + "</title>\n");
  p.Raw("<style>");
  p.Raw(kStyle);
  p.Raw("</style>\n</head>\n<body>\n");
  VerdictBanner(p, verdict);
  p.Raw("<main>\n");
  BasicSection(p, basic, request, missed(checkrun::kGroupBasic));
  NetworkSection(p, network, request, missed(checkrun::kGroupNetwork));
  PortsSection(p, ports, request, missed(checkrun::kGroupPorts));
  PrinterSection(p, protocols, printer, request, missed(checkrun::kGroupProtocols),
                 missed(checkrun::kGroupPrinter));
  ErrorsSection(p, result);
  p.Raw("</main>\n");
  Footer(p, request, facts, result, when);
  p.Raw("</body>\n</html>\n");
  // Moves the page's buffer out; Page is not used after this.
  return std::move(p.Text());
}

}  // namespace cv::report
