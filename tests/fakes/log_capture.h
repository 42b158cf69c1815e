// Log capture for tests: a cvlog stream that keeps every line without its trailing {"src":...}
// annotation (and as written, in raw), the same stream installed at DEV level for as long as it
// lives, and a fixture that logs at DEV level into one and restores the logger afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/cvlog.h"

namespace cv::fakes {

class CaptureStream : public cvlog::Stream {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu);
    raw.emplace_back(line);
    std::string s(line);
    if (size_t pos = s.rfind(" {\"src\":"); pos != std::string::npos) s.resize(pos);
    lines.push_back(std::move(s));
  }
  // The lines that begin with prefix, in order.
  std::vector<std::string> Starting(std::string_view prefix) {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.starts_with(prefix)) out.push_back(l);
    }
    return out;
  }
  bool Has(std::string_view line) {
    std::lock_guard lk(mu);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // A copy of the lines so far.
  std::vector<std::string> Lines() {
    std::lock_guard lk(mu);
    return lines;
  }
  // Every line, each ended by a line break (for failure messages).
  std::string All() {
    std::lock_guard lk(mu);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }

  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<std::string> raw;
};

// Logs at DEV level into itself from construction to destruction, then restores the logger.
class ScopedLogCapture : public CaptureStream {
 public:
  ScopedLogCapture() {
    cvlog::SetOutput(*this);
    cvlog::SetLevel(cvlog::Level::kDev);
  }
  ~ScopedLogCapture() override {
    cvlog::SetOutput(cvlog::StandardOutput());
    cvlog::SetLevel(cvlog::Level::kSupport);
  }
  ScopedLogCapture(const ScopedLogCapture&) = delete;
  ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;
};

class LoggedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cvlog::SetOutput(cap);
    cvlog::SetLevel(cvlog::Level::kDev);
  }
  void TearDown() override {
    cvlog::SetOutput(cvlog::StandardOutput());
    cvlog::SetLevel(cvlog::Level::kSupport);
  }
  CaptureStream cap;
};

}  // namespace cv::fakes
