#include "term/term.h"

#include <algorithm>
#include <cstdint>

#include "base/strfmt.h"
#include "base/utf8.h"

namespace cv::term {

namespace {

constexpr char kEsc = '\x1b';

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

// The end (one past the final byte) of the CSI escape sequence ("ESC [", parameter and
// intermediate bytes, a final byte) that starts at i; 0 when none starts there.
size_t CSIEnd(std::string_view s, size_t i) {
  if (s[i] != kEsc || i + 1 >= s.size() || s[i + 1] != '[') return 0;
  size_t j = i + 2;
  while (j < s.size() && static_cast<unsigned char>(s[j]) <= 0x3F) ++j;
  return j < s.size() && s[j] >= 0x40 && s[j] <= 0x7E ? j + 1 : 0;
}

}  // namespace

std::string Colorize(Color c, std::string_view text) {
  std::string out;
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

std::string StripEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (size_t end = CSIEnd(s, i)) {
      i = end;
      continue;
    }
    out += s[i++];
  }
  return out;
}

size_t DisplayWidth(std::string_view s) { return utf8::RuneCount(StripEscapes(s)); }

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

namespace {

// One piece of a line: an escape sequence (no width) or one code point (an invalid byte, or an
// escape character that starts no complete sequence, counts as one, as in DisplayWidth).
struct Token {
  std::string_view text;
  bool escape = false;
};

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    if (size_t end = CSIEnd(s, i)) {
      out.push_back({s.substr(i, end - i), true});
      i = end;
      continue;
    }
    size_t n = utf8::DecodeRune(s.substr(i)).size;
    out.push_back({s.substr(i, n), false});
    i += n;
  }
  return out;
}

bool IsSgr(std::string_view esc) { return esc.back() == 'm'; }
// ESC "[m" and ESC "[0m" end every colour and style.
bool IsReset(std::string_view esc) { return esc == "\x1b[m" || esc == "\x1b[0m"; }
bool IsSpace(const Token& t) { return !t.escape && t.text == " "; }

// The colour and style sequences in force: those since the last reset.
struct SgrState {
  std::vector<std::string_view> open;
  void Apply(const Token& t) {
    if (!t.escape || !IsSgr(t.text)) return;
    if (IsReset(t.text)) {
      open.clear();
    } else {
      open.push_back(t.text);
    }
  }
};

// Spaces before the text of a line, counting a bullet ("•" and a space) after them: where its
// continuation lines start.
size_t HangingIndent(std::string_view line) {
  std::string plain = StripEscapes(line);
  size_t n = plain.find_first_not_of(' ');
  if (n == std::string::npos) return 0;
  if (plain.compare(n, std::string_view("• ").size(), "• ") == 0) n += 2;
  return n;
}

// A cell's line in pieces for a column of `width`: continuation lines hang under the text after
// a bullet, unless that would take more than half the column.
std::vector<std::string> WrapCellLine(std::string_view line, size_t width) {
  size_t indent = HangingIndent(line);
  if (indent * 2 > width) indent = 0;
  return WrapLine(line, width, indent);
}

// The narrowest the text columns get beside the tag column before the tag column gives way; the
// narrowest a row with a wider tag leaves the column before it; the least any column gets
// (below that the table is stacked).
constexpr size_t kMinTextColumn = 20;
constexpr size_t kMinBesideWideTag = 10;
constexpr size_t kMinColumn = 6;

// The widest line of a cell.
size_t CellWidth(std::string_view cell) {
  size_t w = 0;
  for (auto line : SplitLines(cell)) w = std::max(w, DisplayWidth(line));
  return w;
}

// The widths one row is laid out with: the table's, except that a tag wider than the tag column
// takes what it lacks from the column before it (down to kMinBesideWideTag), so that it stays
// whole and the row's separator stands further left; only what it still lacks then wraps it.
std::vector<size_t> RowWidths(const Row& r, std::vector<size_t> widths) {
  const size_t n = widths.size();
  if (n < 2 || r.size() < n) return widths;
  const size_t tag = CellWidth(r[n - 1]);
  if (tag <= widths[n - 1]) return widths;
  const size_t spare = widths[n - 2] > kMinBesideWideTag ? widths[n - 2] - kMinBesideWideTag : 0;
  const size_t take = std::min(tag - widths[n - 1], spare);
  widths[n - 2] -= take;
  widths[n - 1] += take;
  return widths;
}

