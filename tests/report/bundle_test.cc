/*
 * Tests the report package: a zip writer that streams deflated entries and a central directory
 * into a fake file, text cleaning and table flattening, the summary heading, verdict and details
 * texts, and writeLogBundle, which packs four of these into a zip and then saves the run's
 * selection beside it. The zip tests read archives back through ReadZip and compare names,
 * contents, methods and DOS stamps. The bundle tests drive writeLogBundle against FakeEnv, inject
 * failures by operation or by append count, and check each error text, the single close and that
 * last-config.json changes only after a fully written bundle.
 */
#include <gtest/gtest.h>

#include "cv/build_info.h"
#include "fakes/fake_env.h"
#include "report/bundle.h"
#include "report/zip.h"
#include "report/zip_reader.h"
#include "term/term.h"

namespace cv::report {
namespace {

using testing_env::ExpectGolden;
using testing_env::FakeEnv;
using testing_env::WorkPath;

using testing_zip::ReadZip;

// Two entries, one of them empty, go in before Close. A second Close reports no error, while
// Create after Close does report one, and nothing after the first Close reaches the archive.
TEST(ZipTest, EntriesRoundTripThroughTheCentralDirectory) {
  fakes::FakeFiles files("/");
  auto f = files.CreateFile("/a.zip");
  Writer w(*f.value);
  std::string big;
  // Deterministic letter pattern, so the big entry is the same on every run and compares exactly
  // after the round trip.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  ASSERT_FALSE(w.Create("empty"));
  ASSERT_FALSE(w.Create("big.txt"));
  // The big entry is written in two pieces, so the reader must see them joined into one entry.
  ASSERT_FALSE(w.Write(big.substr(0, 1000)));
  ASSERT_FALSE(w.Write(big.substr(1000)));
  ASSERT_FALSE(w.Close());
  EXPECT_FALSE(w.Close());
  EXPECT_TRUE(w.Create("late"));
  auto entries = ReadZip(files.Get("/a.zip").bytes);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "empty");
  EXPECT_EQ(entries[0].content, "");
  EXPECT_EQ(entries[1].content, big);
  for (const auto& e : entries) {
    // Method 8 (deflate) for every entry, and zero DOS time and date when the Writer is built
    // without a DosTime.
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.time, 0);
    EXPECT_EQ(e.date, 0);
  }
}

// After one failed append, the error is returned again by every later Create and Close rather than
// being lost.
TEST(ZipTest, AWriteFailureSticks) {
  fakes::FakeFiles files("/");
  // FailAppendAfter with 1 lets exactly one append succeed before each later append returns the
  // given error.
  files.FailAppendAfter("/b.zip", 1, Error::New("no space left on device"));
  auto f = files.CreateFile("/b.zip");
  Writer w(*f.value);
  ASSERT_FALSE(w.Create("one"));  // the local header is the one write that works
  std::string noise(200000, '\0');
  uint32_t x = 1;
  // Pseudo-random bytes from a fixed seed, so the failing write has a large and repeatable
  // payload.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  EXPECT_EQ(w.Write(noise).Message(), "no space left on device");
  EXPECT_TRUE(w.Create("two"));
  EXPECT_TRUE(w.Close());
}

// Builds a LocalTime for the tests; offset is in seconds east of UTC, as the UTCOffsets cases show
// (19800 gives +05:30).
platform::LocalTime At(int year, int month, int day, int hour, int minute, int second,
                       int64_t offset = 0) {
  platform::LocalTime t;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute;
  t.second = second, t.utc_offset_seconds = offset;
  return t;
}

