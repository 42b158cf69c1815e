// The readiness verdict of a run: every counted row of the report as a finding with a stable reason
// code, a verdict per group and overall, the counts, and one line of advice for each reason that
// is not OK.
//
// The verdict is computed once, from the five group records, the request and the groups that did
// not deliver, and every output (the interactive report, summary.txt, results.json, `check` in
// text and JSON, the HTML page) reads it from here.
//
//   READY                every counted row is OK
//   READY WITH WARNINGS  some WARN (or an INFO finding that matters), no FAIL, all delivered
//   NOT READY            at least one FAIL
//   INCOMPLETE           a selected group did not deliver (deadline or Ctrl+C); a run that is
//                        INCOMPLETE is never read as a pass, whatever the other rows say
//
// A FAIL beside a group that did not deliver gives NOT READY: what was checked already says the
// site is not ready.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "checkrun/records.h"
#include "term/term.h"

namespace cv::report {

inline constexpr std::string_view kVerdictReady = "READY";
inline constexpr std::string_view kVerdictWarnings = "READY WITH WARNINGS";
inline constexpr std::string_view kVerdictNotReady = "NOT READY";
inline constexpr std::string_view kVerdictIncomplete = "INCOMPLETE";
// The verdict of a group the request did not select.
inline constexpr std::string_view kVerdictSkipped = "SKIPPED";

// One counted row of the report.
struct Finding {
  std::string Group;    // checkrun::kGroupBasic ... (the member name in CheckResult)
  std::string Reason;   // a stable code: "cloud.unreachable", "port.closed", "cloud.reachable" ...
  std::string Status;   // OK, WARN, FAIL, INFO, TIMEOUT or ABORTED
  std::string Subject;  // what the row is about (an endpoint, "9264", "9100", a gateway); or ""
  std::string Detail;   // the row's error or warning text in full; or ""

  static constexpr std::string_view kTypeName = "report.Finding";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Group", "group", Group);
    v.Field("Reason", "reason", Reason);
    v.Field("Status", "status", Status);
    v.Field("Subject", "subject", Subject, json::kOmitEmpty);
    v.Field("Detail", "detail", Detail, json::kOmitEmpty);
  }
  bool operator==(const Finding&) const = default;
};

struct VerdictCounts {
  int OK = 0;
  int Warn = 0;
  int Fail = 0;
  int NotChecked = 0;  // rows of groups that did not deliver (TIMEOUT or ABORTED)

  static constexpr std::string_view kTypeName = "report.VerdictCounts";
  template <typename V>
  void Describe(V& v) const {
    v.Field("OK", "ok", OK);
    v.Field("Warn", "warn", Warn);
    v.Field("Fail", "fail", Fail);
    v.Field("NotChecked", "notChecked", NotChecked);
  }
  bool operator==(const VerdictCounts&) const = default;
};

struct GroupVerdict {
  std::string Group;  // checkrun::kGroupBasic ...
  std::string Word;   // one of the kVerdict* words, kVerdictSkipped when not selected
  VerdictCounts Counts;

  static constexpr std::string_view kTypeName = "report.GroupVerdict";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Group", "group", Group);
    v.Field("Word", "verdict", Word);
    v.Field("Counts", "counts", Counts);
  }
  bool operator==(const GroupVerdict&) const = default;
};

// What to do about one reason: a line in the administrator's words and the anchor of its section
// in the troubleshooting guide ("cloud-unreachable"; the link is the guide's address, "#" and it).
struct Advice {
  std::string Reason;
  std::string Text;
  std::string Anchor;
  std::string Link;  // the guide's address with the anchor

  static constexpr std::string_view kTypeName = "report.Advice";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Reason", "reason", Reason);
    v.Field("Text", "text", Text);
    v.Field("Anchor", "anchor", Anchor);
    v.Field("Link", "link", Link);
  }
  bool operator==(const Advice&) const = default;
};

struct Verdict {
  std::string Overall;                // one of the four kVerdict* words
  VerdictCounts Counts;               // over every finding
  std::vector<GroupVerdict> Groups;   // basic, network, ports, protocols, printer
  std::vector<Finding> Findings;      // every counted row, in the report's order
  std::vector<report::Advice> Steps;  // one per reason that is not OK, in order of first finding

  static constexpr std::string_view kTypeName = "report.Verdict";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Overall", "verdict", Overall);
    v.Field("Counts", "counts", Counts);
    v.Field("Groups", "groups", Groups);
    v.Field("Findings", "reasons", Findings);
    v.Field("Steps", "advice", Steps);
  }
};

// The verdict of a run. Absent records count as the empty records of their groups.
Verdict ComputeVerdict(const checkrun::BasicCheckResult& basic,
                       const checkrun::ProtocolCheckResult& protocols,
                       const checkrun::NetworkCheckResult& network,
                       const checkrun::PrinterCheckResult& printer,
                       const checkrun::PortCheckingResult& ports,
                       const checkrun::CheckRequest& request,
                       const std::vector<checkrun::GroupNotChecked>& not_checked);

// The advice for a reason, from the one table of reasons; an empty Text for an OK reason or one
// the table does not know.
Advice AdviceFor(std::string_view reason);

// "READY WITH WARNINGS: 212 OK, 2 WARN, 0 FAIL, 1 not checked" (no colour).
std::string VerdictLine(const Verdict& verdict);

// The block that ends a report: the verdict line in its colour, then one line for each advice
// ("  - TEXT (see LINK)").
void PrintVerdict(term::Terminal& t, const Verdict& verdict);

// The colour of a verdict word, as the status tags colour their meaning: green, yellow, red, and
// yellow for INCOMPLETE.
term::Color VerdictColor(std::string_view overall);

}  // namespace cv::report
