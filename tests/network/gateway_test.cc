/*
 * Tests the step that asks a list of web gateway probers for findings, joins their rows in prober
 * order and reports failures. It also covers the printers built on that step and the failStatus
 * helper. FakeProber returns a fixed Result and counts its calls, so each case can script success,
 * failure or an empty answer per prober and check whether probers ran at all. The printing tests
 * pin the exact JSON and text output, including the null printed when every prober fails.
 * failStatus is checked against the CLI and PAC failure tables it takes rows from.
 */
#include "network/gateway.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <sstream>

namespace cv::gatewaycmd {
namespace {

using gateway::Findings;
using gateway::WebGatewayStatus;

// Status ignores the context and returns the answer given at construction on every call.
class FakeProber : public gateway::WebGatewayStatusProber {
 public:
  FakeProber(std::string name, Result<Findings> answer)
      : name_(std::move(name)), answer_(std::move(answer)) {}
  std::string Name() const override { return name_; }
  Result<Findings> Status(const Context&) override {
    ++calls;
    return answer_;
  }
  // Count of Status calls. The cancelled-context test reads it to show that no prober ran.
  int calls = 0;

 private:
  std::string name_;
  Result<Findings> answer_;
};

// One distinct row for each of the two probers, so the order of the joined output is visible.
const WebGatewayStatus kZ{"zscaler_cli", "CLI_NOT_FOUND", "NONE", "Zscaler CLI not found"};
const WebGatewayStatus kF{"fortinet_oui", "NONE", "NONE", ""};

TEST(ProbeWebGatewayStatus, JoinsFindingsAndErrors) {
  // want is nullopt only when every prober failed. An empty Findings means all probers ran and
  // found nothing.
  struct Case {
    const char* name;
    Result<Findings> z, f;
    std::optional<Findings> want;
    std::string err;
  } cases[] = {
      {"both report", {{kZ}, Error()}, {{kF}, Error()}, Findings{kZ, kF}, ""},
      {"one fails",
       {{kZ}, Error()},
       {{}, Error::New("boom")},
       Findings{kZ},
       "1 prober(s) failed: Fortinet: boom"},
      {"all fail",
       {{}, Error::New("a")},
       {{}, Error::New("b")},
       std::nullopt,
       "failed to retrieve web gateway status from all probers: Zscaler: a\nFortinet: b"},
      {"nothing found", {{}, Error()}, {{}, Error()}, Findings{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProber z("Zscaler", c.z), f("Fortinet", c.f);
    std::array<gateway::WebGatewayStatusProber*, 2> probers = {&z, &f};
    // Findings are appended in array order, so {&z, &f} gives kZ then kF. A partial failure still
    // returns the rows that arrived, with an "N prober(s) failed: Name: msg" error. A total
    // failure joins each "Name: msg" with newlines.
    Result<std::optional<Findings>> got = ProbeWebGatewayStatus(Background(), probers);
    EXPECT_EQ(got.value, c.want);
    EXPECT_EQ(got.err.Message(), c.err);
  }
}

TEST(ProbeWebGatewayStatus, EndedContextSkipsEveryProber) {
  FakeProber z("Zscaler", {{kZ}, Error()}), f("Fortinet", {{kF}, Error()});
  std::array<gateway::WebGatewayStatusProber*, 2> probers = {&z, &f};
  auto [ctx, cancel] = WithCancel(Background());
  // Cancelling before the call means the context has already ended when probing starts.
  cancel();
  Result<std::optional<Findings>> got = ProbeWebGatewayStatus(ctx, probers);
  EXPECT_EQ(got.value, std::nullopt);
  EXPECT_EQ(got.err.Message(),
            "failed to retrieve web gateway status from all probers: Zscaler: context canceled\n"
            "Fortinet: context canceled");
  // Each skipped prober is recorded as "context canceled", and the joined error keeps the
  // kCanceled kind.
  EXPECT_TRUE(got.err.Is(ErrorKind::kCanceled));
  EXPECT_EQ(z.calls + f.calls, 0);
}

TEST(PrintWebGatewayStatus, JsonArrayOrNull) {
  FakeProber z("Zscaler", {{kZ}, Error()}), f("Fortinet", {{kF}, Error()});
  std::array<gateway::WebGatewayStatusProber*, 2> probers = {&z, &f};
  std::ostringstream out;
  // JSON is pretty-printed with a two-space indent, keyed by the WebGatewayStatus field names, and
  // ends with a newline. The returned Error is empty on success.
  EXPECT_FALSE(PrintWebGatewayStatus(Background(), out, "json", probers));
  EXPECT_EQ(out.str(), R"([
  {
    "Name": "zscaler_cli",
    "RawStatus": "CLI_NOT_FOUND",
    "Status": "NONE",
    "Description": "Zscaler CLI not found"
  },
  {
    "Name": "fortinet_oui",
    "RawStatus": "NONE",
    "Status": "NONE",
    "Description": ""
  }
]
)");

  FakeProber bad("Zscaler", {{}, Error::New("a")});
  std::array<gateway::WebGatewayStatusProber*, 1> one = {&bad};
  std::ostringstream nul;
  // When every prober fails, the value is nullopt and prints as "null". The error is still
  // returned.
  Error err = PrintWebGatewayStatus(Background(), nul, "json", one);
  EXPECT_EQ(nul.str(), "null\n");
  EXPECT_EQ(err.Message(), "failed to retrieve web gateway status from all probers: Zscaler: a");
}

TEST(PrintWebGatewayStatus, TextIsAFieldByFieldDump) {
  FakeProber f("Fortinet", {{kF}, Error()});
  std::array<gateway::WebGatewayStatusProber*, 1> probers = {&f};
  std::ostringstream out;
  // The "text" format dumps each row field by field, with type names and aligned field labels.
  EXPECT_FALSE(PrintWebGatewayStatus(Background(), out, "text", probers));
  EXPECT_EQ(out.str(),
            "[]gateway.WebGatewayStatus{\n"
            "    gateway.WebGatewayStatus{\n"
            "        Name:        \"fortinet_oui\",\n"
            "        RawStatus:   \"NONE\",\n"
            "        Status:      \"NONE\",\n"
            "        Description: \"\",\n"
            "    },\n"
            "}\n");
}

// failStatus copies the table row for the code and sets Name from its first argument. It wraps the
// error as "<prefix>: <message>", adding " (<extra>)" when the extra text is non-empty. The error
// kind survives the wrapping.
TEST(FailStatus, RowOfTheCodeAndTheErrorWithOrWithoutExtraText) {
  Result<Findings> plain =
      gateway::failStatus("zscaler_pac_url", gateway::PACFailures(), "PAC_OPEN_REGISTRY_FAILED",
                          Error::New("denied", ErrorKind::kNotFound), "", "zscaler pac failed");
  EXPECT_THAT(plain.value, ::testing::ElementsAre(
                               WebGatewayStatus{"zscaler_pac_url", "PAC_OPEN_REGISTRY_FAILED",
                                                "UNKNOWN", "Zscaler PAC open registry failed"}));
  EXPECT_EQ(plain.err.Message(), "zscaler pac failed: denied");
  EXPECT_TRUE(plain.err.Is(ErrorKind::kNotFound));

  Result<Findings> extra =
      gateway::failStatus("zscaler_cli", gateway::CLIFailures(), "CLI_DISABLED_BY_POLICY",
                          Error::New("exit status 1"), "no access", "zscaler cli failed");
  // CLI_DISABLED_BY_POLICY maps to ACTIVE in the CLI table, so a failure row can still report the
  // gateway as active.
  EXPECT_EQ(extra.value.at(0).Status, "ACTIVE");
  EXPECT_EQ(extra.err.Message(), "zscaler cli failed: exit status 1 (no access)");

  EXPECT_EQ(gateway::CLIFailures().size(), 5u);
  EXPECT_EQ(gateway::PACFailures().size(), 3u);
  for (const auto* table : {&gateway::CLIFailures(), &gateway::PACFailures()}) {
    // Each table is keyed by its rows' RawStatus, so a code and the RawStatus it looks up are the
    // same text.
    for (const auto& [code, row] : *table) EXPECT_EQ(code, row.RawStatus);
  }
}

}  // namespace
}  // namespace cv::gatewaycmd
