// The console backend reads the process's own standard input: each test runs in a process of its
// own (gtest_discover_tests), so replacing standard input with a pipe affects only that test.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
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

TEST(ConsolePosixTest, NoColorKeepsColourOff) {
  setenv("NO_COLOR", "1", 1);
  Console& c = DefaultConsole();
  c.SetColorEnabled(true);
  EXPECT_FALSE(c.ColorEnabled());
}

// A pseudo-terminal in place of standard input and output, as a user's terminal is: the test
// types into its master side and reads what the console draws there. The test's own standard
// streams come back before anything is checked.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ioctl(slave_, TIOCSWINSZ, &ws);
    ASSERT_EQ(tcgetattr(slave_, &cooked_), 0);
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    dup2(slave_, STDIN_FILENO);
    dup2(slave_, STDOUT_FILENO);
    drain_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
          if (stop_) return;
          continue;
        }
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard lock(mu_);
        screen_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  void TearDown() override {
    RestoreStreams();
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    close(slave_);
    close(master_);
  }
  void RestoreStreams() {
    if (saved_in_ < 0) return;
    dup2(saved_in_, STDIN_FILENO);
    dup2(saved_out_, STDOUT_FILENO);
    close(saved_in_);
    close(saved_out_);
    saved_in_ = saved_out_ = -1;
  }
  // Waits until the console has switched the terminal to raw mode, then types the keys; `seen`
  // gets the raw settings.
  bool TypeWhenRaw(std::string_view keys, termios* seen = nullptr) {
    for (int i = 0; i < 500; ++i) {
      termios t{};
      if (tcgetattr(slave_, &t) == 0 && !(t.c_lflag & ICANON)) {
        if (seen != nullptr) *seen = t;
        return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  termios Now() {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  std::string Screen() {
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(mu_);
    return screen_;
  }
  void ExpectCooked(const termios& t) {
    EXPECT_EQ(t.c_lflag, cooked_.c_lflag);
    EXPECT_EQ(t.c_iflag, cooked_.c_iflag);
    EXPECT_EQ(t.c_cc[VQUIT], cooked_.c_cc[VQUIT]);
    EXPECT_EQ(t.c_cc[VSUSP], cooked_.c_cc[VSUSP]);
  }

  int master_ = -1, slave_ = -1, saved_in_ = -1, saved_out_ = -1;
  termios cooked_{};
  std::thread drain_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string screen_;
};

TEST_F(PtyTest, APromptEditsTheLineInRawModeAndRestoresTheTerminal) {
  Console& c = DefaultConsole();
  std::atomic<bool> typed{false};
  termios during{};
  std::thread keys([&] {
    // The second answer comes in the same write as the first: it waits for the next prompt.
    typed = TypeWhenRaw("127.0.0.2\x1b[D0\x01\x1b[3~\r\x1b[200~x\ny\x1b[201~\r", &during);
  });
  Result<std::string> first = c.Prompt(Background(), "Printer: ");
  keys.join();
  termios between = Now();
  Result<std::string> second = c.Prompt(Background(), "Next: ");
  termios after = Now();
  std::string screen = Screen();
  RestoreStreams();

  ASSERT_TRUE(typed);
  EXPECT_EQ(first.value, "27.0.0.02");
  EXPECT_EQ(second.value, "xy");
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl+C must still raise SIGINT";
  ExpectCooked(between);
  ExpectCooked(after);
  EXPECT_NE(screen.find("Printer: "), std::string::npos);
  EXPECT_NE(screen.find("\x1b[?2004h"), std::string::npos);
  EXPECT_TRUE(screen.ends_with("\r\n\x1b[?2004l")) << screen;
  EXPECT_EQ(screen.find("\x1b[D"), std::string::npos) << "keys are not echoed as typed";
}

TEST_F(PtyTest, AnEndingContextEndsTheEditAndRestoresTheTerminal) {
  Console& c = DefaultConsole();
  auto [ctx, cancel] = WithCancel(Background());
  std::thread keys([&, cancel = cancel] {
    TypeWhenRaw("abc");
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  Result<std::string> r = c.Prompt(ctx, "Question: ");
  keys.join();
  termios after = Now();
  // Ctrl+D on an empty line is the end of input.
  std::thread eof([&] { TypeWhenRaw("x\x7f\x04"); });
  Result<std::string> end = c.Prompt(Background(), "Again: ");
  eof.join();
  RestoreStreams();

  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err.Is(ErrorKind::kCanceled));
  ExpectCooked(after);
  ASSERT_TRUE(end.err);
  EXPECT_TRUE(end.err.Is(ErrorKind::kNotFound));
  EXPECT_EQ(end.err.Message(), "end of input");
  ExpectCooked(Now());
}

// Where TERM cannot move the cursor, the terminal is read as it is, cooked.
TEST_F(PtyTest, ADumbTerminalIsReadAsItIs) {
  setenv("TERM", "dumb", 1);
  Console& c = DefaultConsole();
  ASSERT_EQ(write(master_, "ab\n", 3), 3);
  Result<std::string> r = c.Prompt(Background(), "Q: ");
  RestoreStreams();
  EXPECT_EQ(r.value, "ab");
  EXPECT_FALSE(c.ColorEnabled());
}

}  // namespace
}  // namespace cv::platform
