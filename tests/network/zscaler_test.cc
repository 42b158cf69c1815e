/*
 * Tests a prober that reports the state of a web gateway client from two sources: its command-line
 * tool, and the per-user proxy auto-configuration URL in the Windows registry. Fakes replace the
 * process runner, the system with its registry, and the tool locator, so each test sets the tool
 * output, the exit code, the registry values and which paths exist. statusViaCLI locates the tool,
 * runs it and turns its JSON status set into one finding per service, or into a single failure
 * finding. statusViaPACFile reads AutoConfigURL and classifies its host. Status runs both, tool
 * first, and logs their errors instead of returning them.
 */
#include "network/zscaler.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fakes/fake_process.h"
#include "fakes/fake_system.h"
#include "fakes/log_capture.h"

namespace cv::zscaler {
namespace {

using gateway::Findings;
using gateway::WebGatewayStatus;
using ::testing::ElementsAre;

// This is the per-user registry key the PAC check opens; the tests require that it is the only key
// opened.
constexpr const char* kSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Each file probe and each search-path lookup is recorded in asked, in call order, so the search
// order can be checked.
class FakeLocator : public ToolLocator {
 public:
  std::set<std::string> files;
  std::string on_path;  // what LookPath finds; empty: nothing
  std::vector<std::string> asked;
  bool IsFile(const std::string& path) override {
    asked.push_back(path);
    return files.count(path) > 0;
  }
  Result<std::string> LookPath(std::string_view name) override {
    asked.push_back("PATH:" + std::string(name));
    // An empty on_path gives a not-found error, which the prober reports as CLI_NOT_FOUND.
    if (on_path.empty()) return {"", Error::New("not found", ErrorKind::kNotFound)};
    return {on_path, Error()};
  }
};

// A nonzero code adds an "exit status N" error to the output. Code 0 gives no error.
Result<platform::ProcessOutput> Exit(std::string out, int code) {
  Error err = code == 0 ? Error() : Error::New(fmt::format("exit status {}", code));
  return {platform::ProcessOutput{std::move(out), "", code}, err};
}

class ZscalerTest : public ::testing::Test {
 protected:
  // By default the tool is found on the search path and the settings key exists but is empty, so
  // each test changes only what it examines.
  ZscalerTest() {
    locator.on_path = "/opt/bin/ZSACli.exe";
    sys.user_registry[kSettings] = {};
  }
  // The output and code are captured by value, so a later call can replace the answer.
  void Answer(std::string out, int code = 0) {
    runner.answer = [out, code](const Context&, const platform::ProcessOptions&) {
      return Exit(out, code);
    };
  }
  // CLI and PAC call each half directly rather than through Status, so the error comes back to the
  // test instead of being logged.
  Result<Findings> CLI() { return prober.statusViaCLI(Background()); }
  Result<Findings> PAC() { return prober.statusViaPACFile(Background()); }

