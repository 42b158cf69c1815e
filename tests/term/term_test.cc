#include "term/term.h"

#include <atomic>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "fakes/fake_console.h"

namespace cv::term {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> SplitLinesForTest(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

TEST(TermTest, EscapesAreStrippedAndNotCounted) {
  EXPECT_EQ(Colorize(Color::kRed, "x"), "\x1b[31mx\x1b[0m");
  EXPECT_EQ(Colorize(Color::kLightBlue, ""), "\x1b[94m\x1b[0m");
  std::string s = "a" + Colorize(Color::kGreen, "•b") + "\x1b[1;31mc\x1b[?25l";
  EXPECT_EQ(StripEscapes(s), "a•bc");
  EXPECT_EQ(DisplayWidth(s), 4u);
  // An unfinished sequence is left as it is.
  EXPECT_EQ(StripEscapes("x\x1b[12"), "x\x1b[12");
}

TEST(TermTest, StripControlsKeepsTextAndLineBreaksOnly) {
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
  for (const auto& c : cases) EXPECT_EQ(StripControls(c.in), c.out) << c.in;
}

TEST(TermTest, TableAlignsColumnsAndSpreadsMultiLineCells) {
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
  EXPECT_EQ(Table({}), "");
}

TEST(WrapLineTest, BreaksAtSpacesElseInsideWordsAndKeepsColoursClosed) {
  const std::string red_open = "\x1b[31m", reset = "\x1b[0m";
  struct Case {
    std::string line;
    size_t width, indent;
    std::vector<std::string> want;
  } cases[] = {
      {"fits as it is", 13, 0, {"fits as it is"}},
      {"alpha beta gamma", 10, 0, {"alpha beta", "gamma"}},
      {"alpha  beta", 6, 0, {"alpha", "beta"}},  // the spaces at a break are dropped
      {"abcdefghij", 4, 0, {"abcd", "efgh", "ij"}},
      // no space: after a "-", "." or "/" in the piece's second half
      {"host-name-of-a-printer", 10, 0, {"host-name-", "of-a-", "printer"}},
      // the bullet's own spaces are no place to break; continuations hang under the text
      {"  • one two three", 9, 4, {"  • one", "    two", "    three"}},
      {"  • https://example.com/a/b", 12, 4, {"  • https://", "    example.", "    com/a/b"}},
      // a coloured piece is closed at each break and reopened on the next line
      {Colorize(Color::kGreen, "green words here"),
       6,
       0,
       {"\x1b[32mgreen" + reset, "\x1b[32mwords" + reset, "\x1b[32mhere" + reset}},
      // a colour closed before the break stays closed; one opening after it moves along
      {"ab " + red_open + "cd" + reset + " ef", 5, 0, {"ab " + red_open + "cd" + reset, "ef"}},
      {"abc " + red_open + "defgh" + reset,
       4,
       0,
       {"abc", red_open + "defg" + reset, red_open + "h" + reset}},
      // code points, not bytes; a width below 1 counts as 1
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, 0, {"\xc3\xa9\xc3\xa9", "\xc3\xa9"}},
      {"ab", 0, 0, {"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapLine(c.line, c.width, c.indent), c.want) << c.line;
}

// A report's rows with the cells that made every row wrap on a real terminal: a long title, a
// printer name of 75 characters, a host-name warning with its URL, and the widest tag.
std::vector<Row> WideRows() {
  const std::string bullet = "  " + Colorize(Color::kDarkGrey, "•") + " ";
  auto tag = [](Color c, std::string_view t) { return Colorize(c, "") + Colorize(c, t); };
  return {
      {"Check / Description", "Status"},
      {Colorize(Color::kGreen, "Printer & Protocol connectivity (192.0.2.10)"), ""},
      {"Hostname: third-floor-east-wing",
       tag(Color::kLightGreen, "[OK Shorter than 15 characters]")},
      {bullet + "Make Model: " +
           std::string("Acme LaserBox 9000 Series Colour Multifunction "
                       "Printer with Finisher and Fax"),
       tag(Color::kLightGreen, "[OK]")},
      {bullet + "Shorten the hostname.\n See: https://docs.example.com/help/manuals/system/",
       tag(Color::kYellow, "[WARN]")},
      {"", ""},
      {"      " + Colorize(Color::kDarkGrey, "•") + " application/pdf", ""},
  };
}

TEST(TableTest, AWidthThatHoldsTheTableChangesNothing) {
  const std::vector<Row> rows = WideRows();
  const std::string natural = Table(rows);
  size_t widest = 0;
  for (auto line : SplitLinesForTest(natural)) widest = std::max(widest, DisplayWidth(line));
  // A line must stay short of the last column: natural + 1 columns are the least that hold it.
  for (int width : {0, -3, static_cast<int>(widest) + 1, 500}) {
    EXPECT_EQ(Table(rows, width), natural) << width;
  }
  EXPECT_NE(Table(rows, static_cast<int>(widest)), natural);
}

TEST(TableTest, LongCellsWrapInsideTheirColumnAndTheTagStaysRight) {
  // The tag column is as wide as most tags; the one wider tag stays whole, on its row's first
  // line, and takes what it lacks from its own row's description.
  EXPECT_EQ(StripEscapes(Table(WideRows(), 60)),
            R"(Check / Description                                | Status
---------------------------------------------------+-------
Printer & Protocol connectivity (192.0.2.10)       |
Hostname:                 | [OK Shorter than 15 characters]
third-floor-east-wing     |
  • Make Model: Acme LaserBox 9000 Series Colour   | [OK]
    Multifunction Printer with Finisher and Fax    |
  • Shorten the hostname.                          | [WARN]
 See:                                              |
 https://docs.example.com/help/manuals/system/     |
                                                   |
      • application/pdf                            |
)");
  // Narrower still: the host name breaks after its hyphens, and the wide tag, short of room even
  // beside a 10-column description, wraps at its spaces. Both pieces of the green title are
  // green and closed before the separator.
  const std::string narrow = Table(WideRows(), 40);
  EXPECT_EQ(StripEscapes(narrow), R"(Check / Description            | Status
-------------------------------+-------
Printer & Protocol             |
connectivity (192.0.2.10)      |
Hostname:  | [OK Shorter than 15
third-     | characters]
floor-     |
east-wing  |
  • Make Model: Acme LaserBox  | [OK]
    9000 Series Colour         |
    Multifunction Printer with |
    Finisher and Fax           |
  • Shorten the hostname.      | [WARN]
 See:                          |
 https://docs.example.com/     |
 help/manuals/system/          |
                               |
      • application/pdf        |
)");
  EXPECT_NE(narrow.find("\n\x1b[32mPrinter & Protocol\x1b[0m             |\n"
                        "\x1b[32mconnectivity (192.0.2.10)\x1b[0m      |\n"),
            std::string::npos)
      << narrow;
  EXPECT_NE(narrow.find("| \x1b[92m\x1b[0m\x1b[92m[OK Shorter than 15\x1b[0m\n"
                        "third-     | \x1b[92mcharacters]\x1b[0m\n"),
            std::string::npos)
      << narrow;
}

TEST(TableTest, EveryWidthKeepsLinesShortTagsWholeAndNoColourOpen) {
  const std::vector<Row> rows = WideRows();
  auto letters = [](std::string s) {
    std::erase_if(s, [](char c) { return c == ' ' || c == '\n' || c == '-' || c == '+'; });
    return s;
  };
  std::string texts, tags, all;
  for (const auto& row : rows) {
    texts += letters(StripEscapes(row[0]));
    tags += letters(StripEscapes(row[1]));
    all += letters(StripEscapes(row[0] + row[1]));
  }
  for (int width = 1; width <= 130; ++width) {
    const std::string table = Table(rows, width);
    const size_t limit = std::max(width - 1, 1);
    std::string left, right;
    const std::vector<std::string> lines = SplitLinesForTest(table);
    // Where the rule's "+" stands, the table's separator column.
    size_t header_bar = std::string::npos;
    if (lines.size() > 1) header_bar = utf8::RuneCount(lines[1].substr(0, lines[1].find('+')));
    for (const auto& line : lines) {
      EXPECT_LE(DisplayWidth(line), limit) << width << ": " << line;
      size_t last = line.rfind("\x1b[");
      if (last != std::string::npos) {
        EXPECT_EQ(line.substr(last, 4), "\x1b[0m") << width << ": colour open at " << line;
      }
      const std::string plain = StripEscapes(line);
      if (width < 16) {  // stacked: the cells one after the other
        left += letters(plain);
        continue;
      }
      if (plain.find_first_not_of("-+") == std::string::npos) continue;  // the rule
      const size_t at = plain.find('|');
      ASSERT_NE(at, std::string::npos) << width << ": " << line;
      // No separator right of the rule's; from 45 columns on every tag is whole.
      EXPECT_LE(utf8::RuneCount(plain.substr(0, at)), header_bar) << width << ": " << line;
      const std::string tag = plain.substr(at + 1);
      if (width >= 45 && tag.find_first_not_of(' ') != std::string::npos) {
        EXPECT_TRUE(tag.starts_with(" [") || tag == " Status") << width << ": " << line;
        EXPECT_TRUE(tag.ends_with("]") || tag == " Status") << width << ": " << line;
      }
      left += letters(plain.substr(0, at));
      right += letters(tag);
    }
    // Nothing is lost or moved to the other column: the same characters in the same order.
    if (width < 16) {
      EXPECT_EQ(left, all) << width;
    } else {
      EXPECT_EQ(left, texts) << width;
      EXPECT_EQ(right, tags) << width;
    }
  }
}

TEST(TableTest, ATerminalTooNarrowForColumnsStacksTheCells) {
  EXPECT_EQ(StripEscapes(Table({{"Check", "Status"},
                                {"  • Make Model: Acme", "[OK]"},
                                {"", ""},
                                {"Hostname: desk", "[OK Shorter than 15 characters]"}},
                               12)),
            "Check\n"
            "Status\n"
            "-----------\n"
            "  • Make\n"
            "    Model:\n"
            "    Acme\n"
            "[OK]\n"
            "\n"
            "Hostname:\n"
            "desk\n"
            "[OK Shorter\n"
            "than 15\n"
            "characters]\n");
}

TEST(TermTest, BoxPadsAroundTheWidestLine) {
  EXPECT_EQ(Box({"ab", "c"}, Color::kLightGreen, 2, 1),
            "\x1b[92m┌──────┐\x1b[0m\n"
            "\x1b[92m│\x1b[0m      \x1b[92m│\x1b[0m\n"
            "\x1b[92m│\x1b[0m  ab  \x1b[92m│\x1b[0m\n"
            "\x1b[92m│\x1b[0m  c   \x1b[92m│\x1b[0m\n"
            "\x1b[92m│\x1b[0m      \x1b[92m│\x1b[0m\n"
            "\x1b[92m└──────┘\x1b[0m\n");
}

TEST(TermTest, PrefixLinesIndentTheirContinuation) {
  EXPECT_EQ(ErrorLine("one\ntwo"), "\x1b[31mERROR\x1b[0m one\n      two\n");
  EXPECT_EQ(SuccessLine("done"), "\x1b[32mSUCCESS\x1b[0m done\n");
}

TEST(TermTest, TerminalDropsEscapesWhenColourIsOff) {
  fakes::FakeConsole console(/*terminal=*/false);
  Terminal t(console);
  t.Println(Colorize(Color::kRed, "plain"));
  EXPECT_EQ(console.Output(), "plain\n");
  console.SetColorEnabled(true);
  console.ClearOutput();
  console.AddLines({"answer"});
  auto r = t.Prompt(Background(), Colorize(Color::kDefault, "Q"));
  EXPECT_EQ(console.Output(), "\x1b[39mQ\x1b[0m: ");
  EXPECT_EQ(r.value, "answer");
}

TEST(ProgressBarTest, RendersStepsPercentageAndElapsedTime) {
  EXPECT_EQ(
      ProgressBar::Render(0, 30, 0s), "Running checks \x1b[32m\x1b[0m" + [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "░";
        return s;
      }() + " 0% | 0s   ");
  std::string full = ProgressBar::Render(45, 30, 61500ms);
  EXPECT_EQ(StripEscapes(full).find("░"), std::string::npos);
  EXPECT_NE(full.find(" 100% | 1m1s"), std::string::npos) << full;
  EXPECT_NE(ProgressBar::Render(10, 30, 2s).find(" 33% | 2s"), std::string::npos);
}

// The ticker's waits, released one at a time by the test, on a clock the test sets.
class ManualTime {
 public:
  Clock::time_point Now() {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Set(Clock::duration since_start) {
    std::lock_guard lock(mu_);
    now_ = kStart + since_start;
  }
  // As ProgressBar::WaitUntil: returns when released or when the context ends.
  bool Wait(const Context& ctx, Clock::time_point when) {
    Registration wake = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    asked_.push_back(when - kStart);
    const size_t mine = asked_.size();
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_ >= mine || ctx.Done(); });
    return ctx.Done();
  }
  void Release() {
    std::lock_guard lock(mu_);
    ++released_;
    cv_.notify_all();
  }
  // The times the waits were asked to end at (since the start), once there are n of them.
  std::vector<Clock::duration> Asked(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return asked_.size() >= n; });
    return asked_;
  }

  static inline const Clock::time_point kStart = Clock::time_point() + 1000h;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  Clock::time_point now_ = kStart;
  std::vector<Clock::duration> asked_;
  size_t released_ = 0;
};

// The bar's draws: what followed each "\r".
std::vector<std::string> Draws(const std::string& out) {
  std::vector<std::string> draws;
  for (size_t at = out.find('\r'); at != std::string::npos;) {
    size_t next = out.find_first_of("\r\n", at + 1);
    draws.push_back(StripEscapes(out.substr(at + 1, next - at - 1)));
    at = next == std::string::npos ? next : out.find('\r', next);
  }
  return draws;
}

TEST(ProgressBarTest, TheClockMovesEverySecondWithoutSteps) {
  fakes::FakeConsole console;
  console.SetColumns(45);
  Terminal t(console);
  ManualTime time;
  ProgressBar bar(
      t, 30, [&] { return time.Now(); },
      [&](const Context& ctx, Clock::time_point when) { return time.Wait(ctx, when); });
  bar.Start();
  EXPECT_EQ(time.Asked(1), (std::vector<Clock::duration>{1s}));
  // A busy machine wakes the ticker late: it draws what the clock says and waits for the next
  // whole second.
  time.Set(1500ms);
  time.Release();
  EXPECT_EQ(time.Asked(2).back(), 2s);
  bar.Increment();
  time.Set(2s);
  time.Release();
  EXPECT_EQ(time.Asked(3).back(), 3s);
  time.Set(3200ms);
  bar.Stop();  // ends the ticker's wait and joins it
  EXPECT_EQ(time.Asked(3).size(), 3u);
  const std::vector<std::string> draws = Draws(console.Output());
  ASSERT_EQ(draws.size(), 5u) << console.Output();
  const char* labels[] = {" 0% | 0s", " 0% | 1s", " 3% | 1s", " 3% | 2s", " 3% | 3s"};
  for (size_t i = 0; i < draws.size(); ++i) {
    EXPECT_NE(draws[i].find(labels[i]), std::string::npos) << i << ": " << draws[i];
    EXPECT_LE(utf8::RuneCount(draws[i]), 44u) << draws[i];
  }
  EXPECT_EQ(console.Output().back(), '\n');
  console.ClearOutput();
  bar.Increment();
  EXPECT_EQ(console.Output(), "");
}

TEST(ProgressBarTest, NoTickerOffATerminalAndNoneLeftBehind) {
  ManualTime time;
  auto wait = [&](const Context& ctx, Clock::time_point when) { return time.Wait(ctx, when); };
  {
    fakes::FakeConsole pipe(/*terminal=*/false);
    Terminal t(pipe);
    ProgressBar bar(
        t, 30, [&] { return time.Now(); }, wait);
    bar.Start();
    bar.Stop();
    EXPECT_EQ(Draws(pipe.Output()).size(), 2u);
  }
  EXPECT_EQ(time.Asked(0).size(), 0u);
  {
    // Destroyed without Stop while its ticker waits: the ticker is ended and joined.
    fakes::FakeConsole console;
    Terminal t(console);
    ProgressBar bar(
        t, 30, [&] { return time.Now(); }, wait);
    bar.Start();
    EXPECT_EQ(time.Asked(1).size(), 1u);
  }
}

TEST(ProgressBarTest, TheLineFitsTheTerminal) {
  using Cells = std::pair<size_t, size_t>;  // filled, empty
  auto cells = [](const std::string& line) {
    const std::string plain = StripEscapes(line);
    size_t full = 0, empty = 0;
    for (size_t at = 0; (at = plain.find("█", at)) != std::string::npos; at += 3) ++full;
    for (size_t at = 0; (at = plain.find("░", at)) != std::string::npos; at += 3) ++empty;
    return Cells{full, empty};
  };
  // Unknown width: the whole bar, as wide as it comes.
  EXPECT_EQ(ProgressBar::Render(15, 30, 5s, 0), ProgressBar::Render(15, 30, 5s));
  EXPECT_EQ(cells(ProgressBar::Render(15, 30, 5s)), (Cells{15, 15}));
  // 45 columns: "Running checks " + 14 cells + " 100% | 1m0s" + 3 spaces = 44.
  EXPECT_EQ(ProgressBar::Render(15, 30, 5s, 45),
            "Running checks \x1b[32m███████\x1b[0m░░░░░░░ 50% | 5s   ");
  struct Case {
    int columns;
    size_t cells;  // the bar's cells, the same at every step
  } cases[] = {{200, 30}, {80, 30}, {61, 30}, {60, 29}, {45, 14}, {30, 1}, {20, 4}, {10, 1}};
  for (const auto& c : cases) {
    for (int done : {0, 1, 15, 29, 30, 31}) {
      for (auto elapsed : {Clock::duration(0s), Clock::duration(61s), Clock::duration(10min)}) {
        const std::string line = ProgressBar::Render(done, 30, elapsed, c.columns);
        EXPECT_LE(DisplayWidth(line), static_cast<size_t>(c.columns - 1)) << c.columns << line;
        auto [full, empty] = cells(line);
        if (elapsed < 10min) {
          EXPECT_EQ(full + empty, c.cells) << c.columns << ": " << line;
        }
        if (done >= 30) {
          EXPECT_EQ(empty, 0u) << line;
        }
      }
    }
  }
  for (int columns = 1; columns <= 3; ++columns) {
    EXPECT_LE(DisplayWidth(ProgressBar::Render(30, 30, 61s, columns)),
              static_cast<size_t>(std::max(columns - 1, 1)));
  }
}

TEST(ProgressBarTest, ManyThreadsAdvanceItAndStopEndsTheDrawing) {
  fakes::FakeConsole console;
  Terminal t(console);
  // A ticker that never ticks, so that only the steps draw.
  ProgressBar bar(t, 30, &Clock::now, [](const Context& ctx, Clock::time_point) {
    ctx.Wait();
    return true;
  });
  bar.Start();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&bar] {
      for (int k = 0; k < 5; ++k) bar.Increment();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bar.Steps(), 40);
  bar.Stop();
  std::string out = console.Output();
  EXPECT_NE(out.find("100%"), std::string::npos);
  EXPECT_EQ(out.back(), '\n');
  // Every redraw is whole: as many bar lines as draws (start, 40 steps, stop).
  size_t draws = 0;
  for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) ++draws;
  EXPECT_EQ(draws, 42u);
  console.ClearOutput();
  bar.Increment();
  EXPECT_EQ(console.Output(), "");
}

}  // namespace
}  // namespace cv::term
