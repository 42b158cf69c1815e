/*
 * Builds the text shown in the terminal: ANSI colour escapes, widths measured in code points with
 * escapes ignored, boxes, underlined headings, column tables, and ERROR or SUCCESS lines whose
 * continuation lines are indented under the label. Terminal sends everything through the console
 * and strips escapes when colour is off, so every builder can emit colour freely. ProgressBar
 * keeps one line redrawn in place with a carriage return, guarded by a mutex. Start sets the clock
 * and begins drawing, Increment counts steps even before Start, and Stop draws the final state
 * once and ends the line.
 */
#include "interactive/term.h"

#include <algorithm>

#include "base/strfmt.h"
#include "base/utf8.h"

namespace cv::term {

namespace {

constexpr char kEsc = '\x1b';

// Always yields at least one piece: "" gives {""} and "a\n" gives {"a", ""}. The views point into
// s, which must outlive them.
std::vector<std::string_view> SplitLines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

// Pads by display width, not bytes: "é" (two bytes, width 1) padded to 3 gets two spaces. Longer
// text is never cut.
std::string PadDisplay(std::string_view s, size_t width) {
  std::string out(s);
  size_t w = DisplayWidth(s);
  if (w < width) out.append(width - w, ' ');
  return out;
}

void RightTrim(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

std::string Repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The indent is label.size() + 1 bytes, the width of an ASCII label and its space. "a\nb" with
// "ERROR" gives the coloured label, " a", a newline, six spaces, "b" and a newline.
std::string PrefixedLine(Color c, std::string_view label, std::string_view message) {
  std::string out = Colorize(c, label);
  out += ' ';
  std::string indent(label.size() + 1, ' ');
  auto lines = SplitLines(message);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += indent;
    out += lines[i];
    out += '\n';
  }
  return out;
}

}  // namespace

std::string Colorize(Color c, std::string_view text) {
  std::string out;
  // Nine extra bytes hold "ESC[NNm" with a two-digit code and the closing "ESC[0m".
  out.reserve(text.size() + 9);
  out += kEsc;
  out += '[';
  out += std::to_string(static_cast<int>(c));
  out += 'm';
  out += text;
  out += kEsc;
  out += "[0m";
  return out;
}

// Removes CSI sequences: ESC '[', any bytes up to 0x3F, then one final byte from 0x40 to 0x7E.
// "\x1b[32mok\x1b[0m" gives "ok". An ESC '[' with no final byte is kept byte for byte.
std::string StripEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == kEsc && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && static_cast<unsigned char>(s[j]) <= 0x3F) ++j;
      if (j < s.size() && s[j] >= 0x40 && s[j] <= 0x7E) {
        i = j + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// Counts code points, so a wide character counts as one column.
size_t DisplayWidth(std::string_view s) { return utf8::RuneCount(StripEscapes(s)); }

// Keeps newline, printable ASCII and code points above 0x9F. Other C0 controls, DEL and the 0x80
// to 0x9F range are dropped, as is any position where decoding fails. A tab becomes one space.
std::string StripControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    char32_t r = d.rune;
    if (d.invalid) {
      // dropped
    } else if (r == '\t') {
      out += ' ';
    } else if (r == '\n' || (r >= 0x20 && r < 0x7F) || r > 0x9F) {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

// The inner width is the widest line plus pad_x on each side. With lines "ab" and "abcd" and pad_x
// 1, the inner width is 6, so the top is "┌", six "─" and "┐". pad_y blank bordered lines go above
// and below the lines.
std::string Box(const std::vector<std::string>& lines, Color border, int pad_x, int pad_y) {
  size_t width = 0;
  for (const auto& l : lines) width = std::max(width, DisplayWidth(l));
  const size_t inner = width + 2 * static_cast<size_t>(pad_x);
  const std::string side = Colorize(border, "│");
  const std::string blank = side + std::string(inner, ' ') + side + "\n";
  std::string out = Colorize(border, "┌" + Repeat("─", inner) + "┐") + "\n";
  for (int i = 0; i < pad_y; ++i) out += blank;
  for (const auto& l : lines) {
    out += side;
    out.append(static_cast<size_t>(pad_x), ' ');
    out += PadDisplay(l, width);
    out.append(static_cast<size_t>(pad_x), ' ');
    out += side;
    out += '\n';
  }
  for (int i = 0; i < pad_y; ++i) out += blank;
  out += Colorize(border, "└" + Repeat("─", inner) + "┘") + "\n";
  return out;
}

std::string SectionHeading(std::string_view title) {
  return Colorize(Color::kBold, title) + "\n" + Repeat("═", DisplayWidth(title)) + "\n";
}

// The first row is the header and is followed by a rule. Each column is as wide as the widest line
// of any of its cells. Rows with fewer cells get empty cells, and multi-line cells make a row
// several lines tall. Widths 3 and 2 give the rule "----+---", whose "-+-" lines up with " | ".
std::string Table(const std::vector<Row>& rows) {
  if (rows.empty()) return {};
  size_t columns = 0;
  for (const auto& r : rows) columns = std::max(columns, r.size());
  std::vector<size_t> widths(columns, 0);
  for (const auto& r : rows) {
    for (size_t c = 0; c < r.size(); ++c) {
      for (auto line : SplitLines(r[c])) widths[c] = std::max(widths[c], DisplayWidth(line));
    }
  }
  std::string out;
  auto emit = [&](const Row& r) {
    // These views point into r's strings and are used only inside emit.
    std::vector<std::vector<std::string_view>> cells(columns);
    size_t height = 1;
    for (size_t c = 0; c < columns; ++c) {
      cells[c] = c < r.size() ? SplitLines(r[c]) : std::vector<std::string_view>{""};
      height = std::max(height, cells[c].size());
    }
    for (size_t h = 0; h < height; ++h) {
      std::string line;
      for (size_t c = 0; c < columns; ++c) {
        if (c > 0) line += " | ";
        std::string_view piece = h < cells[c].size() ? cells[c][h] : std::string_view();
        line += PadDisplay(piece, widths[c]);
      }
      // Padding of the last column, or of empty trailing cells, would otherwise leave trailing
      // spaces.
      RightTrim(line);
      out += line;
      out += '\n';
    }
  };
  emit(rows[0]);
  std::string rule;
  for (size_t c = 0; c < columns; ++c) {
    if (c > 0) rule += "-+-";
    rule.append(widths[c], '-');
  }
  out += rule;
  out += '\n';
  for (size_t i = 1; i < rows.size(); ++i) emit(rows[i]);
  return out;
}

std::string ErrorLine(std::string_view message) {
  return PrefixedLine(Color::kRed, "ERROR", message);
}

std::string SuccessLine(std::string_view message) {
  return PrefixedLine(Color::kGreen, "SUCCESS", message);
}

// With colour off, the escapes are stripped, so callers can always pass coloured text.
void Terminal::Print(std::string_view text) {
  if (console_.ColorEnabled()) {
    console_.Write(text);
  } else {
    console_.Write(StripEscapes(text));
  }
}

void Terminal::Println(std::string_view text) {
  std::string line(text);
  line += '\n';
  Print(line);
}

Result<std::string> Terminal::Prompt(const Context& ctx, std::string_view label) {
  std::string text(label);
  text += kPromptDelimiter;
  // The console writes the prompt itself: an edited line is redrawn after the prompt's last line.
  return console_.Prompt(ctx, console_.ColorEnabled() ? text : StripEscapes(text));
}

// total is raised to at least 1, so Render never divides by zero.
ProgressBar::ProgressBar(Terminal& term, int total, Now now)
    : term_(term), total_(std::max(total, 1)), now_(std::move(now)) {}

void ProgressBar::Start() {
  std::lock_guard lock(mu_);
  running_ = true;
  start_ = now_();
  DrawLocked();
}

// Before Start, or after Stop, the step is counted but nothing is drawn.
void ProgressBar::Increment() {
  std::lock_guard lock(mu_);
  ++steps_;
  if (running_) DrawLocked();
}

int ProgressBar::Steps() {
  std::lock_guard lock(mu_);
  return steps_;
}

// Later calls return at once. The final draw shows the last count, and the newline makes later
// output start on a fresh line.
void ProgressBar::Stop() {
  std::lock_guard lock(mu_);
  if (!running_) return;
  DrawLocked();
  running_ = false;
  term_.Print("\n");
}

// The caller holds mu_. "\r" moves back to column 0, so the new bar overwrites the old one.
void ProgressBar::DrawLocked() { term_.Print("\r" + Render(steps_, total_, now_() - start_)); }

// Draws one cell per step, with done clamped to [0, total]. With done 3 and total 8: three green
// blocks, five light ones and "37%" (300 / 8 in integer division). Elapsed time is cut to whole
// seconds.
std::string ProgressBar::Render(int done, int total, std::chrono::steady_clock::duration elapsed) {
  total = std::max(total, 1);
  done = std::clamp(done, 0, total);
  std::string out = "Running checks ";
  out += Colorize(Color::kGreen, Repeat("█", static_cast<size_t>(done)));
  out += Repeat("░", static_cast<size_t>(total - done));
  out += ' ';
  out += std::to_string(done * 100 / total);
  out += "% | ";
  out += strfmt::FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(elapsed));
  // Padding clears what a longer earlier line left behind.
  out += "   ";
  return out;
}

}  // namespace cv::term
