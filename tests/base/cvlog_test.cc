/*
 * Exercises the process-wide logger: level filtering, the line format "LEVEL: message" followed by
 * a JSON annotation naming the source file and line, skipping formatting for dropped messages,
 * whole lines under concurrent writers, and the compact JSON of Fields. The tests change the
 * global output and level, so the fixture puts back standard output and the Support level after
 * each one.
 */
#include "base/cvlog.h"

#include <gtest/gtest.h>

#include <thread>

// Counts how often it is formatted.
struct Counting {
  // Points at the counter that the formatter increments, so a test can tell whether the message
  // was formatted at all.
  int* n;
};
template <>
struct fmt::formatter<Counting> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const Counting& c, fmt::format_context& ctx) const {
    ++*c.n;
    return fmt::format_to(ctx.out(), "counted");
  }
};

namespace cv {
namespace {

class CaptureStream : public cvlog::Stream {
 public:
  void Write(std::string_view line) override {
    // The lock is needed because several threads write at once in ConcurrentLinesStayWhole.
    std::lock_guard lk(mu);
    lines.emplace_back(line);
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

// Restores the process-wide logger after each test.
class CvlogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    cvlog::SetOutput(cvlog::StandardOutput());
    cvlog::SetLevel(cvlog::Level::kSupport);
  }
  CaptureStream cap;
};

TEST_F(CvlogTest, DefaultsToSupportOnStandardOutput) {
  ::testing::internal::CaptureStdout();
  cvlog::Dev("not shown");
  cvlog::Support("shown {}", 1);
  cvlog::Error("errors go to standard output too");
  // `line` is Error's line; Support sits one line above it, hence `line - 1` in the expected text.
  int line = __LINE__ - 1;
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "SUPPORT: shown 1 {\"src\":\"cvlog_test.cc:" + std::to_string(line - 1) +
                     "\"}\nERROR: errors go to standard output too {\"src\":\"cvlog_test.cc:" +
                     std::to_string(line) + "\"}\n");
}

TEST_F(CvlogTest, LevelsFilter) {
  cvlog::SetOutput(cap);
  struct Case {
    cvlog::Level level;
    size_t lines;
  };
  // Each level includes those above it: None 0 lines, Error 1, Support 2, Dev 3; the checks below
  // read the three lines left by the last case, in call order.
  for (Case c : {Case{cvlog::Level::kNone, 0}, Case{cvlog::Level::kError, 1},
                 Case{cvlog::Level::kSupport, 2}, Case{cvlog::Level::kDev, 3}}) {
    cap.lines.clear();
    cvlog::SetLevel(c.level);
    cvlog::Error("e");
    cvlog::Support("s");
    cvlog::Dev("d");
    EXPECT_EQ(cap.lines.size(), c.lines) << static_cast<int>(c.level);
  }
  EXPECT_EQ(cap.lines[0].substr(0, 9), "ERROR: e ");
  EXPECT_EQ(cap.lines[1].substr(0, 11), "SUPPORT: s ");
  EXPECT_EQ(cap.lines[2].substr(0, 7), "DEV: d ");
}

TEST_F(CvlogTest, TrailingLineBreakStaysBeforeAnnotation) {
  cvlog::SetOutput(cap);
  cvlog::SetLevel(cvlog::Level::kDev);
  // The message's own trailing line break stays, the annotation follows after a space, and a
  // second line break ends the entry.
  cvlog::Dev("Running {} version: {}\n", "tool", "1.0.8");
  int line = __LINE__ - 1;
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0], "DEV: Running tool version: 1.0.8\n {\"src\":\"cvlog_test.cc:" +
                              std::to_string(line) + "\"}\n");
}

TEST_F(CvlogTest, DroppedMessagesAreNotFormatted) {
  int formatted = 0;
  cvlog::SetOutput(cap);
  // At the default Support level a Dev message is dropped before formatting, so the counter stays
  // 0.
  cvlog::Dev("{}", Counting{&formatted});
  EXPECT_EQ(formatted, 0);
  EXPECT_TRUE(cap.lines.empty());
  cvlog::Support("{}", Counting{&formatted});
  EXPECT_EQ(formatted, 1);
}

TEST_F(CvlogTest, ConcurrentLinesStayWhole) {
  cvlog::SetOutput(cap);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([t] {
      for (int i = 0; i < 200; ++i) cvlog::Support("thread {} line {}", t, i);
    });
  }
  for (auto& t : ts) t.join();
  ASSERT_EQ(cap.lines.size(), 800u);
  for (const auto& l : cap.lines) {
    // Every captured line starting with the prefix and ending in a line break shows that no two
    // writers' lines were interleaved.
    EXPECT_EQ(l.rfind("SUPPORT: thread ", 0), 0u);
    EXPECT_EQ(l.back(), '\n');
  }
}

TEST(CvlogFieldsTest, SortedCompactJson) {
  EXPECT_EQ(cvlog::Fields().Set("src", "a.cc:1").Set("b", "<x>").String(),
            R"({"b":"\u003cx\u003e","src":"a.cc:1"})");
}

}  // namespace
}  // namespace cv
