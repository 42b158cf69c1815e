/*
 * Turns a CheckRequest into the rows of the summary table, header row first, then one block per
 * check category. PrintSummary prints a heading and that table, sized to the console's column
 * count.
 */
#include "report/summary.h"

#include <fmt/format.h>

#include "network/cloudconn.h"

namespace cv::report {

using term::Color;
using term::Colorize;

// Only free-text fields (region, host, printer) go through clean; the ports are integers and the
// other values are fixed strings.
std::vector<term::Row> SummaryRows(const checkrun::CheckRequest& r) {
  // Texts from a saved selection are outside input: no control characters reach the terminal.
  auto clean = [](std::string_view s) { return term::StripControls(s); };
  std::vector<term::Row> rows;
  rows.push_back(
      {Colorize(Color::kDefault, "Check Category"), Colorize(Color::kDefault, "Selection")});
  auto green = [](std::string_view s) { return Colorize(Color::kGreen, s); };
  // The Basic block appears only when OS info is selected, while the Network heading is always
  // added, because the cloud check always runs.
  if (r.ReadOSInfo) {
    rows.push_back({green("Basic"), ""});
    rows.push_back({" . Collect Operating System info:", "true"});
  }
  rows.push_back({"", ""});
  rows.push_back({green("Network"), ""});
  if (r.RunSSLChecks) rows.push_back({" . Run deep SSL Inspection checks:", "true"});
  if (r.CheckWebGateways) rows.push_back({" . Check the presence of web gateways:", "true"});
  if (r.CheckIot) rows.push_back({" . Check the connectivity of IoT:", "true"});
  std::string region = r.CheckCloudRegion;
  // An empty region means every region. The row then lists cloudconn::AllRegions joined with ", "
  // inside "all regions (...)".
  if (region.empty()) {
    region = fmt::format("all regions ({})", fmt::join(cloudconn::AllRegions, ", "));
  }
  rows.push_back({" . Check the connectivity of cloud in:", clean(region)});
  if (r.CheckPorts) {
    rows.push_back({" . Check ports on host:", clean(r.PortCheckHost)});
    std::string ports = "9263, 9264, 9266 (default)";
    // A missing or empty port list shows the fixed default text instead of the numbers.
    if (r.PortCheckPorts && !r.PortCheckPorts->empty())
      ports = fmt::format("{}", fmt::join(*r.PortCheckPorts, ", "));
    rows.push_back({" . Ports to check:", ports});
  }
  if (!r.PrinterIP.empty()) {
    rows.push_back({"", ""});
    rows.push_back({green("Printer & Protocol connectivity"), ""});
    rows.push_back({" . Printer:", clean(r.PrinterIP)});
    // Shows "Yes" whenever the Protocols list is present, even when it is empty.
    rows.push_back({" . Protocol connectivity (9100, IPP, SNMP):", r.Protocols ? "Yes" : "No"});
  }
  return rows;
}

void PrintSummary(term::Terminal& t, const checkrun::CheckRequest& request) {
  t.Println();
  t.Print(term::SectionHeading("SUMMARY (Ready to run)"));
  t.Print(term::Table(SummaryRows(request), t.console().Columns()));
  t.Println();
}

}  // namespace cv::report
