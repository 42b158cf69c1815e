// The results report: one table of every section's rows with a status tag per row, the time
// line, the log bundle's outcome and the closing lines. It reaches the outside through a term::Env.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "checkrun/records.h"
#include "platform/clock.h"
#include "term/env.h"
#include "term/term.h"

namespace cv::report {

using term::Env;

// What the report and the bundle tell about a run beyond its five records.
struct RunFacts {
  std::chrono::seconds took{0};                        // how long the checks ran (the time line)
  std::vector<checkrun::GroupNotChecked> not_checked;  // groups that did not deliver, group order
  std::string host_name;                               // this computer's name
  std::string https_proxy;  // the proxy of the cloud checks: host and port only, or "none"
  std::string log_lines;    // the log lines written during the run
};

// A web gateway's state that says it is clearly not there: "NONE" or "INACTIVE" in it (as the
// probers write it), or one of the two in any case. Any other state is worth a warning.
bool GatewayIsQuiet(std::string_view state);

// The gateway row of connections that something re-signs: "[GATEWAY] TLS inspection by X: N
// endpoint(s) chain to the root "R"" (as it came; the caller cleans or escapes it).
std::string TLSInspectionRow(const checkrun::TLSInspectionResult& tls);

// A text cut to 60 bytes (at a character boundary) and followed by the note that names the
// bundle's details.txt. When a wrapped error ("a: b: cause") does not fit, its innermost cause
// (after the last ": ") is kept: the start of the text, "...: " and the cause.
std::string truncate(std::string_view text);

term::Row bulletRow(std::string_view text, std::string_view status);
term::Row childBulletRow(std::string_view text, std::string_view status);
term::Row grandChildBulletRow(std::string_view text, std::string_view status);

// The sections. `missed` is the group's entry when it did not deliver its record: its rows then
// say "not checked: <reason>" with the entry's tag instead of showing the empty or fall-back
// record as findings.
std::vector<term::Row> renderBasicSection(const checkrun::BasicCheckResult& basic,
                                          const checkrun::CheckRequest& request,
                                          const checkrun::GroupNotChecked* missed = nullptr);
std::vector<term::Row> renderNetworkSection(const checkrun::NetworkCheckResult& network,
                                            const checkrun::CheckRequest& request,
                                            const checkrun::GroupNotChecked* missed = nullptr);
std::vector<term::Row> renderGateways(const checkrun::NetworkCheckResult& network,
                                      const checkrun::CheckRequest& request);
std::vector<term::Row> renderCloudConn(const checkrun::NetworkCheckResult& network,
                                       const checkrun::CheckRequest& request);
std::vector<term::Row> renderPortsSection(const checkrun::PortCheckingResult& ports,
                                          const checkrun::CheckRequest& request,
                                          const checkrun::GroupNotChecked* missed = nullptr);
// What the printer section shows of its records, in the text report and on the page: each record
// (empty where absent), the status each of their rows is shown with (SUCCESS as OK, SKIPPED for a
// check never wanted), and the groups that did not deliver (null for a check never wanted).
struct PrinterSectionView {
  checkrun::IPPCheckResult ipp;
  checkrun::SNMPCheckResult snmp;
  checkrun::Raw9100CheckResult raw;
  std::string ipp_s, snmp_s, raw_s, printer_s;
  const checkrun::GroupNotChecked* protocols_missed = nullptr;
  const checkrun::GroupNotChecked* printer_missed = nullptr;
};
PrinterSectionView ViewPrinterSection(const checkrun::ProtocolCheckResult& protocols,
                                      const checkrun::PrinterCheckResult& printer,
                                      const checkrun::CheckRequest& request,
                                      const checkrun::GroupNotChecked* protocols_missed,
                                      const checkrun::GroupNotChecked* printer_missed);

std::vector<term::Row> renderPrinterAndProtocolSection(
    const checkrun::ProtocolCheckResult& protocols, const checkrun::PrinterCheckResult& printer,
    const checkrun::CheckRequest& request,
    const checkrun::GroupNotChecked* protocols_missed = nullptr,
    const checkrun::GroupNotChecked* printer_missed = nullptr);

// Every row of the results table, header first.
std::vector<term::Row> ResultRows(const checkrun::BasicCheckResult& basic,
                                  const checkrun::ProtocolCheckResult& protocols,
                                  const checkrun::NetworkCheckResult& network,
                                  const checkrun::PrinterCheckResult& printer,
                                  const checkrun::PortCheckingResult& ports,
                                  const checkrun::CheckRequest& request,
                                  const std::vector<checkrun::GroupNotChecked>& not_checked = {});

// "Time: 2026-12-16 03:15:02 (took 3 sec)", its label in colour.
std::string TimeLine(const platform::LocalTime& now, std::chrono::seconds took);

// Where a run's bundle, its page and the saved selection went, or why they did not: the lines to
// tell the user, in order.
struct SavedBundle {
  enum Kind { kNote, kSuccess, kError };  // yellow, SUCCESS, ERROR
  struct Line {
    Kind kind;
    std::string text;
  };
  std::string name;  // diag_<14 digits>.zip
  Error folder_err;  // no logs folder could be found: nothing was written
  std::vector<Line> lines;
  std::string bundle_path, page_path, saved_path;  // the files written
};

// Writes the bundle (writeLogBundle) into `dir`, or into the logs folder (ChooseLogsFolder), with
// the documents folder as the fall-back where the working directory cannot be written.
SavedBundle SaveLogBundle(Env& env, const checkrun::BasicCheckResult* basic,
                          const checkrun::ProtocolCheckResult* protocols,
                          const checkrun::NetworkCheckResult* network,
                          const checkrun::PrinterCheckResult* printer,
                          const checkrun::PortCheckingResult* ports,
                          const checkrun::CheckRequest& request, const std::vector<term::Row>& rows,
                          const RunFacts& facts, const platform::LocalTime& now,
                          const std::optional<std::string>& dir = std::nullopt);
void PrintSavedBundle(term::Terminal& t, const SavedBundle& saved);

// The results table, the time line, the bundle's name, the outcome of writing the bundle and the
// saved selection, and the closing lines. Absent records are replaced by their defaults.
void PrintResults(Env& env, const checkrun::BasicCheckResult* basic,
                  const checkrun::ProtocolCheckResult* protocols,
                  const checkrun::NetworkCheckResult* network,
                  const checkrun::PrinterCheckResult* printer,
                  const checkrun::PortCheckingResult* ports, const checkrun::CheckRequest& request,
                  const RunFacts& facts = {});

}  // namespace cv::report