// DOS time packs hour<<11, minute<<5 and seconds/2; DOS date packs (year-1980)<<9, month<<5 and
// day. For example 03:15:02 on 2026-12-16 gives time (3<<11)|(15<<5)|1 and date
// (46<<9)|(12<<5)|16.
TEST(ZipTest, EntriesCarryTheirLocalTimeInDosFields) {
  struct Case {
    platform::LocalTime t;
    uint16_t time, date;
  } cases[] = {
      {At(2026, 12, 16, 3, 15, 2), (3 << 11) | (15 << 5) | 1, (46 << 9) | (12 << 5) | 16},
      {At(2026, 1, 31, 23, 59, 59), (23 << 11) | (59 << 5) | 29, (46 << 9) | (1 << 5) | 31},
      {At(1980, 1, 1, 0, 0, 0), 0, (1 << 5) | 1},
      // Years the fields cannot hold: the nearest end of their range.
      {At(1970, 1, 1, 0, 0, 0), 0, (1 << 5) | 1},
      {At(2108, 3, 1, 12, 0, 0), (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
  };
  for (const auto& c : cases) {
    // On a mismatch the fourteen-digit form of the time names the failing case.
    EXPECT_EQ(ToDosTime(c.t), (DosTime{c.time, c.date})) << platform::FourteenDigits(c.t);
  }

  fakes::FakeFiles files("/");
  auto f = files.CreateFile("/t.zip");
  // A Writer given a DosTime stamps that same value on every entry it creates.
  Writer w(*f.value, ToDosTime(At(2026, 12, 16, 3, 15, 2)));
  ASSERT_FALSE(w.Create("a"));
  ASSERT_FALSE(w.Create("b"));
  ASSERT_FALSE(w.Close());
  auto entries = ReadZip(files.Get("/t.zip").bytes);  // checks the local headers too
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) {
    EXPECT_EQ(e.time, (3 << 11) | (15 << 5) | 1) << e.name;
    EXPECT_EQ(e.date, (46 << 9) | (12 << 5) | 16) << e.name;
  }
}

// Escape sequences go first, whole, then any remaining byte outside ASCII. So "caf\xc3\xa9" loses
// both bytes of the accent, while tab and newline stay.
TEST(SanitizeTest, RemovesSequencesThenNonASCII) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1b[92m\x1b[0m\x1b[92m[OK]\x1b[0m", "[OK]"},
      {"  \x1b[90m\xe2\x80\xa2\x1b[0m text", "   text"},
      {"a \xe2\x80\x93 b \xe2\x80\x99s caf\xc3\xa9", "a  b s caf"},
      {"\x1b[1;31mred\x1b[?25l", "red"},
      {"tab\tline\n", "tab\tline\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeToASCII(c.in), c.out) << c.in;
}

// Covers ragged rows too: a row with an embedded newline, one with three cells, one with a single
// cell and an empty row all have to flatten without failing.
TEST(SummaryTextTest, WidthsAreCountedBeforeCleaning) {
  std::vector<term::Row> rows = {
      {"Check / Description", "Status"},
      {term::Colorize(term::Color::kGreen, "Basic"), ""},
      bulletRow("Hostname is long\nsecond line", "WARN"),
      {"", ""},
      {"one", "two", "three"},
      {"single"},
      {},
      childBulletRow("Error: " + truncate(std::string(61, 'y')), ""),
  };
  // The table is built with colour codes in it and cleaned afterwards, which is why the padding
  // lengths below come out short by the width of those codes.
  std::string text = buildSummaryText(rows);
  std::string clean = sanitizeToASCII(text);
  ExpectGolden("summary_flattened.txt", clean);
  // "Check / Description" is 19 characters, and 41 spaces pad it to the 60-column first field
  // before the space and status.
  EXPECT_NE(clean.find("Check / Description" + std::string(41, ' ') + " Status\n"),
            std::string::npos);
  // The green title held 9 bytes of colour codes: 60 - 9 code points of padding remain.
  EXPECT_NE(clean.find("\nBasic" + std::string(46, ' ') + " \n"), std::string::npos) << clean;
}

// Shared request fixture, also reused as the expected request.json and last-config.json content.
checkrun::CheckRequest Request() {
  checkrun::CheckRequest r;
  r.ReadOSInfo = true;
  r.PrinterIP = "192.0.2.10";
  return r;
}

// Facts with a 61-second run, a host, a proxy, two groups that were not checked and one log line.
RunFacts Facts() {
  RunFacts f;
  f.took = std::chrono::seconds(61);
  f.host_name = "desk-01";
  f.https_proxy = "proxy.test:3128";
  f.not_checked = {{"protocols", "TIMEOUT", "the 60-second limit was reached"},
                   {"printer", "ABORTED", "aborted"}};
  f.log_lines = "ERROR: Fail to get the serial number: timeout {\"src\":\"supply.cc:107\"}\n";
  return f;
}

TEST(SummaryHeadingTest, NamesTheRunBeforeTheTable) {
  checkrun::CheckRequest request = Request();
  request.CheckWebGateways = true;
  request.CheckPorts = true;
  request.PortCheckHost = "10.0.0.5";
  request.Protocols = std::vector<std::string>{"RAW Port 9100", "IPP Port 631", "SNMP"};
  // An offset of 19800 seconds puts this heading at +05:30.
  std::string heading = buildSummaryHeading(request, Facts(), At(2026, 12, 16, 3, 15, 2, 19800));
  // Only the version line is checked by prefix, so the golden file does not change with each
  // release.
  std::string want = std::string("Tool version: ") + build::kVersion + "\n";
  EXPECT_EQ(heading.substr(0, want.size()), want);
  // The version changes with every release; the rest is pinned by the golden file.
  ExpectGolden("summary_heading.txt", heading.substr(want.size()));

  // With an empty request and empty facts, the heading falls back to "unknown" for the host and
  // "none" for the proxy and for the groups not checked.
  RunFacts nothing;
  std::string plain = buildSummaryHeading({}, nothing, At(2026, 12, 16, 3, 15, 2));
  EXPECT_NE(plain.find("\nHost name: unknown\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\nHTTPS proxy: none\nNot checked: none\n\n"), std::string::npos) << plain;
}

// Offsets are written as sign, hours and minutes. For example -12600 s is -3 h 30 min, giving
// "-03:30".
TEST(SummaryHeadingTest, UTCOffsets) {
  struct Case {
    int64_t offset;
    std::string text;
  } cases[] = {
      {0, "+00:00"},      {19800, "+05:30"}, {-12600, "-03:30"},
      {-36000, "-10:00"}, {46800, "+13:00"}, {3630, "+01:00"},  // seconds of an offset are dropped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::UTCOffsetText(At(2026, 1, 1, 0, 0, 0, c.offset)), c.text) << c.offset;
  }
}

// Only failures are listed: the reachable endpoint and the OPEN port do not appear. A joined error
// puts each later part on its own line, indented two spaces, and the long printer error is kept
// whole.
TEST(DetailsTextTest, EveryErrorInFullThenTheLogLines) {
  checkrun::CheckResult result;
  result.Basic = std::make_shared<checkrun::BasicCheckResult>(
      checkrun::BasicCheckResult{"desk", "os", "WARN", "Hostname is longer than 15 characters"});
  result.Network = std::make_shared<checkrun::NetworkCheckResult>();
  result.Network->Error = Error::Join(
      {Error::New("unable to get DNS resolvers: no adapters"), Error::New("timeout: no answer")});
  result.Network->CloudCheckResult.Error = "us down";
  result.Network->CloudCheckResult.Endpoints = std::vector<checkrun::CloudEndpointCheck>{
      {"https://api.corvane.com", true, "", "Core Corvane", "US"},
      {"https://eu.api.corvane.com", false, "timeout: no answer", "Core Corvane", "EU"}};
  result.Ports = std::make_shared<checkrun::PortCheckingResult>();
  result.Ports->Error = "Some ports encountered errors during checking";
  result.Ports->EdgeNodePorts = std::vector<checkrun::PortCheckResult>{
      {9263, "10.0.0.5", "ERROR", "dial tcp 10.0.0.5:9263: i/o timeout"},
      {9264, "10.0.0.5", "OPEN", ""}};
  const std::string long_error =
      "error probing device: lookup third-floor-east-wing-colour-mfp.printers.example.com: no such "
      "host";
  result.Printer = std::make_shared<checkrun::PrinterCheckResult>(checkrun::PrinterCheckResult{
      "", "", std::vector<std::string>{"doorOpen"}, "FAIL", long_error});
  result.Protocols = std::make_shared<checkrun::ProtocolCheckResult>();
  result.Protocols->Raw9100CheckResult = std::make_shared<checkrun::Raw9100CheckResult>(
      checkrun::Raw9100CheckResult{"", "FAIL", "connection refused\x1b[2J"});
  result.NotChecked = {{"protocols", "TIMEOUT", "the 60-second limit was reached"}};
  RunFacts facts;
  facts.log_lines = "ERROR: one {\"src\":\"a.cc:1\"}\nERROR: two\x07 {\"src\":\"b.cc:2\"}";

  EXPECT_EQ(buildDetailsText(result, facts),
            "Errors, in full\n"
            "---------------\n"
            "basic, warning: Hostname is longer than 15 characters\n"
            "network: unable to get DNS resolvers: no adapters\n"
            "  timeout: no answer\n"
            "network, cloud regions: us down\n"
            "network, https://eu.api.corvane.com (EU): timeout: no answer\n"
            "ports: Some ports encountered errors during checking\n"
            "ports, port 9263 (10.0.0.5): dial tcp 10.0.0.5:9263: i/o timeout\n"
            "printer: " +
                long_error +
                "\n"
                "printer, error state: doorOpen\n"
                "protocols, RAW 9100: connection refused[2J\n"
                "protocols: not checked: the 60-second limit was reached\n"
                "\n"
                "Log lines of the run\n"
                "--------------------\n"
                "ERROR: one {\"src\":\"a.cc:1\"}\n"
                "ERROR: two {\"src\":\"b.cc:2\"}\n");

  // An empty result and empty facts give "(none)" under both headings.
  EXPECT_EQ(buildDetailsText({}, {}),
            "Errors, in full\n---------------\n(none)\n\n"
            "Log lines of the run\n--------------------\n(none)\n");
}

// End-to-end bundle with only the basic and network records, checking each of the four entries and
// the saved selection.
TEST(WriteLogBundleTest, BundleAndSavedSelection) {
  FakeEnv f;
  checkrun::BasicCheckResult basic{"desk", "windows (amd64) 10", "OK", ""};
  checkrun::NetworkCheckResult network;
  network.CloudCheckResult.Endpoints = std::vector<checkrun::CloudEndpointCheck>{
      {"https://securetoken.googleapis.com", true, "", "Identity & Auth", "US"}};
  network.Error = Error::New("boom");
  std::vector<term::Row> rows = {{"Check / Description", "Status"},
                                 bulletRow("caf\xc3\xa9 <ok>", "SKIPPED")};
  const platform::LocalTime when = At(2026, 12, 16, 3, 15, 2);
  // The clock moves one second past `when`, so updatedAt ends in 03 while the zip stamps keep
  // `when`'s 02.
  f.clock.Advance(std::chrono::seconds(1));  // the saved time is read anew
  // The five record pointers may be null; a null record is left out of results.json, as protocols
  // is here.
  BundleOutcome saved = writeLogBundle(f.env, &basic, nullptr, &network, nullptr, nullptr,
                                       WorkPath("logs/diag_1.zip"), Request(), rows, Facts(), when);
  ASSERT_FALSE(saved.bundle) << saved.bundle.Message();
  ASSERT_FALSE(saved.saved) << saved.saved.Message();
  // saved_path is filled only when both the bundle and the selection were written.
  EXPECT_EQ(saved.saved_path, WorkPath("logs/last-config.json"));
  EXPECT_TRUE(f.files.HasDir(WorkPath("logs")));

  auto entries = ReadZip(f.files.Get(WorkPath("logs/diag_1.zip")).bytes);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "request.json");
  EXPECT_EQ(entries[1].name, "results.json");
  EXPECT_EQ(entries[2].name, "summary.txt");
  EXPECT_EQ(entries[3].name, "details.txt");
  for (const auto& e : entries) EXPECT_EQ((DosTime{e.time, e.date}), ToDosTime(when));
  EXPECT_EQ(entries[0].content, *json::MarshalIndent(Request()));
  const std::string& results = entries[1].content;
  // rfind with position 0 is a prefix test: results.json must open with the basic record.
  EXPECT_EQ(results.rfind("{\n  \"basic\": {\n    \"Hostname\": \"desk\"", 0), 0u) << results;
  EXPECT_NE(results.find("Identity \\u0026 Auth"), std::string::npos);
  // In results.json the network Error serialises as an empty object; its text "boom" appears only
  // in details.txt.
  EXPECT_NE(results.find("\"Error\": {}"), std::string::npos);
  EXPECT_EQ(results.find("\"protocols\": "), std::string::npos);
  // The groups that did not deliver, after the five records.
  EXPECT_NE(results.find("\n  },\n  \"notChecked\": [\n    {\n      \"group\": \"protocols\",\n"
                         "      \"status\": \"TIMEOUT\",\n"
                         "      \"reason\": \"the 60-second limit was reached\"\n    },"),
            std::string::npos)
      << results;
  // The verdict's members after the records.
  EXPECT_NE(results.find("\n  ],\n  \"verdict\": \"NOT READY\",\n  \"counts\": {"),
            std::string::npos)
      << results;
  EXPECT_NE(results.find("\"reason\": \"cloud.unreachable\""), std::string::npos);
  // summary.txt: the heading, the verdict with its reasons and advice, then the flattened table
  // as it always read.
  const std::string verdict =
      "Verdict: NOT READY: 3 OK, 0 WARN, 1 FAIL, 1 not checked\n"
      "Reasons:\n  FAIL cloud.unreachable\n  ABORTED check.not-finished (printer)\n"
      "What to do:\n  - Allow outbound HTTPS (TCP 443) to *.corvane.com and *.googleapis.com in "
      "the firewall or proxy (see https://content.corvane.com/cv-tool-docs.pdf#cloud-unreachable)"
      "\n";
  EXPECT_NE(entries[2].content.find(verdict), std::string::npos) << entries[2].content;
  // summary.txt is the cleaned heading and verdict, then the title and the flattened table. In the
  // table the é of "café" is removed by cleaning.
  EXPECT_EQ(entries[2].content,
            sanitizeToASCII(buildSummaryHeading(Request(), Facts(), when) +
                            buildSummaryVerdict(ComputeVerdict(
                                basic, {}, network, {}, {}, Request(), Facts().not_checked))) +
                "Corvane Compatibility Tool Results\n-----------------------------------\n\n"
                "Summary Table (flattened):\nCheck / Description" +
                std::string(41, ' ') + " Status\n   caf <ok>" + std::string(38, ' ') +
                " [SKIPPED]\n");
  EXPECT_NE(entries[2].content.find("\nHost name: desk-01\n"), std::string::npos);
  EXPECT_NE(entries[3].content.find("network: boom\n"), std::string::npos) << entries[3].content;
  EXPECT_NE(entries[3].content.find(Facts().log_lines), std::string::npos) << entries[3].content;

  auto last = f.files.Get(WorkPath("logs/last-config.json"));
  // The selection is written with mode 0644.
  EXPECT_EQ(last.mode, 0644u);
  EXPECT_EQ(
      last.bytes, "{\n  \"config\": " + [] {
        std::string r = *json::MarshalIndent(Request());
        std::string out;
        for (char c : r) {
          out += c;
          if (c == '\n') out += "  ";
        }
        return out;
      }() + ",\n  \"updatedAt\": \"20261216031503\"\n}");
  // The bundle file is closed exactly once.
  EXPECT_EQ(f.files.closes_, 1);
}

// Each case fails one step. None of them sets saved_path, and none changes the previous
// last-config.json, including the case where writing that file is itself the step that fails.
TEST(WriteLogBundleTest, EveryFailureHasItsText) {
  const std::string zip = WorkPath("logs/diag_1.zip"), last = WorkPath("logs/last-config.json");
  struct Case {
    std::string name;
    std::function<void(FakeEnv&)> setup;
    std::string bundle_error;  // empty: the bundle was saved
    std::string saved_error;
    size_t entries;  // in the finished bundle; npos for no bundle
  } cases[] = {
      {"mkdir", [](FakeEnv& f) { f.files.Fail("mkdir", WorkPath("logs"), Error::New("denied")); },
       "create logs dir: denied", "", std::string::npos},
      {"create", [&](FakeEnv& f) { f.files.Fail("create", zip, Error::New("denied")); },
       "create zip: denied", "", std::string::npos},
      {"write", [&](FakeEnv& f) { f.files.FailAppendAfter(zip, 3, Error::New("disk full")); },
       "zip create results.json: disk full", "", 0},
      {"close", [&](FakeEnv& f) { f.files.Fail("close", zip, Error::New("I/O error")); },
       "close zip: I/O error", "", 4},
      // The bundle is saved; only the saved selection failed.
      {"last", [&](FakeEnv& f) { f.files.Fail("write", last, Error::New("read-only")); }, "",
       "write last-config.json: read-only", 4},
  };
  for (const auto& c : cases) {
    FakeEnv f;
    f.files.Put(last, "previous");
    c.setup(f);
    // No records, empty facts and a default time, so only the fault injection decides the outcome.
    BundleOutcome r = writeLogBundle(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, zip,
                                     Request(), {{"Check / Description", "Status"}}, {}, {});
    EXPECT_EQ(r.bundle.Message(), c.bundle_error) << c.name;
    EXPECT_EQ(r.saved.Message(), c.saved_error) << c.name;
    EXPECT_EQ(r.saved_path, "") << c.name;
    EXPECT_EQ(f.files.Get(last).bytes, "previous") << c.name;
    if (c.entries == std::string::npos) {
      EXPECT_FALSE(f.files.Has(zip)) << c.name;
      continue;
    }
    // The zip is closed once on every path where it was created, including after a failed write.
    EXPECT_EQ(f.files.closes_, 1) << c.name;
    if (c.entries > 0) {
      EXPECT_EQ(ReadZip(f.files.Get(zip).bytes).size(), c.entries) << c.name;
    }
  }
}

// Fails the bundle's n-th write for every n: the bundle is reported saved only when every write,
// the central directory's included, went through; the file is closed on every way out, and the
// saved selection stays untouched when the bundle failed.
TEST(WriteLogBundleTest, NoWriteFailureIsReportedAsSaved) {
  // Raises the failing append index n until the bundle succeeds. Every smaller n must report the
  // disk error and leave the previous selection in place.
  const std::string zip = WorkPath("logs/diag_1.zip"), last = WorkPath("logs/last-config.json");
  int n = 0;
  for (;; ++n) {
    // Guards against an endless loop if a failure is never surfaced.
    ASSERT_LT(n, 1000) << "the bundle never succeeded";
    FakeEnv f;
    f.files.Put(last, "previous");
    f.files.FailAppendAfter(zip, n, Error::New("no space left on device"));
    BundleOutcome r = writeLogBundle(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, zip,
                                     Request(), {{"Check / Description", "Status"}}, Facts(), {});
    EXPECT_EQ(f.files.closes_, 1) << n;
    // The first n at which nothing fails must give a full four-entry bundle and a saved selection.
    if (!r.bundle) {
      EXPECT_EQ(ReadZip(f.files.Get(zip).bytes).size(), 4u);
      EXPECT_EQ(r.saved_path, last);
      break;
    }
    EXPECT_NE(r.bundle.Message().find("no space left on device"), std::string::npos) << n;
    EXPECT_EQ(f.files.Get(last).bytes, "previous") << n;
  }
  // Four entries of a local header, data and a descriptor each, the directory and its end.
  EXPECT_GE(n, 14);
}

// A bundle file left from an earlier run is replaced, not appended to: ReadZip parses the result
// cleanly even though the old content was 100000 bytes.
TEST(WriteLogBundleTest, TheSecondRunInTheSameSecondReplacesTheBundle) {
  FakeEnv f;
  const std::string zip = WorkPath("logs/diag_1.zip");
  f.files.Put(zip, std::string(100000, 'j'));
  // The logs directory already exists, so creating it again must not fail the bundle.
  ASSERT_FALSE(f.files.CreateDirectories(WorkPath("logs")));
  ASSERT_FALSE(
      writeLogBundle(f.env, nullptr, nullptr, nullptr, nullptr, nullptr, zip, {}, {}, {}, {})
          .bundle);
  EXPECT_EQ(ReadZip(f.files.Get(zip).bytes).size(), 4u);
}

}  // namespace
}  // namespace cv::report
