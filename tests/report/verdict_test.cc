/*
 * Tests ComputeVerdict on the shared result sets. Each Mix takes a named set, applies a change and
 * states the overall word, the counts and every finding that is not OK. Further tests cover the
 * verdicts of each group, the advice steps with their links, the reason table, the one-line
 * summary and the JSON form. Sets() is rebuilt on each lookup, so changes made by one mix never
 * reach another.
 */
#include "report/verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/json.h"
#include "report/reasons.h"
#include "report/result_sets.h"

namespace cv::report {
namespace {

using testing_sets::ResultSet;
using testing_sets::Sets;
using namespace checkrun;

// Returns a fresh copy of the named set. An unknown name adds a test failure and returns an empty
// set, so the caller still runs.
ResultSet Set(std::string_view name) {
  for (ResultSet& s : Sets()) {
    if (s.name == name) return s;
  }
  ADD_FAILURE() << "no result set " << name;
  return {};
}

// Passes the records in the order ComputeVerdict takes them, which differs from the field order of
// ResultSet.
Verdict Of(const ResultSet& s) {
  return ComputeVerdict(s.basic, s.protocols, s.network, s.printer, s.ports, s.request,
                        s.not_checked);
}

// Formats each finding as "reason status subject" and drops OK ones. An empty subject leaves a
// trailing space, as in "gateway.detected WARN ".
std::vector<std::string> NotOKReasons(const Verdict& v) {
  std::vector<std::string> out;
  for (const Finding& f : v.Findings) {
    if (f.Status != kStatusOK) out.push_back(f.Reason + " " + f.Status + " " + f.Subject);
  }
  return out;
}

// The mixes that matter, each from a result set and a change to it.
struct Mix {
  std::string what;
  std::string base;
  std::function<void(ResultSet&)> change;
  std::string overall;
  // In the order OK, WARN, FAIL, not checked. {12, 0, 1, 1} prints as "12 OK, 0 WARN, 1 FAIL, 1
  // not checked".
  VerdictCounts counts;
  std::vector<std::string> not_ok;  // reason, status and subject of every finding not OK
};

std::vector<Mix> Mixes() {
  return {
      {"all good", "report_all_good.txt", [](ResultSet&) {}, "READY", {16, 0, 0, 0}, {}},
      {"a long host name and an active agent only warn",
       "report_all_good.txt",
       [](ResultSet& s) {
         // A hostname this long, with the WARN status, gives host.name-too-long with the hostname
         // as its subject.
         s.basic.Hostname = "a-very-long-hostname";
         s.basic.Status = "WARN";
         s.basic.Warning = "The hostname doesn't meet requirements.\n Shorten it.";
         (*s.network.WebGateways)[0] = {"zscaler_cli", "Tunnel up", "ACTIVE", ""};
       },
       "READY WITH WARNINGS",
       {14, 2, 0, 0},
       {"host.name-too-long WARN a-very-long-hostname", "gateway.zscaler.active WARN zscaler_cli"}},
      {"a FAIL under warnings is NOT READY",
       "report_all_good.txt",
       [](ResultSet& s) {
         // This warning text yields host.os-info-incomplete, whose subject is the OS string and
         // not the warning.
         s.basic.Warning = "failed to fetch some of the os info, err: denied";
         (*s.network.CloudCheckResult.Endpoints)[1].OK = false;
         (*s.network.CloudCheckResult.Endpoints)[1].Error = "dns: name resolution failed";
         // The all-good set has 16 findings. The failed endpoint and a warning replace two OKs,
         // and this added closed port brings the total to 17, hence {14, 1, 2, 0}.
         s.ports.EdgeNodePorts->push_back({9266, "10.0.0.5", "CLOSED", "connection refused"});
       },
       "NOT READY",
       {14, 1, 2, 0},
       {"host.os-info-incomplete WARN windows (amd64) 10.0.22631",
        "cloud.dns FAIL https://api.corvane.com", "port.closed FAIL 9266"}},
      {"a missed deadline with everything else good is INCOMPLETE",
       "report_all_good.txt",
       [](ResultSet& s) {
         // Clearing the protocol records removes three OK findings and adds one not-finished
         // finding, so 16 becomes 13 OK plus 1 not checked.
         s.protocols = {};
         s.not_checked = {{"protocols", "TIMEOUT", "the 60-second limit was reached"}};
       },
       "INCOMPLETE",
       {13, 0, 0, 1},
       {"check.not-finished TIMEOUT protocols"}},
      {"a FAIL beside a missed deadline is NOT READY",
       "report_protocols_timeout.txt",
       [](ResultSet&) {},
       "NOT READY",
       {12, 0, 1, 1},
       {"check.not-finished TIMEOUT protocols", "printer.status.unavailable FAIL "}},
      {"Ctrl+C: what did not deliver is not checked, never a pass",
       "report_aborted.txt",
       [](ResultSet&) {},
       "INCOMPLETE",
       {2, 0, 0, 4},
       {"check.not-finished ABORTED network", "check.not-finished ABORTED ports",
        "check.not-finished ABORTED protocols", "check.not-finished ABORTED printer"}},
      {"problems everywhere",
       "report_problems.txt",
       [](ResultSet&) {},
       "NOT READY",
       {2, 7, 6, 0},
       {"host.name-too-long WARN a-very-long-hostname", "gateway.zscaler.active WARN Zscaler",
        "gateway.detected WARN ", "cloud.timeout FAIL https://eu.api.corvane.com",
        "port.error WARN 9263", "port.closed FAIL 9264", "port.error WARN 9265",
        "port.error WARN 9266", "port.error WARN 9267", "printer.raw.closed FAIL 9100",
        "printer.ipp.none FAIL 631", "printer.snmp.timeout FAIL 161",
        "printer.status.down FAIL down"}},
      {"a gateway check that found nothing fails",
       "report_network_deadline.txt",
       [](ResultSet&) {},
       "NOT READY",
       {0, 0, 2, 0},
       {"gateway.check-failed FAIL ", "cloud.unreachable FAIL "}},
      {"the system's proxy settings warn",
       "report_all_good.txt",
       [](ResultSet& s) { s.network.CloudCheckResult.SystemProxyWarning = "a proxy is set"; },
       "READY WITH WARNINGS",
       {16, 1, 0, 0},
       {"network.system-proxy WARN "}},
      {"a printer status of other is worth a look",
       "report_printer_only.txt",
       [](ResultSet&) {},
       "NOT READY",
       {0, 1, 1, 0},
       {"cloud.unreachable FAIL ", "printer.status.attention INFO other"}},
  };
}

// SCOPED_TRACE tags every failure with the mix's description, because all mixes share one test.
TEST(VerdictTest, Mixes) {
  for (const Mix& m : Mixes()) {
    SCOPED_TRACE(m.what);
    ResultSet s = Set(m.base);
    m.change(s);
    Verdict v = Of(s);
    EXPECT_EQ(v.Overall, m.overall);
    EXPECT_EQ(v.Counts, m.counts) << VerdictLine(v);
    EXPECT_EQ(NotOKReasons(v), m.not_ok);
  }
}

// Groups come in a fixed order. A group with nothing selected is SKIPPED, and one missing from
// not_checked is judged only by its record.
TEST(VerdictTest, GroupsHaveTheirOwnVerdicts) {
  Verdict v = Of(Set("report_protocols_timeout.txt"));
  std::vector<std::string> words;
  for (const GroupVerdict& g : v.Groups) words.push_back(g.Group + " " + g.Word);
  EXPECT_EQ(words, (std::vector<std::string>{"basic READY", "network READY", "ports READY",
                                             "protocols INCOMPLETE", "printer NOT READY"}));

  ResultSet nothing = Set("report_nothing_selected.txt");
  words.clear();
  for (const GroupVerdict& g : Of(nothing).Groups) words.push_back(g.Group + " " + g.Word);
  EXPECT_EQ(words, (std::vector<std::string>{"basic SKIPPED", "network NOT READY", "ports SKIPPED",
                                             "protocols SKIPPED", "printer SKIPPED"}));
}

TEST(VerdictTest, AdviceOncePerReasonInOrderWithItsLink) {
  Verdict v = Of(Set("report_problems.txt"));
  std::vector<std::string> reasons;
  for (const Advice& a : v.Steps) {
    reasons.push_back(a.Reason);
    EXPECT_FALSE(a.Text.empty()) << a.Reason;
    EXPECT_EQ(a.Text.find('{'), std::string::npos) << a.Text;
    EXPECT_TRUE(a.Link.ends_with("#" + a.Anchor)) << a.Link;
  }
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "host.name-too-long", "gateway.zscaler.active", "gateway.detected",
                         "cloud.timeout", "port.error", "port.closed", "printer.raw.closed",
                         "printer.ipp.none", "printer.snmp.timeout", "printer.status.down"}));
  // The edge node's ports of the request, the service's domain.
  EXPECT_NE(AdviceFor("port.closed").Text.find("9263, 9264, 9266"), std::string::npos);
  EXPECT_NE(AdviceFor("cloud.unreachable").Text.find("*.corvane.com"), std::string::npos);
  // An OK reason and an unknown reason both give empty advice text rather than an error.
  EXPECT_EQ(AdviceFor("cloud.reachable").Text, "");
  EXPECT_EQ(AdviceFor("no.such-reason").Text, "");
}