// The row's lines, column by column, each line that is wider than its column wrapped in it.
std::vector<std::vector<std::string>> CellLines(const Row& r, const std::vector<size_t>& widths) {
  std::vector<std::vector<std::string>> cells(widths.size());
  for (size_t c = 0; c < widths.size(); ++c) {
    if (c >= r.size()) {
      cells[c].emplace_back();
      continue;
    }
    for (auto line : SplitLines(r[c])) {
      if (DisplayWidth(line) <= widths[c]) {
        cells[c].emplace_back(line);
        continue;
      }
      for (auto& piece : WrapCellLine(line, widths[c])) cells[c].push_back(std::move(piece));
    }
  }
  return cells;
}

size_t Height(const std::vector<std::vector<std::string>>& cells) {
  size_t h = 1;
  for (const auto& c : cells) h = std::max(h, c.size());
  return h;
}

// Lays out the rows with the given column widths (see RowWidths); with each column as wide as
// its widest line this is the table's natural layout.
std::string Layout(const std::vector<Row>& rows, const std::vector<size_t>& widths) {
  const size_t columns = widths.size();
  std::string out;
  auto emit = [&](const Row& r) {
    const std::vector<size_t> w = RowWidths(r, widths);
    const auto cells = CellLines(r, w);
    const size_t height = Height(cells);
    for (size_t h = 0; h < height; ++h) {
      std::string line;
      for (size_t c = 0; c < columns; ++c) {
        if (c > 0) line += " | ";
        std::string_view piece = h < cells[c].size() ? cells[c][h] : std::string_view();
        line += PadDisplay(piece, w[c]);
      }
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

// Widths of the text columns (all but the last) within `budget`: the widest give way first,
// capped at the largest common width that fits; what is left goes to the capped ones in order.
std::vector<size_t> FitTextColumns(std::vector<size_t> widths, size_t budget) {
  const size_t n = widths.size() - 1;
  size_t cap = budget, used = 0;
  for (;; --cap) {
    used = 0;
    for (size_t c = 0; c < n; ++c) used += std::min(widths[c], cap);
    if (used <= budget || cap <= 1) break;
  }
  size_t left = budget > used ? budget - used : 0;
  for (size_t c = 0; c < n; ++c) {
    if (widths[c] <= cap) continue;
    widths[c] = cap;
    if (left > 0) {
      ++widths[c];
      --left;
    }
  }
  return widths;
}

// For a terminal too narrow for columns: every cell on lines of its own, wrapped to the width;
// a row without text keeps its empty line.
std::string Stacked(const std::vector<Row>& rows, size_t limit) {
  std::string out;
  auto emit = [&](const Row& r) {
    bool any = false;
    for (const auto& cell : r) {
      if (DisplayWidth(cell) == 0) continue;
      any = true;
      for (auto line : SplitLines(cell)) {
        for (auto& piece : WrapCellLine(line, limit)) {
          RightTrim(piece);
          out += piece;
          out += '\n';
        }
      }
    }
    if (!any) out += '\n';
  };
  emit(rows[0]);
  out.append(limit, '-');
  out += '\n';
  for (size_t i = 1; i < rows.size(); ++i) emit(rows[i]);
  return out;
}

// The first `width` columns of the line, a colour still open there closed.
std::string CutLine(std::string_view line, size_t width) {
  std::string out;
  SgrState state;
  size_t count = 0;
  for (const Token& t : Tokenize(line)) {
    if (!t.escape && count++ == width) break;
    out += t.text;
    state.Apply(t);
  }
  if (!state.open.empty()) out += "\x1b[0m";
  return out;
}

}  // namespace

std::vector<std::string> WrapLine(std::string_view line, size_t width, size_t indent) {
  width = std::max<size_t>(width, 1);
  if (DisplayWidth(line) <= width) return {std::string(line)};
  if (indent >= width) indent = 0;
  const std::vector<Token> tokens = Tokenize(line);
  std::vector<std::string> out;
  SgrState state;
  size_t i = 0;
  // The first line's leading spaces and bullet are no place to break.
  const size_t keep = HangingIndent(line);
  bool first = true;
  while (i < tokens.size()) {
    const size_t avail = first ? width : width - indent;
    // Where to break: at the last space, else after the last "/", "." or "-" in the piece's
    // second half (inside a URL or a host name), else wherever the width ends.
    size_t count = 0, j = i, space = std::string::npos, punct = std::string::npos;
    for (; j < tokens.size(); ++j) {
      if (tokens[j].escape) continue;
      if (count == avail) break;
      if (IsSpace(tokens[j]) && count > (first ? keep : 0)) space = j;
      ++count;
      if (tokens[j].text.size() == 1 &&
          std::string_view("/.-").find(tokens[j].text[0]) != std::string_view::npos) {
        if (count * 2 >= avail) punct = j + 1;
      }
    }
    size_t end = j;  // the piece is tokens [i, end)
    if (j < tokens.size()) {
      if (IsSpace(tokens[j])) {
        end = j;
      } else if (space != std::string::npos) {
        end = space;
      } else if (punct != std::string::npos) {
        end = punct;
      }
      // Spaces before the break go with it.
      while (end > i + 1 && IsSpace(tokens[end - 1])) --end;
      // A colour that opens right before the break belongs to the next piece.
      while (end > i + 1 && tokens[end - 1].escape && !IsReset(tokens[end - 1].text)) --end;
    }
    std::string piece(first ? 0 : indent, ' ');
    for (auto open : state.open) piece += open;
    for (size_t k = i; k < end; ++k) {
      piece += tokens[k].text;
      state.Apply(tokens[k]);
    }
    // Escapes right after the piece's last character that close it stay with it.
    while (end < tokens.size() && tokens[end].escape && IsReset(tokens[end].text)) {
      piece += tokens[end].text;
      state.Apply(tokens[end]);
      ++end;
    }
    if (!state.open.empty()) piece += "\x1b[0m";
    out.push_back(std::move(piece));
    // The spaces at the break are dropped; escapes among them still count.
    i = end;
    while (i < tokens.size() && (tokens[i].escape || IsSpace(tokens[i]))) {
      if (tokens[i].escape) {
        size_t k = i;
        while (k < tokens.size() && tokens[k].escape) ++k;
        if (k < tokens.size() && !IsSpace(tokens[k])) break;  // they open the next piece
      }
      state.Apply(tokens[i]);
      ++i;
    }
    first = false;
  }
  return out;
}

std::string Table(const std::vector<Row>& rows, int width) {
  if (rows.empty()) return {};
  size_t columns = 0;
  for (const auto& r : rows) columns = std::max(columns, r.size());
  std::vector<size_t> widths(columns, 0);
  for (const auto& r : rows) {
    for (size_t c = 0; c < r.size(); ++c) widths[c] = std::max(widths[c], CellWidth(r[c]));
  }
  const size_t sep = columns > 0 ? 3 * (columns - 1) : 0;
  size_t natural = sep;
  for (size_t w : widths) natural += w;
  // Short of the last column; a width of 1 still leaves one.
  const size_t limit = width > 1 ? static_cast<size_t>(width) - 1 : 1;
  if (width <= 0 || columns == 0 || natural <= limit) return Layout(rows, widths);
  if (columns == 1) return Layout(rows, {limit});
  if (limit < sep + kMinColumn * columns) return Stacked(rows, limit);

  // The tag column's width: one of the tags' own widths, the one that gives the fewest screen
  // lines, a row whose tag is wider counting one more (its separator stands out of line); ties
  // go to the wider. It leaves the text columns kMinTextColumn each (or their own, if less).
  const size_t room = limit - sep;  // >= kMinColumn * columns
  size_t text_min = 0;
  for (size_t c = 0; c + 1 < columns; ++c) text_min += std::min(widths[c], kMinTextColumn);
  const size_t cap = std::max(kMinColumn, room > text_min ? room - text_min : 0);
  // Never narrower than its heading.
  const size_t heading = rows[0].size() == columns ? CellWidth(rows[0].back()) : 0;
  std::vector<size_t> candidates;
  for (const auto& r : rows) {
    if (r.size() == columns)
      candidates.push_back(std::min(std::max(CellWidth(r.back()), heading), cap));
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<size_t> best;
  size_t best_cost = SIZE_MAX;
  for (size_t t : candidates) {
    std::vector<size_t> w = FitTextColumns(widths, room - t);
    w.back() = t;
    size_t cost = 0;
    for (const auto& r : rows) {
      cost += Height(CellLines(r, RowWidths(r, w)));
      if (r.size() == columns && CellWidth(r.back()) > t) ++cost;
    }
    if (cost <= best_cost) {
      best_cost = cost;
      best = std::move(w);
    }
  }
  return Layout(rows, best);
}

std::string ErrorLine(std::string_view message) {
  return PrefixedLine(Color::kRed, "ERROR", message);
}

std::string SuccessLine(std::string_view message) {
  return PrefixedLine(Color::kGreen, "SUCCESS", message);
}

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

ProgressBar::ProgressBar(Terminal& term, int total, Now now, WaitUntil wait)
    : term_(term), total_(std::max(total, 1)), now_(std::move(now)), wait_(std::move(wait)) {
  if (!wait_)
    wait_ = [](const Context& ctx, Clock::time_point when) { return ctx.WaitUntil(when); };
}

ProgressBar::~ProgressBar() { ticker_.Stop(); }

void ProgressBar::Start() {
  {
    std::lock_guard lock(mu_);
    if (started_) return;
    started_ = true;
    running_ = true;
    start_ = now_();
    DrawLocked();
  }
  // Into a pipe or a file the redraws would only pile up; there the steps alone redraw.
  if (term_.console().IsTerminal()) {
    if (Error e = ticker_.Start(Background(), [this](const Context& ctx) { Tick(ctx); })) {
      // No thread to spare: the clock moves with the steps only.
    }
  }
}

void ProgressBar::Tick(const Context& ctx) {
  for (;;) {
    Clock::time_point next;
    {
      std::lock_guard lock(mu_);
      if (!running_) return;
      // The next whole second of elapsed time, when the label changes.
      next = start_ + std::chrono::floor<std::chrono::seconds>(now_() - start_) +
             std::chrono::seconds(1);
    }
    if (wait_(ctx, next)) return;
    std::lock_guard lock(mu_);
    if (running_) DrawLocked();
  }
}

void ProgressBar::Increment() {
  std::lock_guard lock(mu_);
  ++steps_;
  if (running_) DrawLocked();
}

int ProgressBar::Steps() {
  std::lock_guard lock(mu_);
  return steps_;
}

void ProgressBar::Stop() {
  // Not under the lock: the ticker takes it to draw.
  ticker_.Stop();
  std::lock_guard lock(mu_);
  if (!running_) return;
  DrawLocked();
  running_ = false;
  term_.Print("\n");
}

void ProgressBar::DrawLocked() {
  term_.Print("\r" + Render(steps_, total_, now_() - start_, term_.console().Columns()));
}

std::string ProgressBar::Render(int done, int total, Clock::duration elapsed, int columns) {
  static constexpr std::string_view kTitle = "Running checks ";
  // The widest tail the bar must leave room for: " 100% | 1m0s".
  static constexpr size_t kWidestTail = 12;
  // Clears what a longer earlier line left behind.
  static constexpr size_t kPadding = 3;
  total = std::max(total, 1);
  done = std::clamp(done, 0, total);
  std::string tail =
      " " + std::to_string(done * 100 / total) + "% | " +
      strfmt::FormatDuration(std::chrono::duration_cast<std::chrono::seconds>(elapsed));
  std::string_view title = kTitle;
  size_t cells = static_cast<size_t>(total);
  size_t filled = static_cast<size_t>(done);
  const size_t limit = columns > 1 ? static_cast<size_t>(columns) - 1 : 1;
  if (columns > 0) {
    const size_t reserve = std::max(DisplayWidth(tail), kWidestTail);
    // A terminal too narrow for the title keeps the bar and the clock.
    if (limit < title.size() + reserve + 1) title = {};
    const size_t fixed = title.size() + reserve + kPadding;
    cells = std::clamp<size_t>(limit > fixed ? limit - fixed : 0, 1, cells);
    filled = static_cast<size_t>(done) * cells / static_cast<size_t>(total);
  }
  std::string out(title);
  out += Colorize(Color::kGreen, Repeat("█", filled));
  out += Repeat("░", cells - filled);
  out += tail;
  if (columns <= 0) return out + std::string(kPadding, ' ');
  const size_t w = DisplayWidth(out);
  if (w > limit) return CutLine(out, limit);
  out.append(std::min(kPadding, limit - w), ' ');
  return out;
}

}  // namespace cv::term
