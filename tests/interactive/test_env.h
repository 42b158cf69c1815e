// Shared by the interactive tests: an Env over fakes whose exit throws, and golden files.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_clock.h"
#include "fakes/fake_console.h"
#include "fakes/fake_files.h"
#include "interactive/ui.h"

namespace cv::testing_env {

// Thrown by the fake exit so a test can catch the status instead of the process ending.
struct Exited {
  int status;
};

struct FakeEnv {
  fakes::FakeConsole console;
  fakes::FakeFiles files{"/work"};
  fakes::FakeClock clock;
  // The exit callback throws Exited, so code after an exit call never runs in a test.
  ui::Env env{console, files, clock, Background(), [](int status) { throw Exited{status}; }};

  FakeEnv() {
    console.SetColorEnabled(true);
    // A fixed local time makes names built from the clock predictable, such as the diagnostic zip
    // name the session test reads.
    clock.SetLocal(2026, 12, 16, 3, 15, 2);
  }
};

// Compares with tests/interactive/golden/<name>; CV_UPDATE_GOLDEN=1 rewrites the file instead.
inline void ExpectGolden(const std::string& name, const std::string& got) {
  // Golden files are looked up under the source tree, so the test fails at once without
  // CV_SOURCE_DIR.
  const char* src = std::getenv("CV_SOURCE_DIR");
  ASSERT_NE(src, nullptr) << "CV_SOURCE_DIR is not set";
  std::string path = std::string(src) + "/tests/interactive/golden/" + name;
  // With CV_UPDATE_GOLDEN=1 the file is overwritten and nothing is compared, so the test passes
  // whatever was produced.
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

}  // namespace cv::testing_env