// Across all mixes, every reason found must exist in the table, with advice exactly when the
// finding is not OK. The table's codes must be unique, and advice and anchor must be present or
// absent together.
TEST(VerdictTest, EveryReasonFoundIsInTheTableAndEveryProblemHasAdvice) {
  std::set<std::string> seen;
  for (const Mix& m : Mixes()) {
    ResultSet s = Set(m.base);
    m.change(s);
    for (const Finding& f : Of(s).Findings) {
      seen.insert(f.Reason);
      const ReasonRow* row = FindReason(f.Reason);
      ASSERT_NE(row, nullptr) << f.Reason;
      EXPECT_EQ(row->advice.empty(), f.Status == kStatusOK) << f.Reason;
    }
  }
  std::set<std::string_view> codes;
  for (const ReasonRow& row : AllReasons()) {
    EXPECT_TRUE(codes.insert(row.code).second) << "twice: " << row.code;
    EXPECT_EQ(row.advice.empty(), row.anchor.empty()) << row.code;
  }
}

TEST(VerdictTest, LineAndJson) {
  Verdict v = Of(Set("report_protocols_timeout.txt"));
  EXPECT_EQ(VerdictLine(v), "NOT READY: 12 OK, 0 WARN, 1 FAIL, 1 not checked");
  // An indent of 0 gives no spaces after colons, which the members searched for below depend on.
  // value_or("") makes a failed marshal show up as missing members.
  std::string doc = json::MarshalIndent(v, 0).value_or("");
  for (std::string_view member :
       {"\"verdict\":\"NOT READY\"", "\"counts\":{\"ok\":12", "\"reason\":\"check.not-finished\"",
        "\"advice\":[", "\"link\":\"https://"}) {
    EXPECT_NE(doc.find(member), std::string::npos) << member << " in " << doc;
  }
}

}  // namespace
}  // namespace cv::report