  fakes::ScopedLogCapture log;  // whole lines without their source annotation
  fakes::FakeProcessRunner runner;
  fakes::FakeSystem sys;
  FakeLocator locator;
  // Declared after the fakes it is given, so they are constructed before it.
  ZscalerProber prober{runner, sys, locator};
};

// Four fixed install paths are tried in order, then the search path. When all of them fail, the
// error says both places were checked.
TEST_F(ZscalerTest, LooksInTheInstallPathsInOrderThenTheSearchPath) {
  locator.on_path.clear();
  Result<std::string> none = prober.getZscalerCliPath();
  EXPECT_EQ(none.err.Message(),
            "zscaler CLI (ZSACli.exe) not found: checked known install paths and system PATH");
  EXPECT_THAT(locator.asked,
              ElementsAre("C:\\Program Files\\Zscaler\\ZSACli\\ZSACli.exe",
                          "C:\\Program Files (x86)\\Zscaler\\ZSACli\\ZSACli.exe",
                          "C:\\Program Files\\Zscaler\\ZSATunnel\\ZSACli.exe",
                          "C:\\Program Files\\Zscaler\\ZSTunnel\\ZSACli.exe", "PATH:ZSACli.exe"));

  // Both the second and the fourth paths exist; the second is returned because it is checked
  // first.
  locator.files = {"C:\\Program Files\\Zscaler\\ZSTunnel\\ZSACli.exe",
                   "C:\\Program Files (x86)\\Zscaler\\ZSACli\\ZSACli.exe"};
  EXPECT_EQ(prober.getZscalerCliPath().value,
            "C:\\Program Files (x86)\\Zscaler\\ZSACli\\ZSACli.exe");
  locator.files.clear();
  locator.on_path = "/opt/bin/ZSACli.exe";
  EXPECT_EQ(prober.getZscalerCliPath().value, "/opt/bin/ZSACli.exe");
}

// A missing tool still yields one finding, with status NONE, together with a wrapped error. The
// runner is never called.
TEST_F(ZscalerTest, MissingToolIsAnOrdinaryFinding) {
  locator.on_path.clear();
  Result<Findings> got = CLI();
  EXPECT_THAT(got.value, ElementsAre(WebGatewayStatus{"zscaler_cli", "CLI_NOT_FOUND", "NONE",
                                                      "Zscaler CLI not found"}));
  EXPECT_EQ(got.err.Message(),
            "zscaler cli failed: zscaler CLI (ZSACli.exe) not found: checked known install paths "
            "and system PATH");
  EXPECT_TRUE(runner.Calls().empty());
}

// The tool runs with the arguments status -s all and stderr merged into its output. The command
// line is logged at SUPPORT level.
TEST_F(ZscalerTest, RunsTheToolWithItsArgumentsAndMergedOutput) {
  Answer(R"({"ZIA": {"state": "ON"}})");
  CLI();
  ASSERT_EQ(runner.Calls().size(), 1u);
  const platform::ProcessOptions call = runner.Calls()[0];
  EXPECT_EQ(call.program, "/opt/bin/ZSACli.exe");
  EXPECT_THAT(call.args, ElementsAre("status", "-s", "all"));
  EXPECT_TRUE(call.merge_stderr);
  EXPECT_THAT(log.Lines(), ::testing::Contains("SUPPORT: Running command: /opt/bin/ZSACli.exe "
                                               "status -s all"));
}

// Field names match without regard to case. Values are trimmed and upper-cased into RawStatus, and
// unknown fields are ignored. Findings come out sorted by service name. ZIA's raw value comes from
// its tunnel state, while ZPA's tunnel state NONE leaves it at OFF. A null service gives an empty
// raw value and UNKNOWN.
TEST_F(ZscalerTest, OneFindingPerServiceSortedByName) {
  Answer(R"({
    "ZPA": {"state": "off", "tunnel_state": "NONE"},
    "ZIA": {"State": " on ", "Tunnel_State": "tunnel_forwarding", "extra": [1, {"x": 2}]},
    "ZDX": {"STATE": "Degraded"},
    "Alpha": null
  })");
  Result<Findings> got = CLI();
  EXPECT_FALSE(got.err) << got.err.Message();
  EXPECT_THAT(
      got.value,
      ElementsAre(
          WebGatewayStatus{"Alpha", "", "UNKNOWN", "Zscaler service Alpha reported "},
          WebGatewayStatus{"ZDX", "DEGRADED", "UNKNOWN", "Zscaler service ZDX reported DEGRADED"},
          WebGatewayStatus{"ZIA", "TUNNEL_FORWARDING", "ACTIVE",
                           "Zscaler service ZIA reported TUNNEL_FORWARDING"},
          WebGatewayStatus{"ZPA", "OFF", "INACTIVE", "Zscaler service ZPA reported OFF"}));
}

// Each tool answer that is not a usable status set, and the finding it gives.
TEST_F(ZscalerTest, FailureEntries) {
  // Every failure gives one zscaler_cli finding with status ACTIVE. The policy text gives
  // CLI_DISABLED_BY_POLICY with exit 1, but in lower case with exit 0 it is read as JSON and
  // fails. A nonzero exit puts the trimmed output in parentheses, or nothing when the output is
  // empty. An empty object or null is an empty status set. Type mismatches name the JSON type that
  // was found. Trailing text is invalid. Deep but balanced nesting still reports the top-level
  // type.
  struct Case {
    std::string out;
    int code;
    std::string raw;
    std::string status;
    std::string error;  // a fragment of the accompanying error
  } cases[] = {
      {"  ERROR: CLI is Disabled from the Policy\n", 1, "CLI_DISABLED_BY_POLICY", "ACTIVE",
       "zscaler cli failed: exit status 1 (ERROR: CLI is Disabled from the Policy)"},
      {"cli is disabled from the policy", 0, "CLI_RES_FAILED_TO_PARSE", "ACTIVE", "invalid JSON"},
      {"segmentation fault", 139, "CLI_FAILED_TO_EXECUTE", "ACTIVE",
       "zscaler cli failed: exit status 139 (segmentation fault)"},
      {"", 2, "CLI_FAILED_TO_EXECUTE", "ACTIVE", "zscaler cli failed: exit status 2"},
      {"{}", 0, "CLI_EMPTY_STATUS_SET", "ACTIVE", "zscaler cli failed: empty status set ({})"},
      {" null ", 0, "CLI_EMPTY_STATUS_SET", "ACTIVE", "empty status set (null)"},
      {"Service ZIA: ON", 0, "CLI_RES_FAILED_TO_PARSE", "ACTIVE", "invalid JSON"},
      {R"({"ZIA": {"state": 1}})", 0, "CLI_RES_FAILED_TO_PARSE", "ACTIVE", "number"},
      {R"({"ZIA": {"tunnel_state": {"a": "b"}}})", 0, "CLI_RES_FAILED_TO_PARSE", "ACTIVE",
       "object"},
      {R"({"ZIA": "ON"})", 0, "CLI_RES_FAILED_TO_PARSE", "ACTIVE", "string"},
      {R"(["ZIA"])", 0, "CLI_RES_FAILED_TO_PARSE", "ACTIVE", "array"},
      {R"({"ZIA": {"state": "ON"}} trailing)", 0, "CLI_RES_FAILED_TO_PARSE", "ACTIVE",
       "invalid JSON"},
      {std::string(100000, '[') + std::string(100000, ']'), 0, "CLI_RES_FAILED_TO_PARSE", "ACTIVE",
       "array"},
      {std::string(100000, '['), 0, "CLI_RES_FAILED_TO_PARSE", "ACTIVE", "invalid JSON"},
  };
  for (const Case& c : cases) {
    // Only the first 60 characters label a case, which keeps the long bracket inputs out of the
    // trace.
    SCOPED_TRACE(c.out.substr(0, 60));
    Answer(c.out, c.code);
    Result<Findings> got = CLI();
    ASSERT_EQ(got.value.size(), 1u);
    EXPECT_EQ(got.value[0].Name, "zscaler_cli");
    EXPECT_EQ(got.value[0].RawStatus, c.raw);
    EXPECT_EQ(got.value[0].Status, c.status);
    // The description is looked up in the shared failure table, so the test does not fix its
    // wording.
    EXPECT_EQ(got.value[0].Description, gateway::CLIFailures().at(c.raw).Description);
    EXPECT_THAT(got.err.Message(), ::testing::HasSubstr(c.error));
  }
}

TEST_F(ZscalerTest, ToolKilledByTheContextIsAFailureToExecute) {
  // The fake returns partial output along with the context's error, as a cancelled run would.
  runner.answer = [](const Context& ctx, const platform::ProcessOptions&) {
    return Result<platform::ProcessOutput>{{"partial", "", -1}, ctx.Err()};
  };
  auto [ctx, cancel] = WithCancel(Background());
  // The context is cancelled before the call, so ctx.Err() is already set when the fake runs.
  cancel();
  Result<Findings> got = prober.statusViaCLI(ctx);
  ASSERT_EQ(got.value.size(), 1u);
  EXPECT_EQ(got.value[0].RawStatus, "CLI_FAILED_TO_EXECUTE");
  // The finding is a failure to execute, and the returned error keeps the canceled kind.
  EXPECT_TRUE(got.err.Is(ErrorKind::kCanceled));
}

// An invalid byte in a key or a value is replaced, not rejected, so the service can still be
// looked up under its replaced name.
TEST(DecodeStatusSet, InvalidUTF8IsReadAsReplacementCharacters) {
  Result<std::map<std::string, zscalerService>> got =
      decodeStatusSet("{\"Z\xff\": {\"state\": \"O\xc3\"}}");
  ASSERT_FALSE(got.err) << got.err.Message();
  ASSERT_EQ(got.value.count("Z\xef\xbf\xbd"), 1u);
  EXPECT_EQ(got.value["Z\xef\xbf\xbd"].State, "O\xef\xbf\xbd");
}

// Within one service the later of two case variants of state wins. A repeated service key also
// wins over the earlier one.
TEST(DecodeStatusSet, LaterKeysOfTheSameFieldWin) {
  Result<std::map<std::string, zscalerService>> got =
      decodeStatusSet(R"({"A": {"state": "ON", "STATE": "OFF"}, "A": {"state": "X"}})");
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.value["A"].State, "X");
}

