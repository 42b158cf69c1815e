// Shared by the tests of the screens: an Env over fakes whose exit throws, and golden files.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "checkrun/records.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_console.h"
#include "fakes/fake_files.h"
#include "platform/files.h"
#include "term/env.h"

namespace cv::testing_env {

// The fakes' working directory, an absolute path of the platform the tests run on.
#if defined(_WIN32)
inline const std::string kWorkDir = "C:\\work";
#else
inline const std::string kWorkDir = "/work";
#endif

// `rel` ("/" separated) under kWorkDir, joined as the code under test joins paths.
inline std::string WorkPath(std::string_view rel) {
  std::string path = kWorkDir;
  for (size_t start = 0; start <= rel.size();) {
    size_t slash = std::min(rel.find('/', start), rel.size());
    path = platform::JoinPath(path, rel.substr(start, slash - start));
    start = slash + 1;
  }
  return path;
}

struct Exited {
  int status;
};

struct FakeEnv {
  fakes::FakeConsole console;
  fakes::FakeFiles files{kWorkDir};
  fakes::FakeClock clock;
  term::Env env{console, files, clock, Background(), [](int status) { throw Exited{status}; }};

  FakeEnv() {
    console.SetColorEnabled(true);
    clock.SetLocal(2026, 12, 16, 3, 15, 2);
  }
};

#if defined(CV_GOLDEN_FOLDER)
// Compares with tests/<folder>/golden/<name> (CV_GOLDEN_FOLDER); CV_UPDATE_GOLDEN=1 rewrites the
// file instead. The files hold paths under kWorkDir in their POSIX form ("/work/logs/..."); other
// platforms' paths in `got` are compared in that form.
inline void ExpectGolden(const std::string& name, std::string got) {
#if defined(_WIN32)
  const std::string logs = WorkPath("logs") + "\\";
  for (size_t at; (at = got.find(logs)) != std::string::npos;)
    got.replace(at, logs.size(), "/work/logs/");
#endif
  const char* src = std::getenv("CV_SOURCE_DIR");
  ASSERT_NE(src, nullptr) << "CV_SOURCE_DIR is not set";
  std::string path = std::string(src) + "/tests/" CV_GOLDEN_FOLDER "/golden/" + name;
  if (const char* up = std::getenv("CV_UPDATE_GOLDEN"); up && std::string(up) == "1") {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden file " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << "golden " << name << " differs (CV_UPDATE_GOLDEN=1 rewrites it)";
}
#endif

// A selection of every check: the summary and the dialogue tests show it.
inline checkrun::CheckRequest FullRequest() {
  checkrun::CheckRequest r;
  r.ReadOSInfo = true;
  r.CheckWebGateways = true;
  r.CheckCloudRegion = "uk";
  r.CheckPorts = true;
  r.PortCheckHost = "10.0.0.5";
  r.PortCheckPorts = std::vector<int>{9263, 9265};
  r.PrinterIP = "192.0.2.10";
  r.Protocols = std::vector<std::string>{"RAW Port 9100", "IPP Port 631", "SNMP"};
  return r;
}

}  // namespace cv::testing_env
