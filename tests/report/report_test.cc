#include <gtest/gtest.h>

#include "base/text.h"
#include "fakes/fake_env.h"
#include "report/report.h"
#include "report/result_sets.h"
#include "report/summary.h"
#include "term/term.h"

namespace cv::report {
namespace {

using testing_env::ExpectGolden;
using testing_env::FakeEnv;
using testing_env::WorkPath;
using namespace checkrun;
using testing_sets::ResultSet;
using testing_sets::Sets;

// The status cell of the first table line holding `text`, or "-" when no line does.
std::string TagOf(const std::string& table, std::string_view text) {
  for (std::string_view line : text::Split(table, '\n')) {
    if (line.find(text) == std::string_view::npos) continue;
    size_t bar = line.rfind(" |");
    return bar == std::string_view::npos ? "-" : std::string(text::TrimSpace(line.substr(bar + 2)));
  }
  return "-";
}

TEST(ReportTest, GoldenTables) {
  for (const ResultSet& s : Sets()) {
    auto rows =
        ResultRows(s.basic, s.protocols, s.network, s.printer, s.ports, s.request, s.not_checked);
    ExpectGolden(s.name, term::Table(rows));
  }
}

TEST(ReportTest, TheRowsThatTheEdgeCasesTurnOn) {
  auto sets = Sets();
  auto table = [](const ResultSet& s) {
    return term::Table(
        ResultRows(s.basic, s.protocols, s.network, s.printer, s.ports, s.request, s.not_checked));
  };
  std::string deadline = table(sets[1]);
  EXPECT_NE(
      deadline.find("[GATEWAY] Web gateway agents detection:  | \x1b[31m\x1b[0m\x1b[31m[FAIL]"),
      std::string::npos);
  EXPECT_NE(deadline.find("\nRegion tested :"), std::string::npos);
  std::string good = table(sets[2]);
  EXPECT_NE(good.find("\x1b[92m[NOT DETECTED]\x1b[0m"), std::string::npos);
  EXPECT_NE(good.find("[OK Shorter than 15 characters]"), std::string::npos);
  EXPECT_EQ(good.find("Notifications"), std::string::npos);
  std::string bad = table(sets[3]);
  EXPECT_EQ(bad.find('\x07'), std::string::npos);
  EXPECT_EQ(bad.find("\x1b]"), std::string::npos);
  EXPECT_EQ(bad.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(bad.find("ZSCALER: ACTIVE (TUNNEL[2J UP) \u2013 TRAFFIC IS INSPECTED"),
            std::string::npos);
  EXPECT_NE(bad.find("GATEWAY: UNKNOWN"), std::string::npos);
  EXPECT_EQ(bad.find("connection refused\n"), std::string::npos) << "closed ports show no error";
  std::string noproto = table(sets[4]);
  EXPECT_NE(noproto.find("[PORT] 631 (IPP) is OPEN"), std::string::npos);
  EXPECT_EQ(noproto.find("check aborted |"), std::string::npos)
      << "a skipped check shows no details";
  EXPECT_NE(noproto.find("Region tested : AU"), std::string::npos);
  // A system proxy that the checks did not use is a warning under the cloud rows.
  ResultSet proxied = sets[2];
  proxied.network.CloudCheckResult.SystemProxyWarning = "The system proxy settings name a proxy";
  std::string with_proxy = table(proxied);
  size_t reachable = with_proxy.find("All cloud endpoints reachable");
  size_t warned = with_proxy.find("The system proxy settings name a proxy");
  ASSERT_NE(warned, std::string::npos) << with_proxy;
  EXPECT_LT(reachable, warned);
  EXPECT_NE(with_proxy.find("[WARN]", warned), std::string::npos);
}

// A group that did not deliver shows no finding: its rows say why they were not checked, with a
// tag of their own; the groups that delivered keep their rows.
TEST(ReportTest, GroupsThatDidNotDeliverAreNotChecked) {
  auto sets = Sets();
  auto table = [](const ResultSet& s) {
    return term::Table(
        ResultRows(s.basic, s.protocols, s.network, s.printer, s.ports, s.request, s.not_checked));
  };
  const std::string timeout_tag = "\x1b[33m\x1b[0m\x1b[33m[TIMEOUT]\x1b[0m";
  const std::string aborted_tag = "\x1b[90m\x1b[0m\x1b[90m[ABORTED]\x1b[0m";

  std::string late = table(sets[5]);
  for (std::string label : {"[PORT] 9100 (RAW):", "[PORT] 631 (IPP):", "[SNMP] Information:"}) {
    EXPECT_EQ(TagOf(late, label + " not checked: the 60-second limit was reached"), timeout_tag)
        << label << "\n"
        << late;
  }
  EXPECT_EQ(late.find("is OPEN"), std::string::npos);
  EXPECT_EQ(late.find("Information retrieved"), std::string::npos);
  EXPECT_NE(late.find("Device status:  "), std::string::npos) << "the printer group delivered";
  EXPECT_NE(late.find("[PORT] 9100"), std::string::npos);

  std::string aborted = table(sets[6]);
  for (std::string label :
       {"[GATEWAY] Web gateway agents detection:", "Endpoint checks (HTTPS 443):",
        "[PORTS] EdgeNode Port connectivity check (10.0.0.5):", "Device status:", "Printer status:",
        "[PORT] 631 (IPP):"}) {
    EXPECT_EQ(TagOf(aborted, label + " not checked: aborted"), aborted_tag) << label << "\n"
                                                                            << aborted;
  }
  EXPECT_EQ(aborted.find("check aborted"), std::string::npos) << aborted;
  EXPECT_EQ(aborted.find("All cloud endpoints reachable"), std::string::npos);
  EXPECT_EQ(aborted.find("[FAIL]"), std::string::npos);
  EXPECT_NE(aborted.find("Hostname: desk-01"), std::string::npos);
  EXPECT_EQ(aborted.find(timeout_tag), std::string::npos);

  // A check that was never wanted stays skipped, whatever the list says.
  CheckRequest none;
  std::vector<GroupNotChecked> all;
  for (std::string group : {"basic", "network", "ports", "protocols", "printer"}) {
    all.push_back({group, "ABORTED", "aborted"});
  }
  std::string skipped = term::Table(ResultRows({}, {}, {}, {}, {}, none, all));
  const std::string skipped_tag = "\x1b[90m\x1b[0m\x1b[90m[SKIPPED]\x1b[0m";
  EXPECT_EQ(TagOf(skipped, "Hostname:"), skipped_tag) << skipped;
  EXPECT_EQ(TagOf(skipped, "[PORTS] EdgeNode Port connectivity check"), skipped_tag);
  EXPECT_EQ(TagOf(skipped, "[SNMP] Information retrieved"), skipped_tag);
  EXPECT_EQ(TagOf(skipped, "Device status:"), skipped_tag);
  EXPECT_EQ(skipped.find("Hostname: not checked"), std::string::npos);
  EXPECT_NE(skipped.find("Endpoint checks (HTTPS 443): not checked: aborted"), std::string::npos)
      << "the network group always runs";
}

TEST(ReportTest, TruncationKeepsTheCause) {
  const std::string note = "\n check details.txt in the log bundle.";
  struct Case {
    std::string in, want;
  } cases[] = {
      {std::string(60, 'a'), std::string(60, 'a')},
      {std::string(61, 'a'), std::string(60, 'a') + "... " + note},
      // A two-byte character across the 60th byte is left out whole.
      {std::string(59, 'a') + "\xc3\xa9" + "b", std::string(59, 'a') + "... " + note},
      // The innermost cause after the start.
      {"error probing device: lookup third-floor-east-wing-colour-mfp.printers.example.com: no "
       "such host",
       "error probing device: lookup third-floor-ea...: no such host" + note},
      {"a: b: " + std::string(60, 'c') + ": refused",
       "a: b: " + std::string(42, 'c') + "...: refused" + note},
      // The cause is the text after the last ": " only.
      {std::string(40, 'x') + ": " + std::string(10, 'y') + ":z " + std::string(10, 'w'),
       std::string(32, 'x') + "...: " + std::string(10, 'y') + ":z " + std::string(10, 'w') + note},
      // A cause of 55 bytes leaves no room for the start; one longer is cut like any text.
      {"wrapped: " + std::string(55, 'c'), "...: " + std::string(55, 'c') + note},
      {"wrapped: " + std::string(56, 'c'), "wrapped: " + std::string(51, 'c') + "... " + note},
      {std::string(70, 'x') + ": ", std::string(60, 'x') + "... " + note},
      // The start is cut at a character boundary too.
      {std::string(24, 'a') + "\xc3\xa9" + std::string(12, 'b') + ": " + std::string(30, 'c'),
       std::string(24, 'a') + "...: " + std::string(30, 'c') + note},
  };
  for (const auto& c : cases) {
    std::string got = truncate(c.in);
    EXPECT_EQ(got, c.want) << c.in;
    // The cell's first line stays within the cut and its "... ".
    if (c.in.size() > 60) {
      EXPECT_LE(got.find('\n'), 64u) << c.in;
    }
  }
}

TEST(PrintResultsTest, WholeScreenAndFiles) {
  FakeEnv f;
  auto s = Sets()[2];
  RunFacts facts;
  facts.took = std::chrono::seconds(12);
  PrintResults(f.env, &s.basic, &s.protocols, &s.network, &s.printer, &s.ports, s.request, facts);
  ExpectGolden("print_results.txt", f.console.Output());
  EXPECT_TRUE(f.files.Has(WorkPath("logs/diag_20261216031502.zip")));
  EXPECT_TRUE(f.files.Has(WorkPath("logs/last-config.json")));
}

TEST(PrintResultsTest, FailuresToWrite) {
  {
    FakeEnv f;
    f.files.SetWorkingDirectoryError(Error::New("getcwd: gone"));
    PrintResults(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, {});
    std::string out = f.console.Output();
    std::string want = "\x1b[31mERROR\x1b[0m Failed to write log output. err=getcwd: gone\n";
    ASSERT_GT(out.size(), want.size());
    EXPECT_EQ(out.substr(out.size() - want.size()), want);
    EXPECT_EQ(out.find("Log Bundle name"), std::string::npos);
    EXPECT_EQ(out.find("Goodbye"), std::string::npos);
  }
  {
    FakeEnv f;
    f.files.Fail("mkdir", WorkPath("logs"), Error::New("mkdir /work/logs: read-only file system"));
    PrintResults(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, {});
    std::string out = f.console.Output();
    EXPECT_NE(out.find("\x1b[94mLog Bundle name: diag_20261216031502.zip\x1b[0m\n\n"
                       "\x1b[31mERROR\x1b[0m Failed to write log bundle: create logs dir: "
                       "mkdir /work/logs: read-only file system\n\nIf requested"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\x1b[36mDone. Goodbye!\x1b[0m\n"), std::string::npos);
  }
  {  // The bundle's last write (the end of its central directory) fails: not saved.
    FakeEnv f;
    for (int n = 0;; ++n) {  // the number of writes of a whole bundle
      FakeEnv probe;
      probe.files.FailAppendAfter(WorkPath("logs/diag_20261216031502.zip"), n, Error::New("x"));
      PrintResults(probe.env, nullptr, nullptr, nullptr, nullptr, nullptr, {});
      if (probe.console.Output().find("Saved log bundle") != std::string::npos) {
        ASSERT_GT(n, 0);
        f.files.FailAppendAfter(WorkPath("logs/diag_20261216031502.zip"), n - 1,
                                Error::New("no space left on device"));
        break;
      }
      ASSERT_LT(n, 1000);
    }
    PrintResults(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, {});
    std::string out = f.console.Output();
    EXPECT_NE(out.find("\x1b[31mERROR\x1b[0m Failed to write log bundle: finish zip: no space left "
                       "on device\n\nIf requested"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Saved"), std::string::npos) << out;
    EXPECT_FALSE(f.files.Has(WorkPath("logs/last-config.json")));
  }
  {  // Only the saved selection fails: the bundle itself is saved.
    FakeEnv f;
    f.files.Fail("write", WorkPath("logs/last-config.json"), Error::New("read-only file system"));
    PrintResults(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, {});
    std::string out = f.console.Output();
    EXPECT_NE(out.find("\x1b[32mSUCCESS\x1b[0m Saved log bundle to " +
                       WorkPath("logs/diag_20261216031502.zip") +
                       "\n\x1b[31mERROR\x1b[0m Failed to save last configuration: write "
                       "last-config.json: read-only file system\n\nIf requested"),
              std::string::npos)
        << out;
    EXPECT_TRUE(f.files.Has(WorkPath("logs/diag_20261216031502.zip")));
  }
}

// ---- Tables that fit the terminal ----

// Lines of the text from the one starting with `from` up to the one starting with `to`.
std::vector<std::string> LinesBetween(const std::string& text, std::string_view from,
                                      std::string_view to) {
  std::vector<std::string> out;
  bool in = false;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = text.substr(start, nl - start);
    std::string plain = term::StripEscapes(line);
    if (plain.starts_with(to)) break;
    if (plain.starts_with(from)) in = true;
    if (in) out.push_back(std::move(line));
  }
  return out;
}

// Mixed outcomes with the cells that widened every row: a host name that the length rule warns
// about (the warning ends in the guide's URL), a printer name of 75 characters, a closed port.
ResultSet LongCells() {
  ResultSet s = Sets()[2];
  s.basic = {"third-floor-east-wing-colour-mfp", "windows (amd64) 10.0.22631", "WARN",
             "The hostname doesn\u2019t meet Corvane printing requirements and may cause print "
             "failures. \n Shorten the hostname to ensure printing works. (Note: Machine names "
             "must conform to Windows NetBIOS naming conventions and be 15 characters and less) "
             "\n See: https://docs.corvane.com/help/manuals/vellis-tarrow/plan-and-get-started/"
             "system-requirements/"};
  const std::string model =
      "Acme LaserBox 9000 Series Color Multifunction Printer with Finisher and Fax";
  s.protocols.IPPCheckResult->PrinterResults->front()->MakeModel = model;
  s.protocols.SNMPCheckResult->MakeModel = model;
  s.ports.Status = "WARN";
  s.ports.Error = "Some edge node ports are closed";
  s.ports.EdgeNodePorts->push_back({9266, "10.0.0.5", "CLOSED", "connection refused"});
  return s;
}

TEST(ReportTest, GoldenTablesAtTerminalWidths) {
  const ResultSet s = LongCells();
  ASSERT_EQ(s.protocols.SNMPCheckResult->MakeModel.size(), 75u);
  auto rows = ResultRows(s.basic, s.protocols, s.network, s.printer, s.ports, s.request);
  ExpectGolden("report_long_cells_80.txt", term::Table(rows, 80));
  ExpectGolden("report_long_cells_60.txt", term::Table(rows, 60));
}

TEST(PrintResultsTest, TheResultsAndTheSummaryFitTheConsole) {
  const ResultSet s = LongCells();
  for (int columns : {80, 60, 45}) {
    FakeEnv f;
    f.console.SetColumns(columns);
    PrintResults(f.env, &s.basic, &s.protocols, &s.network, &s.printer, &s.ports, s.request);
    const std::string out = f.console.Output();
    auto table = LinesBetween(out, "Check / Description", "Time: ");
    ASSERT_GT(table.size(), 50u) << out;
    for (const auto& line : table) {
      EXPECT_LT(term::DisplayWidth(line), static_cast<size_t>(columns)) << columns << ": " << line;
    }
    // A tag stays on the first line of its row.
    for (std::string_view row : {"[PORT] 9100 (RAW) is OPEN", "Hostname:"}) {
      auto line = std::find_if(table.begin(), table.end(), [&](const std::string& l) {
        return term::StripEscapes(l).find(row) != std::string::npos;
      });
      ASSERT_NE(line, table.end()) << columns << ": " << row;
      EXPECT_NE(term::StripEscapes(*line).find(" | ["), std::string::npos)
          << columns << ": " << *line;
    }

    fakes::FakeConsole console;
    console.SetColumns(columns);
    term::Terminal t(console);
    checkrun::CheckRequest r = s.request;
    r.PortCheckHost = "edge-node-in-the-basement.branch-office.example.com";
    PrintSummary(t, r);
    auto summary = LinesBetween(console.Output(), "Check Category", "\x7f");
    ASSERT_GT(summary.size(), 10u) << console.Output();
    for (const auto& line : summary) {
      EXPECT_LT(term::DisplayWidth(line), static_cast<size_t>(columns)) << columns << ": " << line;
    }
  }
}

}  // namespace
}  // namespace cv::report
