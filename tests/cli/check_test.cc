/*
 * Exercises the check command's front end. The tests cover how SelectRequest turns CheckFlags into
 * a CheckRequest or refuses them, how saved selections are read through a fake file store, how
 * CheckExitStatus maps verdict words to exit codes, what exit status whole command lines get from
 * the root command, and how IsoLocalTime writes a local time. Flags builds the flag set from
 * name/value pairs, and Describe turns it back into command-line text for failure messages. Error
 * cases compare only the start of the message, so the wording after that prefix may change.
 */
#include "cli/check_cmd.h"

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/cvlog.h"
#include "cli/root.h"
#include "fakes/fake_env.h"
#include "fakes/fake_files.h"

namespace cv::cli {
namespace {

using checkrun::CheckRequest;

// The protocol list expected when a printer is given without --protocols, in the dialogue's order.
const std::vector<std::string> kAllProtocols = {"RAW Port 9100", "IPP Port 631", "SNMP"};

// A readable name for a case's flags in failure messages.
std::string Describe(const CheckFlags& f) {
  // Booleans come first, then the text flags, each in a fixed order, so the text does not depend
  // on how a case listed its pairs; for example, region "eu" and last give "--last --region 'eu'".
  std::vector<std::string> parts;
  if (f.basic) parts.push_back("--basic");
  if (f.network) parts.push_back("--network");
  if (f.all) parts.push_back("--all");
  if (f.printer_status) parts.push_back("--printer-status");
  if (f.last) parts.push_back("--last");
  // Only set values are added, and they are quoted so that whitespace such as " EU " stays
  // visible.
  auto text = [&](const char* name, const std::optional<std::string>& v) {
    if (v) parts.push_back(fmt::format("{} '{}'", name, *v));
  };
  text("--region", f.region);
  text("--ports", f.ports);
  text("--printer", f.printer);
  text("--protocols", f.protocols);
  text("--config", f.config);
  return fmt::format("{}", fmt::join(parts, " "));
}

// The value is ignored for the boolean names, an unknown name is dropped without notice, and a
// repeated name keeps its last value.
CheckFlags Flags(std::initializer_list<std::pair<std::string_view, std::string>> given) {
  CheckFlags f;
  for (const auto& [name, value] : given) {
    if (name == "basic") f.basic = true;
    if (name == "network") f.network = true;
    if (name == "all") f.all = true;
    if (name == "printer-status") f.printer_status = true;
    if (name == "last") f.last = true;
    if (name == "region") f.region = value;
    if (name == "ports") f.ports = value;
    if (name == "printer") f.printer = value;
    if (name == "protocols") f.protocols = value;
    if (name == "config") f.config = value;
  }
  return f;
}

TEST(CheckSelectTest, FlagsGiveTheRequest) {
  // Starts from a default CheckRequest and lets each case set only the fields it expects, so every
  // other field keeps its default.
  auto request = [](auto fill) {
    CheckRequest r;
    fill(r);
    return r;
  };
  struct Case {
    CheckFlags flags;
    CheckRequest want;
  };
  const Case cases[] = {
      {Flags({{"basic", ""}}), request([](CheckRequest& r) { r.ReadOSInfo = true; })},
      // The region as typed (letter case is the checks' business), trimmed.
      {Flags({{"network", ""}, {"region", " EU "}}), request([](CheckRequest& r) {
         r.CheckWebGateways = true;
         r.CheckCloudRegion = "EU";
       })},
      {Flags({{"region", "uk"}}), request([](CheckRequest& r) { r.CheckCloudRegion = "uk"; })},
      {Flags({{"ports", "[2001:db8::1]:9263, 9264"}}), request([](CheckRequest& r) {
         r.CheckPorts = true;
         // For the port check an IPv6 host keeps its brackets, while --printer at the case below
         // drops them.
         r.PortCheckHost = "[2001:db8::1]";
         r.PortCheckPorts = std::vector<int>{9263, 9264};
       })},
      {Flags({{"ports", "edge.example"}}), request([](CheckRequest& r) {
         r.CheckPorts = true;
         r.PortCheckHost = "edge.example";
       })},
      // A printer alone: its status and every protocol, as the dialogue's default answer.
      {Flags({{"printer", "[2001:db8::20]"}}), request([](CheckRequest& r) {
         // The brackets of an IPv6 literal are stripped for PrinterIP.
         r.PrinterIP = "2001:db8::20";
         r.Protocols = kAllProtocols;
       })},
      // The dialogue's order, each once, whatever the list's order and case.
      {Flags({{"printer", "printer.test"}, {"protocols", "snmp, IPP,snmp"}}),
       request([](CheckRequest& r) {
         r.PrinterIP = "printer.test";
         r.Protocols = std::vector<std::string>{"IPP Port 631", "SNMP"};
       })},
      {Flags({{"printer", "192.0.2.20"}, {"protocols", "9100"}}), request([](CheckRequest& r) {
         r.PrinterIP = "192.0.2.20";
         // A bare port number picks the protocol that uses it, here RAW on 9100.
         r.Protocols = std::vector<std::string>{"RAW Port 9100"};
       })},
      {Flags({{"printer", "192.0.2.20"}, {"printer-status", ""}}),
       request([](CheckRequest& r) { r.PrinterIP = "192.0.2.20"; })},
      {Flags({{"all", ""}}), request([](CheckRequest& r) {
         // --all turns on OS info and web gateways only; it adds neither a port check nor a
         // printer.
         r.ReadOSInfo = true;
         r.CheckWebGateways = true;
       })},
      {Flags({{"all", ""}, {"printer", "192.0.2.20"}, {"ports", "192.0.2.30:9263"}}),
       request([](CheckRequest& r) {
         r.ReadOSInfo = true;
         r.CheckWebGateways = true;
         r.CheckPorts = true;
         r.PortCheckHost = "192.0.2.30";
         r.PortCheckPorts = std::vector<int>{9263};
         r.PrinterIP = "192.0.2.20";
         r.Protocols = kAllProtocols;
       })},
  };
  // No case here reads a file, so an empty store is enough.
  fakes::FakeFiles files;
  for (const Case& c : cases) {
    Result<CheckRequest> got = SelectRequest(c.flags, files);
    // ASSERT returns from the test at the first case that fails, so later cases do not run until
    // it passes.
    ASSERT_FALSE(got.err) << Describe(c.flags) << ": " << got.err.Message();
    EXPECT_EQ(got.value, c.want) << Describe(c.flags);
  }
}

TEST(CheckSelectTest, RefusesWhatCannotRun) {
  struct Case {
    CheckFlags flags;
    std::string want;  // the start of the error
  };
  const Case cases[] = {
      {Flags({}), "nothing to check"},
      {Flags({{"printer-status", ""}}), "--printer-status needs --printer ADDRESS"},
      {Flags({{"protocols", "ipp"}}), "--protocols needs --printer ADDRESS"},
      {Flags({{"printer", "192.0.2.20"}, {"protocols", "ipp"}, {"printer-status", ""}}),
       "--printer-status checks the printer's status alone"},
      {Flags({{"printer", "192.0.2.20"}, {"protocols", "ipp,lpd"}}),
       "--protocols: \"lpd\" is not a protocol"},
      {Flags({{"printer", "192.0.2.20"}, {"protocols", " , "}}), "--protocols: name at least one"},
      {Flags({{"region", "mars"}}), "--region: \"mars\" is not a cloud region"},
      {Flags({{"region", " "}}), "--region needs a cloud region"},
      {Flags({{"ports", ""}}), "--ports needs a host"},
      {Flags({{"ports", "192.0.2.30:0"}}), "--ports: port 0 is out of range"},
      {Flags({{"printer", "192.168.1.300"}}), "--printer: \"192.168.1.300\" is neither"},
      {Flags({{"printer", ""}}), "--printer needs an address"},
      {Flags({{"config", "/site.json"}, {"last", ""}}), "--config and --last cannot be used"},
      {Flags({{"config", "/site.json"}, {"basic", ""}}), "--config gives the whole selection"},
      {Flags({{"last", ""}, {"region", "eu"}}), "--last gives the whole selection"},
  };
  fakes::FakeFiles files;
  for (const Case& c : cases) {
    Result<CheckRequest> got = SelectRequest(c.flags, files);
    ASSERT_TRUE(got.err) << Describe(c.flags);
    // rfind starting at position 0 can only match at the start, so a result of 0 means the message
    // begins with the expected text.
    EXPECT_EQ(got.err.Message().rfind(c.want, 0), 0u)
        << Describe(c.flags) << ": " << got.err.Message();
  }
}

TEST(CheckSelectTest, SavedSelections) {
  // The store is built with the work directory so that --last can find logs/last-config.json under
  // it.
  fakes::FakeFiles files(testing_env::kWorkDir);
  // The lower-case key "readosinfo" and the unknown key "Extra" are kept here on purpose: the
  // expected request below sets ReadOSInfo and has nothing for Extra.
  files.Put("/site.json",
            R"({"config": {"readosinfo": true, "CheckCloudRegion": "au", "CheckPorts": true,
                "PortCheckHost": "192.0.2.30", "PortCheckPorts": [9266], "Extra": 1}})");
  // Only the "config" object counts; "updatedAt" lives beside it and does not reach the request.
  files.Put(testing_env::WorkPath("logs/last-config.json"),
            R"({"config": {"PrinterIP": "192.0.2.20", "Protocols": ["SNMP"]},
                "updatedAt": "20261218010203"})");
  // This file decodes but fails the same region rule as --region, so the error wraps that message
  // with the file's path.
  files.Put("/mars.json", R"({"config": {"CheckCloudRegion": "mars"}})");
  // This JSON is cut off, so the error comes from decoding rather than from validation.
  files.Put("/broken.json", R"({"config": )");

  Result<CheckRequest> site = SelectRequest(Flags({{"config", "/site.json"}}), files);
  ASSERT_FALSE(site.err) << site.err.Message();
  CheckRequest want;
  want.ReadOSInfo = true;
  want.CheckCloudRegion = "au";
  want.CheckPorts = true;
  want.PortCheckHost = "192.0.2.30";
  want.PortCheckPorts = std::vector<int>{9266};
  EXPECT_EQ(site.value, want);

  // Only the two fields stored in the last-config file are checked here.
  Result<CheckRequest> last = SelectRequest(Flags({{"last", ""}}), files);
  ASSERT_FALSE(last.err) << last.err.Message();
  EXPECT_EQ(last.value.PrinterIP, "192.0.2.20");
  EXPECT_EQ(last.value.Protocols, std::vector<std::string>{"SNMP"});

  struct Refused {
    CheckFlags flags;
    std::string want;
  };
  const Refused refused[] = {
      {Flags({{"config", "/mars.json"}}),
       "the saved configuration \"/mars.json\" cannot be used as it is: \"mars\" is not a cloud "
       "region"},
      {Flags({{"config", "/broken.json"}}), "decode \"/broken.json\": "},
      {Flags({{"config", "/none.json"}}), "read \"/none.json\": "},
      {Flags({{"config", " "}}), "--config needs a file"},
  };
  for (const Refused& r : refused) {
    Result<CheckRequest> got = SelectRequest(r.flags, files);
    ASSERT_TRUE(got.err) << Describe(r.flags);
    EXPECT_EQ(got.err.Message().rfind(r.want, 0), 0u)
        << Describe(r.flags) << ": " << got.err.Message();
  }

  // A store with the same work directory but no file: --last is refused rather than giving an
  // empty request.
  fakes::FakeFiles empty(testing_env::kWorkDir);
  Result<CheckRequest> none = SelectRequest(Flags({{"last", ""}}), empty);
  ASSERT_TRUE(none.err);
  EXPECT_EQ(none.err.Message().rfind("--last: there is no saved configuration", 0), 0u)
      << none.err.Message();
}

