/*
 * Tests the decoding of the saved last-config JSON and its loading from the working directory.
 * DecodeLastConfig matches member names without regard to case and skips unknown ones. It loads
 * null or missing parts as an empty request, and refuses wrong types, non-integer ports, bad UTF-8
 * and nesting beyond kMaxDepth. LoadLastSavedConfig reads logs/last-config.json under the working
 * directory through FakeFiles, and each error names the step that failed followed by the cause.
 */
#include "report/savedconfig.h"

#include <gtest/gtest.h>

#include "fakes/fake_env.h"
#include "fakes/fake_files.h"

namespace cv::report {
namespace {

TEST(DecodeLastConfigTest, MembersMatchWithoutCaseAndUnknownOnesAreIgnored) {
  // "RunSSLChecks": null is accepted and leaves that member at its default, and the nested "Extra"
  // object is skipped whole.
  auto r = DecodeLastConfig(R"({
    "CONFIG": {"readosinfo": true, "checkCLOUDregion": "eu", "PortCheckPorts": [9263, 0],
               "protocols": ["SNMP"], "Extra": {"deep": [1, 2]}, "RunSSLChecks": null},
    "updatedat": "20261216031502", "other": 5})");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_TRUE(r.value.Config.ReadOSInfo);
  EXPECT_EQ(r.value.Config.CheckCloudRegion, "eu");
  // Port 0 decodes as given, so decoding does no range check on ports.
  EXPECT_EQ(r.value.Config.PortCheckPorts, (std::vector<int>{9263, 0}));
  EXPECT_EQ(r.value.Config.Protocols, (std::vector<std::string>{"SNMP"}));
  EXPECT_EQ(r.value.UpdatedAt, "20261216031502");
  // A member absent from the JSON keeps the default of a fresh CheckRequest.
  EXPECT_FALSE(r.value.Config.CheckPorts);
}

TEST(DecodeLastConfigTest, WhatIsRefusedAndWhatLoadsEmpty) {
  // Accepted: the whole record or its members may be missing or null.
  for (const char* ok : {"null", "{}", R"({"config": null})", R"({"config": {}})",
                         R"({"config": {"Protocols": null, "PortCheckPorts": null}})"}) {
    auto r = DecodeLastConfig(ok);
    EXPECT_FALSE(r.err) << ok << ": " << r.err.Message();
    // Every accepted empty form must equal a default-constructed request, not merely decode
    // without error.
    EXPECT_EQ(r.value.Config, checkrun::CheckRequest{}) << ok;
  }
  // The object adds one level to these kMaxDepth - 2 arrays, so the nesting stays just under the
  // limit. The kMaxDepth + 5 case below goes past it.
  std::string deep_ok(kMaxDepth - 2, '[');
  deep_ok += std::string(kMaxDepth - 2, ']');
  EXPECT_FALSE(DecodeLastConfig(R"({"x": )" + deep_ok + "}").err);

  // 100000 unclosed brackets must be refused rather than exhaust the stack or run on.
  std::string deep(100000, '[');
  std::string refused[] = {
      "",
      "{",
      "[]",
      "42",
      R"({"config": []})",
      R"({"config": {"ReadOSInfo": 1}})",
      R"({"config": {"CheckCloudRegion": 5}})",
      R"({"config": {"PortCheckPorts": [9263.5]}})",
      R"({"config": {"PortCheckPorts": [1e3]}})",
      R"({"config": {"PortCheckPorts": [99999999999]}})",
      R"({"config": {"PortCheckPorts": "9263"}})",
      R"({"config": {"Protocols": [1]}})",
      R"({"updatedAt": 20261216})",
      "{\"config\": {\"PrinterIP\": \"\xff\"}}",
      R"({"x": )" + std::string(kMaxDepth + 5, '[') + std::string(kMaxDepth + 5, ']') + "}",
      deep,
  };
  for (const auto& bad : refused) {
    EXPECT_TRUE(DecodeLastConfig(bad).err) << bad.substr(0, 80);
  }
}

TEST(LoadLastSavedConfigTest, PathsAndErrors) {
  fakes::FakeFiles files(testing_env::kWorkDir);
  const std::string saved = testing_env::WorkPath("logs/last-config.json");
  // When no saved file exists, the result has neither a config nor an error.
  auto none = LoadLastSavedConfig(files);
  EXPECT_FALSE(none.config);
  EXPECT_FALSE(none.err);

  files.Put(saved, R"({"config":{"PrinterIP":"p"}})");
  auto got = LoadLastSavedConfig(files);
  ASSERT_TRUE(got.config);
  EXPECT_EQ(got.config->Config.PrinterIP, "p");
  EXPECT_EQ(got.path, saved);

  files.Put(saved, "{oops");
  // rfind(..., 0) returning 0 means the message starts with the prefix. The decoder's own text
  // follows it.
  EXPECT_EQ(LoadLastSavedConfig(files).err.Message().rfind("decode last-config.json: ", 0), 0u);

  files.Fail("read", saved, Error::New("denied"));
  EXPECT_EQ(LoadLastSavedConfig(files).err.Message(), "read last-config.json: denied");

  // The working-directory error is reported before any read is tried, so it replaces the read
  // failure set just above.
  files.SetWorkingDirectoryError(Error::New("gone"));
  EXPECT_EQ(LoadLastSavedConfig(files).err.Message(), "get working dir: gone");
  EXPECT_EQ(LastSavedConfigPath(files).err.Message(), "get working dir: gone");
}

}  // namespace
}  // namespace cv::report