// An absent or empty AutoConfigURL gives NONE. A host ending in a known PAC suffix gives ACTIVE
// with the URL as raw status, matched without regard to case and after any userinfo. An explicit
// port, or a host that only contains the domain, gives NONE. A value with no host, or one that
// cannot be parsed, gives PAC_PARSE_FAILED and an error ending in "(value)".
TEST_F(ZscalerTest, AutoConfigurationFindings) {
  struct Case {
    std::optional<std::string> value;  // none: the value does not exist
    std::string raw;
    std::string status;
    std::string description;
  } cases[] = {
      {std::nullopt, "NONE", "NONE", ""},
      {"", "NONE", "NONE", ""},
      {"http://pac.zscalertwo.net/abc/proxy.pac", "http://pac.zscalertwo.net/abc/proxy.pac",
       "ACTIVE", ""},
      {"HTTPS://User@PAC.ZSCLOUD.NET/x.pac", "HTTPS://User@PAC.ZSCLOUD.NET/x.pac", "ACTIVE", ""},
      {"http://pac.zscalertwo.net:80/proxy.pac", "http://pac.zscalertwo.net:80/proxy.pac", "NONE",
       ""},
      {"http://zscaler.net.example.com/p.pac", "http://zscaler.net.example.com/p.pac", "NONE", ""},
      {"http://wpad.corp.example/wpad.dat", "http://wpad.corp.example/wpad.dat", "NONE", ""},
      {"proxy.pac", "PAC_PARSE_FAILED", "UNKNOWN", "Zscaler PAC parse failed"},
      {"http://pac.zscaler.net:x/p.pac", "PAC_PARSE_FAILED", "UNKNOWN", "Zscaler PAC parse failed"},
      {"http://bad\x01host/", "PAC_PARSE_FAILED", "UNKNOWN", "Zscaler PAC parse failed"},
      {"://pac.zscaler.net/", "PAC_PARSE_FAILED", "UNKNOWN", "Zscaler PAC parse failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(no value)"));
    // The key is cleared for each case, so an absent value is really missing.
    sys.user_registry[kSettings].clear();
    if (c.value) sys.user_registry[kSettings]["AutoConfigURL"] = {*c.value, Error()};
    Result<Findings> got = PAC();
    EXPECT_THAT(got.value,
                ElementsAre(WebGatewayStatus{"zscaler_pac_url", c.raw, c.status, c.description}));
    if (c.raw == "PAC_PARSE_FAILED") {
      EXPECT_THAT(got.err.Message(), ::testing::StartsWith("zscaler pac failed: "));
      EXPECT_THAT(got.err.Message(), ::testing::EndsWith("(" + *c.value + ")"));
    } else {
      EXPECT_FALSE(got.err) << got.err.Message();
    }
    // Every key the check opens must be closed again, on success and on parse failure alike.
    EXPECT_EQ(sys.OpenKeys(), 0);
  }
  EXPECT_THAT(sys.opened_user_keys, ::testing::Each(std::string(kSettings)));
}

