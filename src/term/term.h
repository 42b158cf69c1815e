// Terminal widgets of interactive mode: colours, a box, a section heading, a two-column table,
// error and success lines, the line prompt, and the progress bar.
//
// The widgets are pure functions that return text with its colour sequences; Terminal writes it
// to a console and drops the sequences when the console's colour is off, so that one place
// decides about colour. Widths count code points of the text without its escape sequences.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/taskgroup.h"
#include "platform/console.h"

namespace cv::term {

// Terminal colour and style codes.
enum class Color : int {
  kBold = 1,
  kRed = 31,
  kGreen = 32,
  kYellow = 33,
  kCyan = 36,
  kDefault = 39,
  kDarkGrey = 90,
  kLightGreen = 92,
  kLightBlue = 94,
};

// ESC "[" code "m", the text, ESC "[0m". The empty text gives the two sequences alone.
std::string Colorize(Color c, std::string_view text);

// The text without its escape sequences: ESC "[", any bytes 0x00 to 0x3F, one byte 0x40 to 0x7E.
std::string StripEscapes(std::string_view text);

// Code points of the text once its escape sequences are removed.
size_t DisplayWidth(std::string_view text);

// Text from a device or a server made safe for the terminal: control characters (C0 except the
// line break, DEL, C1) and invalid UTF-8 are removed, a tab becomes a space. Stops a hostile
// peer from moving the cursor or rewriting the screen with what it reports.
std::string StripControls(std::string_view text);

// A box around the lines: the border in `border`, `pad_x` spaces left and right of the widest
// line, `pad_y` empty lines above and below. Ends with a line break.
std::string Box(const std::vector<std::string>& lines, Color border, int pad_x, int pad_y);

// A section heading: the title in bold, underlined. Ends with a line break.
std::string SectionHeading(std::string_view title);

// One row of a table: its cells (two in every table of interactive mode). A cell may hold line
// breaks; the row then spans several lines.
using Row = std::vector<std::string>;

// The rows as a table without a frame: the first row is the header, underlined with "-"; the
// columns are separated by " | " and padded to their widest line. Trailing spaces are dropped.
// Ends with a line break (nothing for no rows).
//
// `width` is the terminal's width in columns; 0 means no limit. A table wider than that keeps
// every line short of the last column (where a console without delayed wrapping would move on
// and leave an empty line): the cells of the text columns are wrapped inside their column (see
// WrapLine; continuation lines hang under the text after a bullet). The last column (the status
// tags) takes the width of one of its tags, the one that gives the fewest lines; a row with a
// wider tag keeps it whole on its first line and narrows its own text instead, so that its
// separator stands further left. Only on a terminal too narrow for that does a tag wrap; below
// 16 columns the cells are stacked, one under the other.
std::string Table(const std::vector<Row>& rows, int width = 0);

// The line (no line breaks) in pieces of at most `width` display columns (at least 1): broken at
// spaces where possible (the spaces at a break are dropped), else after a "/", "." or "-" in the
// second half of the piece, else inside a word; pieces after the first are indented by `indent`
// spaces, counted in their width. Colour sequences open at a break are closed at the end of the
// piece and reopened at the start of the next. A line that fits comes back unchanged.
std::vector<std::string> WrapLine(std::string_view line, size_t width, size_t indent = 0);

// "ERROR" in red, or "SUCCESS" in green, a space and the message; continuation lines are indented
// under the message. End with a line break.
std::string ErrorLine(std::string_view message);
std::string SuccessLine(std::string_view message);

// The text prompt's delimiter, written after its label.
inline constexpr std::string_view kPromptDelimiter = ": ";

// A console with the colour decision applied.
class Terminal {
 public:
  explicit Terminal(platform::Console& console) : console_(console) {}

  // Writes the text; its escape sequences are dropped when the console's colour is off.
  void Print(std::string_view text);
  void Println(std::string_view text = {});
  // Writes the label and the delimiter ": " and reads one line, edited on a terminal (see
  // Console::Prompt).
  Result<std::string> Prompt(const Context& ctx, std::string_view label);

  platform::Console& console() { return console_; }

 private:
  platform::Console& console_;
};

// A progress bar over a number of steps, redrawn on one line: the bar (one green "█" per step
// taken, "░" for the rest), the percentage and the elapsed time. On a terminal a ticker thread of
// its own redraws it at every whole second of elapsed time, so the clock moves while no step
// comes; on a terminal of known width the bar has fewer cells so that the line never reaches the
// last column. Increment and Steps are safe to call from many threads; Start and Stop belong to
// the owner. After Stop further steps change nothing on the screen.
class ProgressBar {
 public:
  using Now = std::function<Clock::time_point()>;
  // Blocks until the time (read on the same clock as Now) or until the context ends, whichever
  // comes first; true when the context ended.
  using WaitUntil = std::function<bool(const Context&, Clock::time_point)>;

  // Time comes from `now`; the ticker sleeps through `wait`, so tests drive both.
  ProgressBar(Terminal& term, int total, Now now = &Clock::now, WaitUntil wait = {});
  // Stops the ticker (see Stop; the line is not ended).
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Draws the empty bar and, on a terminal, starts the ticker. Once only.
  void Start();
  // Advances by one step (never past the total) and redraws.
  void Increment();
  // Steps taken so far, including those past the total.
  int Steps();
  // Stops and joins the ticker, draws the final state and ends its line.
  void Stop();

  // The bar's line for `done` of `total` steps after `elapsed`, without "\r". With `columns`
  // (the terminal's width; 0: unknown) the line stays within columns - 1: the bar has as many
  // cells as leave room for the longest percentage and a minute's label, the padding shrinks,
  // and on a terminal too narrow even for that the line is cut.
  static std::string Render(int done, int total, Clock::duration elapsed, int columns = 0);

 private:
  void DrawLocked();
  void Tick(const Context& ctx);

  Terminal& term_;
  const int total_;
  Now now_;
  WaitUntil wait_;
  std::mutex mu_;
  int steps_ = 0;
  bool started_ = false;
  bool running_ = false;
  Clock::time_point start_{};
  // Last member: its thread reads the others, so it is stopped before they go.
  OwnedThread ticker_;
};

}  // namespace cv::term
