/*
 * Drives the interactive Main end to end over a FakeEnv console, file store and clock, with
 * FakeDeps standing in for the checks and queued console lines standing in for the user's answers.
 * The first test answers no or accepts defaults throughout. It then checks the light-green OK
 * marker, five probes with no pings, a finished progress bar, the report headings and the saved
 * configuration. The second test logs an error from inside one dependency and runs with a 300ms
 * deadline while pings are blocked. It then opens the diagnostic zip to find the late protocol
 * group and the captured log line. Both tests put back the global log level, which Main leaves at
 * kNone.
 */
#include "interactive/session.h"

#include <gtest/gtest.h>

#include "base/cvlog.h"
#include "checkrun/fake_deps.h"
#include "fakes/fake_env.h"
#include "report/zip_reader.h"

namespace cv::interactive {
namespace {

using namespace std::chrono_literals;
using checkrun::Deps;
using checkrun::kCheckDeadline;
using checkrun::RunOptions;
using checkrun::testing_deps::FakeDeps;
using checkrun::testing_deps::Fakes;

TEST(MainTest, EveryQuestionAnsweredNo) {
  testing_env::FakeEnv fe;
  fe.console.SetColorEnabled(false);  // Init switches colour on whatever the console said
  // Main takes one queued line per prompt, in the order it asks; the empty lines accept what those
  // prompts offer.
  fe.console.AddLines({"n", "n", "", "", "", ""});
  auto f = std::make_shared<Fakes>();
  // The log level is process-wide and Main changes it, so it is saved here and restored afterwards
  // to keep later tests unaffected.
  const cvlog::Level before = cvlog::GetLevel();
  // The standard kCheckDeadline applies here, so no group is expected to run late.
  Main(fe.env, FakeDeps(f), RunOptions{kCheckDeadline, 0s});
  // Once the checks are over, tasks that outlived them log nothing into the report.
  EXPECT_EQ(cvlog::GetLevel(), cvlog::Level::kNone);
  cvlog::SetLevel(before);
  const std::string out = fe.console.Output();
  EXPECT_NE(out.find("\x1b[92m[OK]\x1b[0m"), std::string::npos);
  // With every question answered no, the fakes record five probes and no pings.
  EXPECT_EQ(f->probed.size(), 5u);
  EXPECT_TRUE(f->pinged.empty());
  EXPECT_NE(out.find("100% |"), std::string::npos);
  EXPECT_NE(out.find("Regions tested : ALL"), std::string::npos);
  EXPECT_NE(out.find("[PORTS] EdgeNode Port connectivity check"), std::string::npos);
  EXPECT_NE(out.find("Done. Goodbye!"), std::string::npos);
  // The answers are written to logs/last-config.json under the fake work directory even when every
  // answer is no.
  EXPECT_TRUE(fe.files.Has(testing_env::WorkPath("logs/last-config.json")));
}

// The protocol group misses a short deadline: the report and the bundle say so, the bundle
// holds the log lines written during the checks, and its heading names this computer.
TEST(MainTest, ALateGroupAndTheRunsLogLines) {
  testing_env::FakeEnv fe;
  // This script answers differently: a region, an address and a yes, so the run goes further than
  // in the first test.
  fe.console.AddLines({"n", "n", "eu", "", "192.0.2.10", "y", ""});
  auto f = std::make_shared<Fakes>();
  // block_ping holds the fake pings back, so a group cannot finish inside the 300ms deadline used
  // below.
  f->block_ping = true;
  Deps deps = FakeDeps(f);
  // Wraps the fake SNMPStatus so each call first logs an error and then delegates; the line is
  // logged while checks run, so it must reach details.txt.
  deps.SNMPStatus = [inner = deps.SNMPStatus](auto&&... args) {
    cvlog::Error("Fail to get the serial number: {}", "request timeout");
    return inner(args...);
  };
  const cvlog::Level before = cvlog::GetLevel();
  // A 300ms deadline takes the place of kCheckDeadline.
  Main(fe.env, deps, RunOptions{300ms, 0s});
  cvlog::SetLevel(before);
  cvlog::Error("after the run");  // not captured: the run is over
  // Lets fake work still in flight after Main settle before the fakes are inspected.
  f->WaitIdle();

  const std::string out = fe.console.Output();
  const size_t row = out.find("[PORT] 631 (IPP): not checked: the 300ms limit was reached");
  ASSERT_NE(row, std::string::npos) << out;
  // Cuts out the single report row, so the TIMEOUT marker is checked on that row and not anywhere
  // in the output.
  const std::string line = out.substr(row, out.find('\n', row) - row);
  EXPECT_NE(line.find("\x1b[33m[TIMEOUT]\x1b[0m"), std::string::npos) << line;
  // SNMP still answers although pings are blocked, so only the protocol group is reported late.
  EXPECT_NE(out.find("Device status: Running"), std::string::npos) << "the printer delivered";

  // The bundle name carries the fake clock's local time as set in FakeEnv, so it is predictable.
  const auto entries = testing_zip::ReadZip(
      fe.files.Get(testing_env::WorkPath("logs/diag_20261216031502.zip")).bytes);
  const std::string results = testing_zip::EntryText(entries, "results.json");
  // The expected text pins the JSON layout: notChecked is a list whose first object begins with
  // its group name.
  EXPECT_NE(results.find("\"notChecked\": [\n    {\n      \"group\": \"protocols\""),
            std::string::npos)
      << results;
  const std::string summary = testing_zip::EntryText(entries, "summary.txt");
  // desk-01 is the host name supplied through the fake environment.
  EXPECT_NE(summary.find("\nHost name: desk-01\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\nNot checked: protocols (the 300ms limit was reached)\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("[PORT] 631 (IPP): not checked: the 300ms limit was reached"),
            std::string::npos);
  const std::string details = testing_zip::EntryText(entries, "details.txt");
  // Each captured log line carries its level, the message and then a JSON object beginning with
  // src.
  EXPECT_NE(details.find("\nERROR: Fail to get the serial number: request timeout {\"src\":"),
            std::string::npos)
      << details;
  EXPECT_EQ(details.find("after the run"), std::string::npos);
}

}  // namespace
}  // namespace cv::interactive
