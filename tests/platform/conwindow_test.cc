#include "platform/conwindow.h"

#include <gtest/gtest.h>

#include "fakes/fake_console.h"

namespace cv::platform {
namespace {

class FakeConsoleWindow : public ConsoleWindow {
 public:
  FakeConsoleWindow(int processes, bool input) : processes_(processes), input_(input) {}
  int AttachedProcesses() override { return processes_; }
  bool InputIsConsole() override { return input_; }

 private:
  int processes_;
  bool input_;
};

TEST(KeepWindowOpenTest, OnlyAConsoleOfItsOwnThatCanAnswer) {
  struct Case {
    int processes;
    bool input_is_console;
    bool want;
  };
  const Case cases[] = {
      {1, true, true},    // started from Explorer
      {2, true, false},   // run from cmd or PowerShell, which share the console
      {3, true, false},   // ... through a batch file or a pipe of programs
      {1, false, false},  // input from a file or a pipe: Enter cannot come
      {0, false, false},  // no console at all, or POSIX
      {0, true, false},
  };
  for (const Case& c : cases) {
    FakeConsoleWindow w(c.processes, c.input_is_console);
    EXPECT_EQ(KeepWindowOpen(w), c.want)
        << c.processes << " processes, input is console: " << c.input_is_console;
  }
}

TEST(WaitForEnterTest, AsksOnALineOfItsOwnAndReadsOneLine) {
  fakes::FakeConsole console;
  console.AddLines({"", "next"});
  WaitForEnter(console);
  EXPECT_EQ(console.Output(), "\nPress Enter to close this window.");
  EXPECT_EQ(console.Reads(), 1);
  // At the end of input it returns too.
  fakes::FakeConsole closed;
  WaitForEnter(closed);
  EXPECT_EQ(closed.Reads(), 1);
}

}  // namespace
}  // namespace cv::platform
