/*
 * Checks the terminal helpers: ANSI colouring and stripping, display width, control-character
 * removal, table and box layout, prefixed status lines, the Terminal wrapper over a fake console,
 * and ProgressBar. The expected strings spell out exact escape codes and padding, so any change to
 * a colour code or to column spacing breaks them. ProgressBar::Render is tested as a pure function
 * of steps, total and elapsed time. The running bar is tested by counting carriage returns, one
 * per redraw, across eight threads.
 */
#include "interactive/term.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/fake_console.h"

namespace cv::term {
namespace {

using namespace std::chrono_literals;

TEST(TermTest, EscapesAreStrippedAndNotCounted) {
  EXPECT_EQ(Colorize(Color::kRed, "x"), "\x1b[31mx\x1b[0m");
  EXPECT_EQ(Colorize(Color::kLightBlue, ""), "\x1b[94m\x1b[0m");
  // A coloured span, a raw SGR sequence with two parameters and a private ?25l sequence are mixed
  // in; all three must be removed.
  std::string s = "a" + Colorize(Color::kGreen, "•b") + "\x1b[1;31mc\x1b[?25l";
  EXPECT_EQ(StripEscapes(s), "a•bc");
  // Four columns: a, the bullet, b and c; the bullet is three UTF-8 bytes but one column, and
  // escapes count nothing.
  EXPECT_EQ(DisplayWidth(s), 4u);
  // An unfinished sequence is left as it is.
  EXPECT_EQ(StripEscapes("x\x1b[12"), "x\x1b[12");
}

TEST(TermTest, StripControlsKeepsTextAndLineBreaksOnly) {
  // StripControls removes ESC and the other C0 and C1 controls, but keeps the printable rest of a
  // sequence ([2J stays). It also keeps newlines and valid UTF-8, turns a tab into a space, and
  // drops invalid bytes.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"HP LaserJet\x1b[2J\x1b[H", "HP LaserJet[2J[H"},
      {"a\rb\bc\x07"
       "d\x7f",
       "abcd"},
      {"line one\nline\ttwo", "line one\nline two"},
      {"caf\xc3\xa9 \xe2\x80\x93 ok", "caf\xc3\xa9 \xe2\x80\x93 ok"},
      {"c1 \xc2\x9b"
       "31m here",
       "c1 31m here"},  // the 8-bit CSI
      {"bad \xff\xfe bytes", "bad  bytes"},
  };
  // The input is printed on failure, so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(StripControls(c.in), c.out) << c.in;
}

TEST(TermTest, TableAlignsColumnsAndSpreadsMultiLineCells) {
  // The first column is as wide as its widest cell by display width: wide description has 16, so
  // every first cell pads to 16 plus one space before the bar. Coloured cells pad by their visible
  // length only. A two-line cell makes two rows, and an empty second cell leaves no space after
  // the bar.
  std::string got = Table({{"Check", "Status"},
                           {Colorize(Color::kGreen, "Basic"), ""},
                           {"  • two\n  lines", Colorize(Color::kRed, "[FAIL]")},
                           {"", ""},
                           {"wide description", "x"}});
  EXPECT_EQ(got,
            "Check            | Status\n"
            "-----------------+-------\n"
            "\x1b[32mBasic\x1b[0m            |\n"
            "  • two          | \x1b[31m[FAIL]\x1b[0m\n"
            "  lines          |\n"
            "                 |\n"
            "wide description | x\n");
  // An empty table renders nothing, not even a separator.
  EXPECT_EQ(Table({}), "");
}

TEST(TermTest, BoxPadsAroundTheWidestLine) {
  // Inner width is the widest line, 2, plus padding 2 on each side, giving 6. Vertical padding 1
  // adds a blank row above and below. Each border piece is coloured and reset on its own.
  EXPECT_EQ(Box({"ab", "c"}, Color::kLightGreen, 2, 1),
            "\x1b[92m┌──────┐\x1b[0m\n"
            "\x1b[92m│\x1b[0m      \x1b[92m│\x1b[0m\n"
            "\x1b[92m│\x1b[0m  ab  \x1b[92m│\x1b[0m\n"
            "\x1b[92m│\x1b[0m  c   \x1b[92m│\x1b[0m\n"
            "\x1b[92m│\x1b[0m      \x1b[92m│\x1b[0m\n"
            "\x1b[92m└──────┘\x1b[0m\n");
}

TEST(TermTest, PrefixLinesIndentTheirContinuation) {
  // A continuation line is indented by the visible width of the prefix plus one, six columns after
  // ERROR, and every result ends with a newline.
  EXPECT_EQ(ErrorLine("one\ntwo"), "\x1b[31mERROR\x1b[0m one\n      two\n");
  EXPECT_EQ(SuccessLine("done"), "\x1b[32mSUCCESS\x1b[0m done\n");
}

TEST(TermTest, TerminalDropsEscapesWhenColourIsOff) {
  // A console that is not a terminal has colour off, so Terminal strips escapes from what it
  // prints.
  fakes::FakeConsole console(/*terminal=*/false);
  Terminal t(console);
  t.Println(Colorize(Color::kRed, "plain"));
  EXPECT_EQ(console.Output(), "plain\n");
  // Turning colour on in the console afterwards takes effect on the same Terminal.
  console.SetColorEnabled(true);
  console.ClearOutput();
  console.AddLines({"answer"});
  // The prompt keeps its escapes once colour is on and gets ": " appended; the answer is the
  // queued line.
  auto r = t.Prompt(Background(), Colorize(Color::kDefault, "Q"));
  EXPECT_EQ(console.Output(), "\x1b[39mQ\x1b[0m: ");
  EXPECT_EQ(r.value, "answer");
}

TEST(ProgressBarTest, RendersStepsPercentageAndElapsedTime) {
  // At zero steps the green filled span is empty and 30 unfilled cells follow, then the percentage
  // and time with trailing padding.
  EXPECT_EQ(
      ProgressBar::Render(0, 30, 0s), "Running checks \x1b[32m\x1b[0m" + [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "░";
        return s;
      }() + " 0% | 0s   ");
  // 45 steps out of 30 leaves no unfilled cell and shows 100%; 61.5 seconds is shown as 1m1s,
  // without the fraction.
  std::string full = ProgressBar::Render(45, 30, 61500ms);
  EXPECT_EQ(StripEscapes(full).find("░"), std::string::npos);
  EXPECT_NE(full.find(" 100% | 1m1s"), std::string::npos) << full;
  // 10 of 30 is 33.3 percent, shown as 33%.
  EXPECT_NE(ProgressBar::Render(10, 30, 2s).find(" 33% | 2s"), std::string::npos);
}

TEST(ProgressBarTest, ManyThreadsAdvanceItAndStopEndsTheDrawing) {
  fakes::FakeConsole console;
  Terminal t(console);
  // The total is 30 while the threads make 40 increments, so the count passes the total.
  ProgressBar bar(t, 30);
  bar.Start();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&bar] {
      for (int k = 0; k < 5; ++k) bar.Increment();
    });
  }
  for (auto& th : threads) th.join();
  // Steps counts every increment, even beyond the total, so none is lost between threads.
  EXPECT_EQ(bar.Steps(), 40);
  bar.Stop();
  std::string out = console.Output();
  EXPECT_NE(out.find("100%"), std::string::npos);
  // Stop ends the bar's line with a newline.
  EXPECT_EQ(out.back(), '\n');
  // Every redraw is whole: as many bar lines as draws (start, 40 steps, stop).
  size_t draws = 0;
  // Each redraw starts with a carriage return, so counting them counts draws.
  for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) ++draws;
  EXPECT_EQ(draws, 42u);
  console.ClearOutput();
  // After Stop, Increment draws nothing.
  bar.Increment();
  EXPECT_EQ(console.Output(), "");
}

}  // namespace
}  // namespace cv::term