// A failed read of the value is wrapped as a pac failure, and the opened key is still closed.
TEST_F(ZscalerTest, RegistryFailures) {
  sys.user_registry[kSettings]["AutoConfigURL"] = {"", Error::New("Access is denied.")};
  Result<Findings> read = PAC();
  EXPECT_THAT(read.value,
              ElementsAre(WebGatewayStatus{"zscaler_pac_url", "PAC_READ_AUTO_CONFIG_URL_FAILED",
                                           "UNKNOWN", "Zscaler PAC read AutoConfigURL failed"}));
  EXPECT_EQ(read.err.Message(), "zscaler pac failed: Access is denied.");
  EXPECT_EQ(sys.OpenKeys(), 0);

  // With no key at all the open fails, and the error keeps its not-found kind.
  sys.user_registry.clear();
  Result<Findings> open = PAC();
  EXPECT_THAT(open.value,
              ElementsAre(WebGatewayStatus{"zscaler_pac_url", "PAC_OPEN_REGISTRY_FAILED", "UNKNOWN",
                                           "Zscaler PAC open registry failed"}));
  EXPECT_TRUE(open.err.Is(ErrorKind::kNotFound));
}

// Status returns no error even when both parts fail. Each part's error is logged at DEV level,
// tool first, and the findings keep that same order.
TEST_F(ZscalerTest, StatusPutsTheToolFirstAndLogsBothErrors) {
  locator.on_path.clear();
  sys.user_registry[kSettings]["AutoConfigURL"] = {"pac", Error()};
  Result<Findings> got = prober.Status(Background());
  EXPECT_FALSE(got.err);
  ASSERT_EQ(got.value.size(), 2u);
  EXPECT_EQ(got.value[0].RawStatus, "CLI_NOT_FOUND");
  EXPECT_EQ(got.value[1].RawStatus, "PAC_PARSE_FAILED");
  std::vector<std::string> dev;
  for (const std::string& l : log.Lines()) {
    if (l.starts_with("DEV: ")) dev.push_back(l);
  }
  ASSERT_EQ(dev.size(), 2u);
  EXPECT_THAT(dev[0], ::testing::StartsWith("DEV: zscaler CLI error: zscaler cli failed: "));
  EXPECT_THAT(dev[1], ::testing::StartsWith("DEV: zscaler PAC error: zscaler pac failed: "));
}

