// The console backend reads the process's own standard input: each test runs in a process of its
// own (gtest_discover_tests), so replacing standard input with a pipe affects only that test.
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/console.h"

namespace cv::platform {
namespace {

using namespace std::chrono_literals;

// Replaces standard input with a pipe and returns its writing end.
int PipeIntoStdin() {
  int p[2];
  if (pipe(p) != 0) return -1;
  dup2(p[0], STDIN_FILENO);
  close(p[0]);
  return p[1];
}

TEST(ConsolePosixTest, ReadsLinesAcrossChunksAndTheLastPartialLine) {
  int w = PipeIntoStdin();
  ASSERT_GE(w, 0);
  std::string input = "first\r\nsec";
  ASSERT_EQ(write(w, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  Console& c = DefaultConsole();
  EXPECT_EQ(c.ReadLine(Background()).value, "first");
  std::thread later([w] {
    std::this_thread::sleep_for(50ms);
    std::string rest = "ond\n\nlast";
    [[maybe_unused]] ssize_t n = write(w, rest.data(), rest.size());
    close(w);
  });
  EXPECT_EQ(c.ReadLine(Background()).value, "second");
  EXPECT_EQ(c.ReadLine(Background()).value, "");
  EXPECT_EQ(c.ReadLine(Background()).value, "last");
  later.join();
  auto end = c.ReadLine(Background());
  ASSERT_TRUE(end.err);
  EXPECT_TRUE(end.err.Is(ErrorKind::kNotFound));
}

TEST(ConsolePosixTest, AnEndingContextInterruptsTheWait) {
  int w = PipeIntoStdin();
  ASSERT_GE(w, 0);
  auto [ctx, cancel] = WithCancel(Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = DefaultConsole().ReadLine(ctx);
  canceller.join();
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err.Is(ErrorKind::kCanceled));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // A line that arrives later is still there for the next read.
  ASSERT_EQ(write(w, "after\n", 6), 6);
  EXPECT_EQ(DefaultConsole().ReadLine(Background()).value, "after");
  close(w);
}

TEST(ConsolePosixTest, ColourFollowsTheTerminalUntilSwitched) {
  Console& c = DefaultConsole();
  if (!c.IsTerminal()) {
    EXPECT_FALSE(c.ColorEnabled());
  }
  c.SetColorEnabled(true);
  EXPECT_TRUE(c.ColorEnabled());
  c.SetColorEnabled(false);
  EXPECT_FALSE(c.ColorEnabled());
}

}  // namespace
}  // namespace cv::platform
