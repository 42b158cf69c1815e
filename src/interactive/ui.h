// Interactive mode's screens: the configuration dialogue with its summary and confirmation, the
// results report, and the log bundle with the saved selection.
//
// Everything reaches the outside through an Env (console, files, clock, the context that Ctrl+C
// ends, and how the process ends), so that tests run the screens against fakes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "interactive/interactive.h"
#include "interactive/term.h"
#include "interactive/types.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

namespace cv::ui {

struct Env {
  platform::Console& console;
  platform::Files& files;
  platform::WallClock& clock;
  Context ctx;                    // prompts end when it ends (Ctrl+C)
  std::function<void(int)> exit;  // ends the process with the status; must not return
};

// The process's console, files and clock, and ExitProcess.
Env DefaultEnv(const Context& ctx);

// ---- Dialogue ----

// The six questions, in order.
std::vector<interactive::PromptDef> Questions();
// The offer of the saved selection.
interactive::PromptDef UseLastConfigQuestion();

// The port_check answer read as RFC 3986 writes a host and port: "host", "host:", "host:p1,p2",
// "[IPv6]", "[IPv6]:p1,p2" or a bare IPv6 address (no ports). The host is an IPv4 address, a
// host name or an IPv6 address, which is kept in square brackets, as the port checker joins host
// and port with ":". Ports are 1 to 65535; empty pieces are skipped. A blank answer is no host.
struct PortTarget {
  std::string host;
  std::optional<std::vector<int>> ports;  // none when no port was given
};
[[nodiscard]] Result<PortTarget> ParsePortCheck(std::string_view answer);

// The request from the answers (the answer rules and the port_check reading). Answers pass their
// questions' checks in the dialogue; a port_check answer that does not gives no port check.
types::CheckRequest buildRequest(const interactive::Answers& answers);

// The port_check answer that gives the request's host and ports ("" for no port check).
std::string PortCheckText(const types::CheckRequest& request);
// The answers that give the saved request, offered as the questions' defaults by a new selection.
interactive::Answers SavedAnswers(const types::CheckRequest& saved);
// The questions with those answers as their defaults: a yes/no default "y" or "n", a text
// default that a blank line keeps and "-" clears (empty texts leave the question as it is).
std::vector<interactive::PromptDef> WithDefaults(std::vector<interactive::PromptDef> questions,
                                                 const interactive::Answers& answers);

// The whole dialogue; returns the request, or ends the process: with status 0 when the user
// declines at the confirmation, with status 1 when a question cannot be answered (Ctrl+C, or
// the end of input, which an error line reports). A saved selection whose answers pass their
// checks is offered as it is; declined, or refused by a check, its answers are the defaults.
types::CheckRequest collectUserConfig(Env& env,
                                      const std::vector<interactive::PromptDef>& questions);

void PrintCompatibilityHeader(term::Terminal& t);
void PrintIntro(term::Terminal& t);
void PrintLastConfigSource(term::Terminal& t, std::string_view path);
void PrintSummary(term::Terminal& t, const types::CheckRequest& request);
// The summary's rows, header first.
std::vector<term::Row> SummaryRows(const types::CheckRequest& request);
// Asks "Start checks?"; false (after the abort text) when the user declines. An unanswerable
// prompt is the console's error.
Result<bool> ConfirmStart(term::Terminal& t, const Context& ctx);

// ---- Report ----

// What the report and the bundle tell about a run beyond its five records.
struct RunFacts {
  std::chrono::seconds took{0};                     // how long the checks ran (the time line)
  std::vector<types::GroupNotChecked> not_checked;  // groups that did not deliver, group order
  std::string host_name;                            // this computer's name
  std::string https_proxy;  // the proxy of the cloud checks: host and port only, or "none"
  std::string log_lines;    // the log lines written during the run
};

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
std::vector<term::Row> renderBasicSection(const types::BasicCheckResult& basic,
                                          const types::CheckRequest& request,
                                          const types::GroupNotChecked* missed = nullptr);
std::vector<term::Row> renderNetworkSection(const types::NetworkCheckResult& network,
                                            const types::CheckRequest& request,
                                            const types::GroupNotChecked* missed = nullptr);
std::vector<term::Row> renderGateways(const types::NetworkCheckResult& network,
                                      const types::CheckRequest& request);
std::vector<term::Row> renderCloudConn(const types::NetworkCheckResult& network,
                                       const types::CheckRequest& request);
std::vector<term::Row> renderPortsSection(const types::PortCheckingResult& ports,
                                          const types::CheckRequest& request,
                                          const types::GroupNotChecked* missed = nullptr);
std::vector<term::Row> renderPrinterAndProtocolSection(
    const types::ProtocolCheckResult& protocols, const types::PrinterCheckResult& printer,
    const types::CheckRequest& request, const types::GroupNotChecked* protocols_missed = nullptr,
    const types::GroupNotChecked* printer_missed = nullptr);

// Every row of the results table, header first.
std::vector<term::Row> ResultRows(const types::BasicCheckResult& basic,
                                  const types::ProtocolCheckResult& protocols,
                                  const types::NetworkCheckResult& network,
                                  const types::PrinterCheckResult& printer,
                                  const types::PortCheckingResult& ports,
                                  const types::CheckRequest& request,
                                  const std::vector<types::GroupNotChecked>& not_checked = {});

// The results table, the time line, the bundle's name, the outcome of writing the bundle and the
// saved selection, and the closing lines. Absent records are replaced by their defaults.
void PrintResults(Env& env, const types::BasicCheckResult* basic,
                  const types::ProtocolCheckResult* protocols,
                  const types::NetworkCheckResult* network,
                  const types::PrinterCheckResult* printer, const types::PortCheckingResult* ports,
                  const types::CheckRequest& request, const RunFacts& facts = {});

// ---- Log bundle ----

// The heading of the bundle's "summary.txt": tool version, local time with its UTC offset, host
// name, the selection, the proxy of the cloud checks and the groups that did not deliver.
std::string buildSummaryHeading(const types::CheckRequest& request, const RunFacts& facts,
                                const platform::LocalTime& when);
// The flattened table of "summary.txt" (after the heading), before cleaning.
std::string buildSummaryText(const std::vector<term::Row>& rows);
// Removes terminal control sequences, then every character outside ASCII.
std::string sanitizeToASCII(std::string_view text);
// The bundle's "details.txt": the full text of every error in the records, then the log lines.
std::string buildDetailsText(const types::CheckResult& result, const RunFacts& facts);

// The outcome of writeLogBundle. `bundle` is the error that kept the bundle from being complete
// (nothing else was written then); otherwise the bundle is saved and `saved` is the error of the
// saved selection, or none with its path in `saved_path`.
struct BundleOutcome {
  Error bundle;
  Error saved;
  std::string saved_path;
};

// Writes the zip bundle (request.json, results.json, summary.txt, details.txt; entries dated
// `when`), finishes and closes it, and then writes the saved selection.
BundleOutcome writeLogBundle(Env& env, const types::BasicCheckResult* basic,
                             const types::ProtocolCheckResult* protocols,
                             const types::NetworkCheckResult* network,
                             const types::PrinterCheckResult* printer,
                             const types::PortCheckingResult* ports, const std::string& bundle_path,
                             const types::CheckRequest& request, const std::vector<term::Row>& rows,
                             const RunFacts& facts, const platform::LocalTime& when);

}  // namespace cv::ui