// Without Zscaler and without a registry: the tool is not found and the setting is not set.
TEST(ZscalerRealSystem, NothingInstalledGivesNotFoundAndNone) {
  // Only the locator is faked; the real runner and system are used. Because nothing is found, no
  // process is started.
  class Nothing : public ToolLocator {
    bool IsFile(const std::string&) override { return false; }
    Result<std::string> LookPath(std::string_view) override {
      return {"", Error::New("not found", ErrorKind::kNotFound)};
    }
  } nothing;
  ZscalerProber prober(platform::DefaultProcessRunner(), platform::DefaultSystem(), nothing);
  Result<Findings> got = prober.Status(Background());
  EXPECT_THAT(got.value, ElementsAre(WebGatewayStatus{"zscaler_cli", "CLI_NOT_FOUND", "NONE",
                                                      "Zscaler CLI not found"},
                                     WebGatewayStatus{"zscaler_pac_url", "NONE", "NONE", ""}));
}

// Status mapping is case-sensitive: only upper-case ON and TUNNEL_FORWARDING are ACTIVE, OFF is
// INACTIVE, and anything else, including empty, is UNKNOWN. Every PAC suffix starts with a dot, so
// a host needs a label before it, and a host with a port never matches.
TEST(ZscalerHelpers, MapStatusAndPACHosts) {
  EXPECT_EQ(mapZscalerStatus("ON"), "ACTIVE");
  EXPECT_EQ(mapZscalerStatus("TUNNEL_FORWARDING"), "ACTIVE");
  EXPECT_EQ(mapZscalerStatus("OFF"), "INACTIVE");
  EXPECT_EQ(mapZscalerStatus("on"), "UNKNOWN");
  EXPECT_EQ(mapZscalerStatus(""), "UNKNOWN");
  for (std::string_view s : kPACHostSuffixes) {
    EXPECT_TRUE(s.starts_with('.'));
    EXPECT_TRUE(isZscalerPACHost("pac" + std::string(s)));
  }
  EXPECT_FALSE(isZscalerPACHost("zscaler.net"));  // the bare domain has no leading dot
  EXPECT_FALSE(isZscalerPACHost("pac.zscaler.net:443"));
}

// urlHost returns host and port as written, after any userinfo. An empty host, as in a file URL or
// a bare Windows path, is not an error, but an unclosed bracket is.
TEST(ZscalerHelpers, URLHostAsWritten) {
  EXPECT_EQ(urlHost("http://a.b:8080/x").value, "a.b:8080");
  EXPECT_EQ(urlHost("http://[::1]:80/x").value, "[::1]:80");
  EXPECT_EQ(urlHost("//host.example/p").value, "host.example");
  EXPECT_EQ(urlHost("file:///C:/proxy.pac").value, "");
  EXPECT_EQ(urlHost("C:\\proxy.pac").value, "");
  EXPECT_TRUE(urlHost("http://[::1/x").err);
  // As written: no brackets added, no escapes undone.
  EXPECT_EQ(urlHost("http://a:b:80/p").value, "a:b:80");
  EXPECT_EQ(urlHost("http://u@[fe80::1%25eth0]:80/").value, "[fe80::1%25eth0]:80");
}

}  // namespace
}  // namespace cv::zscaler