// The four verdicts map to 0 through 3, and anything else maps to 4, including "" and the plain
// word "ready".
TEST(CheckExitStatusTest, VerdictWords) {
  EXPECT_EQ(CheckExitStatus(report::kVerdictReady), 0);
  EXPECT_EQ(CheckExitStatus(report::kVerdictWarnings), 1);
  EXPECT_EQ(CheckExitStatus(report::kVerdictNotReady), 2);
  EXPECT_EQ(CheckExitStatus(report::kVerdictIncomplete), 3);
  // Never a pass for what is not a verdict.
  EXPECT_EQ(CheckExitStatus(report::kVerdictSkipped), 4);
  EXPECT_EQ(CheckExitStatus(""), 4);
  EXPECT_EQ(CheckExitStatus("ready"), 4);
}

// The process's status for command lines that end before any check runs: check's errors are 4,
// its help 0, and the other commands keep 1 for an error.
TEST(CheckExitStatusTest, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    int want;
  };
  const Case cases[] = {
      {{"check", "--bogus"}, 4},
      {{"check", "--region"}, 4},
      {{"check", "extra", "--basic"}, 4},
      {{"check"}, 4},
      {{"check", "--region", "xx"}, 4},
      {{"--format", "xml", "check", "--basic"}, 4},
      {{"check", "--config", "/nonexistent/site.json"}, 4},
      {{"check", "--region", "eu", "--no-bundle", "--bundle-dir", "/nonexistent"}, 4},
      {{"check", "--help"}, 0},
      {{"help", "check"}, 0},
      {{"basic", "--bogus"}, 1},
      {{"network", "ports"}, 1},
      {{"version"}, 0},
  };
  // Each case builds a fresh root with its own Config and ExitStatus, so no parsed state carries
  // over to the next case.
  for (const Case& c : cases) {
    config::Config cfg;
    config::ExitStatus status;
    auto root = createRootCmd(&cfg, &status);
    std::ostringstream out, err;
    root->SetOutput(&out, &err);
    root->SetContext(config::WithConfig(Background(), &cfg));
    Error e = root->Execute(c.args);
    // Puts the process-wide cvlog output and level back, so a run that changed them does not
    // affect later cases.
    cvlog::SetOutput(cvlog::StandardOutput());
    cvlog::SetLevel(cvlog::Level::kSupport);
    // ExitStatusOf combines the status recorded during the run with the returned error, because
    // the error alone does not give check's 4.
    EXPECT_EQ(config::ExitStatusOf(status, e), c.want)
        << fmt::format("{}", fmt::join(c.args, " ")) << "\n"
        << err.str();
    // When check refuses a command line, nothing goes to standard output; messages go to err only.
    if (c.want == 4) {
      EXPECT_TRUE(out.str().empty()) << out.str();
    }
  }
}

TEST(CheckDocumentTest, TimeWithItsOffset) {
  platform::LocalTime t;
  t.year = 2026, t.month = 12, t.day = 18, t.hour = 2, t.minute = 5, t.second = 9;
  // An offset of -12600 seconds is 3 h 30 min west, written as "-03:30"; 3600 below becomes
  // "+01:00".
  t.utc_offset_seconds = -(3 * 3600 + 30 * 60);
  EXPECT_EQ(IsoLocalTime(t), "2026-12-18T02:05:09-03:30");
  t.utc_offset_seconds = 3600;
  EXPECT_EQ(IsoLocalTime(t), "2026-12-18T02:05:09+01:00");
}

}  // namespace
}  // namespace cv::cli
