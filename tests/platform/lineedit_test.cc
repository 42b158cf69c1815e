/*
 * Tests LineEditor, which turns terminal input bytes fed one at a time into an edited line with a
 * cursor, and LineView, which emits the output that redraws a prompt and line in place. Feed
 * returns kEditing until Enter ends a line or Ctrl+D on an empty line ends the input. An escape
 * sequence or paste left open is ended by Timeout, and Clear readies the editor after kLine.
 * Screen is a small terminal emulator fed LineView's output, so the redraw test compares visible
 * rows and the cursor cell rather than exact bytes.
 */
#include "platform/lineedit.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cv::platform {
namespace {

// The line after feeding `keys`, with "|" where the cursor stands.
std::string Edited(LineEditor& e, std::string_view keys) {
  for (char c : keys) e.Feed(static_cast<unsigned char>(c));
  std::string text = e.Text();
  // The cursor counts code points; find its byte offset.
  size_t byte = 0;
  // Each code point is one lead byte followed by any 10xxxxxx continuation bytes. Example: with
  // "gr" then two two-byte characters and a cursor of 3, the loop stops at byte 4, after the first
  // two-byte character.
  for (size_t runes = 0; runes < e.Cursor(); ++runes) {
    ++byte;
    while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xc0) == 0x80) ++byte;
  }
  return text.substr(0, byte) + "|" + text.substr(byte);
}

std::string Edited(std::string_view keys) {
  LineEditor e;
  return Edited(e, keys);
}

#define LEFT "\x1b[D"
#define RIGHT "\x1b[C"

TEST(LineEditorTest, KeysEditTheLine) {
  struct Case {
    const char* name;
    std::string keys;
    std::string want;
  };
  // A sequence the editor does not act on is consumed whole, so none of its bytes reach the line.
  // A byte outside ASCII cuts a sequence short and is typed, and inside a bracketed paste only
  // printable text is kept.
  const Case cases[] = {
      {"typing", "127.0.0.2", "127.0.0.2|"},
      {"left then typing", "127.0.0.2" LEFT "0", "127.0.0.0|2"},
      {"right stops at the end", "ab" LEFT RIGHT RIGHT "c", "abc|"},
      {"left stops at the start", "ab" LEFT LEFT LEFT "x", "x|ab"},
      {"left in application mode", "ab\x1bOD", "a|b"},
      {"Ctrl+B and Ctrl+F", "abc\x02\x02\x06", "ab|c"},
      {"Home ESC [ H", "bc\x1b[Ha", "a|bc"},
      {"Home ESC O H", "bc\x1bOHa", "a|bc"},
      {"Home ESC [ 1 ~", "bc\x1b[1~a", "a|bc"},
      {"Home ESC [ 7 ~", "bc\x1b[7~a", "a|bc"},
      {"Ctrl+A", "bc\001a", "a|bc"},
      {"End ESC [ F", "ab\x01\x1b[Fc", "abc|"},
      {"End ESC O F", "ab\x01\x1bOFc", "abc|"},
      {"End ESC [ 4 ~", "ab\x01\x1b[4~c", "abc|"},
      {"End ESC [ 8 ~", "ab\x01\x1b[8~c", "abc|"},
      {"Ctrl+E", "ab\x01\005c", "abc|"},
      {"Backspace 0x7f in the middle", "abcd" LEFT LEFT "\x7f", "a|cd"},
      {"Backspace 0x08", "abcd" LEFT "\x08", "ab|d"},
      {"Backspace at the start", "ab\x01\x7f", "|ab"},
      {"Delete in the middle", "abcd" LEFT LEFT LEFT "\x1b[3~", "a|cd"},
      {"Delete at the end", "ab\x1b[3~", "ab|"},
      {"Ctrl+D deletes under the cursor", "abc" LEFT LEFT "\x04", "a|c"},
      {"Ctrl+U kills to the start", "10.0.0.5 x" LEFT LEFT "\x15", "| x"},
      {"Ctrl+K kills to the end", "10.0.0.5:9263" LEFT LEFT LEFT LEFT LEFT "\x0b", "10.0.0.5|"},
      {"Ctrl+W kills the word before", "10.0.0.5 junk\x17", "10.0.0.5 |"},
      {"Ctrl+W takes the spaces first", "a bc  \x17", "a |"},
      {"Ctrl+W in the middle", "one two" LEFT "\x17", "one |o"},
      {"Alt+Backspace stops at punctuation", "10.0.0.5\x1b\x7f", "10.0.0.|"},
      {"Ctrl+Left and Ctrl+Right by word", "10.0.0.25\x1b[1;5D\x1b[1;5Dx\x1b[1;5C", "10.0.x0|.25"},
      {"Alt+Left by word", "ab cd\x1b[1;3D", "ab |cd"},
      {"Shift+Left by one", "ab cd\x1b[1;2D", "ab c|d"},
      {"Alt+B and Alt+F", "ab cd\033b\033b\033f", "ab| cd"},
      {"UTF-8 moves by code point", "gr\xc3\xbc\xc3\237e" LEFT LEFT "\x7f", "gr|\xc3\237e"},
      {"four-byte character", "a\xf0\x9f\x96\xa8" LEFT "b", "ab|\xf0\x9f\x96\xa8"},
      {"invalid bytes dropped", "a\xff\200b\303c", "abc|"},
      {"overlong and surrogate dropped", "a\xc0\xaf\xe0\x80\xaf\xed\xa0\200b", "ab|"},
      {"C1 control dropped", "a\xc2\x85\xc2\233b", "ab|"},
      {"other controls dropped", "a\x07\x09\x0c\x0e\x10\x11\x13\x16\x1a\x1c\037b", "ab|"},
      {"Ctrl+C byte dropped", "a\003b", "ab|"},
      {"up and down swallowed", "ab\x1b[A\x1b[Bc", "abc|"},
      {"function keys swallowed", "a\x1bOP\x1b[15~\x1b[2~\x1b[[A\x1b[5;5~b", "ab|"},
      {"terminal replies swallowed", "a\x1b[?1;2c\x1b[<0;10;5M\x1b[Ib", "ab|"},
      {"Alt with a letter swallowed", "a\x1bxb", "ab|"},
      {"Alt with a character outside ASCII swallowed", "a\x1b\xc3\251b", "ab|"},
      {"a long sequence swallowed whole", "a\x1b[2001234567890123456789;200~b", "ab|"},
      {"Escape twice then a key", "ab\x1b\x1b[D", "a|b"},
      {"a sequence cut short by a byte outside ASCII", "a\x1b[\xc3\xa9", "a\xc3\xa9|"},
      {"bracketed paste", "x" LEFT "\x1b[200~192.0.2.10\x1b[201~", "192.0.2.10|x"},
      {"pasted line breaks and controls dropped", "\x1b[200~a\r\nb\tc\x01\x1b[201~", "abc|"},
      {"pasted escape sequences do nothing", "\x1b[200~ab\x1b[D\x1b[3~c\x1b[201~" LEFT, "ab|c"},
      {"pasted bytes in one go", "192.0.2.10:9263, 9264", "192.0.2.10:9263, 9264|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Edited(c.keys), c.want) << c.name;
  }
}

TEST(LineEditorTest, EnterEndsTheLineAndCtrlDOnAnEmptyLineEndsTheInput) {
  struct Case {
    const char* name;
    std::string keys;
    LineEditor::Outcome want;
    std::string text;
  };
  using O = LineEditor::Outcome;
  const Case cases[] = {
      {"CR", "abc\r", O::kLine, "abc"},
      {"LF", "abc\n", O::kLine, "abc"},
      {"Enter with the cursor in the middle", "abc" LEFT LEFT "\r", O::kLine, "abc"},
      {"empty line", "\r", O::kLine, ""},
      {"Enter cuts a sequence short", "ab\x1b[\r", O::kLine, "ab"},
      {"Ctrl+D on an empty line", "\x04", O::kEnd, ""},
      {"Ctrl+D after deleting everything", "a\x7f\x04", O::kEnd, ""},
      {"Ctrl+D on a line is no end", "a\x01\x04", O::kEditing, ""},
      {"Enter inside a paste", "\x1b[200~a\rb", O::kEditing, "ab"},
  };
  for (const Case& c : cases) {
    LineEditor e;
    O got = O::kEditing;
    // Feeding stops at the first outcome other than kEditing, so Text shows the line as Enter or
    // Ctrl+D left it. Ctrl+D on "a" with the cursor at the start deletes the a, yet it returns
    // kEditing because the line was not empty.
    for (char ch : c.keys) {
      got = e.Feed(static_cast<unsigned char>(ch));
      if (got != O::kEditing) break;
    }
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(e.Text(), c.text) << c.name;
  }
}

TEST(LineEditorTest, TheLineBreakOfCrLfEndsOneLine) {
  LineEditor e;
  EXPECT_EQ(Edited(e, "one"), "one|");
  EXPECT_EQ(e.Feed('\r'), LineEditor::Outcome::kLine);
  e.Clear();
  // After a CR ends a line, one following LF counts as the rest of that line break. Only a further
  // LF is an empty line.
  EXPECT_EQ(e.Feed('\n'), LineEditor::Outcome::kEditing) << "the LF of CR LF";
  EXPECT_EQ(e.Feed('\n'), LineEditor::Outcome::kLine) << "a second LF is an empty line";
  e.Clear();
  EXPECT_EQ(Edited(e, "two"), "two|");
}

TEST(LineEditorTest, ALoneEscapeEndsByTimeout) {
  LineEditor e;
  // The editor cannot tell a lone ESC from the start of a sequence, so it holds it. Timeout drops
  // the held ESC or the open "ESC [", and the next byte is then plain text.
  Edited(e, "ab\x1b");
  EXPECT_TRUE(e.InSequence());
  e.Timeout();
  EXPECT_FALSE(e.InSequence());
  EXPECT_EQ(Edited(e, "c"), "abc|") << "c is typed, not Alt+C";

  Edited(e, "\x1b[");
  e.Timeout();
  EXPECT_EQ(Edited(e, "D"), "abcD|") << "the sequence was over";

  // A paste whose end never comes is over after the wait: Enter works again.
  Edited(e, "\x1b[200~x");
  EXPECT_TRUE(e.Pasting());
  e.Timeout();
  EXPECT_EQ(e.Feed('\r'), LineEditor::Outcome::kLine);
  EXPECT_EQ(e.Text(), "abcDx");
}

TEST(LineEditorTest, ALineHoldsAtMostItsLimit) {
  LineEditor e;
  std::string many(LineEditor::kMaxRunes + 10, 'x');
  // Bytes beyond kMaxRunes are dropped, even when typed at the start after Ctrl+A. Two backspaces
  // at the end free two places, so the y fits and the line ends "xy".
  Edited(e, many);
  EXPECT_EQ(e.Size(), LineEditor::kMaxRunes);
  Edited(e, "\x01y");
  EXPECT_EQ(e.Size(), LineEditor::kMaxRunes);
  EXPECT_EQ(e.Text()[0], 'x');
  EXPECT_EQ(Edited(e, "\x05\x7f\x7fy").substr(LineEditor::kMaxRunes - 3), "xy|");
}

// A terminal of `cols` columns for the view's output: printable ASCII with the deferred wrap of
// the last column, CR, LF, ESC [ n A (up), ESC [ n C (right) and ESC [ J (clear below).
class Screen {
 public:
  explicit Screen(size_t cols) : cols_(cols) { rows_.emplace_back(); }

  void Write(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      // Only ESC [ with an optional decimal count and A, C or J is understood; any other sequence
      // fails the test, so the view may emit nothing else.
      if (c == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t j = i + 2;
        size_t n = 0;
        while (j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9')
          n = n * 10 + (bytes[j++] - '0');
        ASSERT_LT(j, bytes.size());
        // Any cursor sequence cancels a pending wrap, as CR and LF do. A count of 0 or none means
        // 1, and moves stop at row 0 and the last column.
        pending_ = false;
        switch (bytes[j]) {
          case 'A':
            row_ -= std::min(row_, std::max<size_t>(n, 1));
            break;
          case 'C':
            col_ = std::min(cols_ - 1, col_ + std::max<size_t>(n, 1));
            break;
          case 'J':
            // J cuts the current row at the cursor and drops every row below.
            rows_[row_].resize(std::min(rows_[row_].size(), col_));
            rows_.resize(row_ + 1);
            break;
          default:
            FAIL() << "unexpected sequence " << bytes.substr(i, j - i + 1);
        }
        i = j;
      } else if (c == '\r') {
        col_ = 0;
        pending_ = false;
      } else if (c == '\n') {
        Down();
        pending_ = false;
      } else {
        // A character in the last column leaves the cursor there with a wrap pending, and the next
        // printable character first moves to column 0 of the next row. With 10 columns, the 10th
        // character stays at column 9 and the 11th lands on the next row.
        if (pending_) {
          Down();
          col_ = 0;
          pending_ = false;
        }
        std::string& r = rows_[row_];
        if (r.size() <= col_) r.resize(col_ + 1, ' ');
        r[col_] = c;
        if (col_ + 1 == cols_) {
          pending_ = true;
        } else {
          ++col_;
        }
      }
    }
  }

  // The rows from the first, trailing spaces dropped.
  std::vector<std::string> Rows() const {
    std::vector<std::string> out = rows_;
    // For an empty or all-space row, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole row is erased.
    for (auto& r : out) r.erase(r.find_last_not_of(' ') + 1);
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  size_t row() const { return row_; }
  size_t col() const { return col_; }
  bool pending() const { return pending_; }

 private:
  void Down() {
    ++row_;
    if (rows_.size() <= row_) rows_.resize(row_ + 1);
  }

  size_t cols_;
  std::vector<std::string> rows_;
  size_t row_ = 0, col_ = 0;
  bool pending_ = false;
};

std::vector<std::string> Wrapped(const std::string& s, size_t cols) {
  std::vector<std::string> out;
  // Cuts s into rows of cols characters; an empty string gives no rows, and 28 characters at 10
  // columns give rows of 10, 10 and 8.
  for (size_t i = 0; i < s.size(); i += cols) out.push_back(s.substr(i, cols));
  return out;
}

// Every redraw leaves exactly the prompt and the line on the screen, wrapped at the terminal's
// width, and the cursor on the cell after `cursor` characters, whatever the line was before: at
// widths where the prompt or the line ends in the last column too.
TEST(LineViewTest, RedrawsInPlaceAcrossWrappedRows) {
  const size_t cols = 10;
  struct Step {
    std::string text;
    size_t cursor;
  };
  const std::vector<Step> steps = {
      {"", 0},
      {"a", 1},
      {"abcdefghijklmnopqrstuvwxy", 25},
      {"abcdefghijklmnopqrstuvwxy", 3},
      {"abcdefghij", 10},
      {"abcdefghijklmnopqrst", 20},
      {"abcdefghijklmnopqrst", 0},
      {"abcdefghijklmnopqrst", 11},
      {"ab", 2},
      {"", 0},
  };
  // The prompt widths cover no prompt, a short prompt, one column short of a row, exactly one row,
  // more than a row and exactly two rows.
  for (size_t prompt : {0u, 3u, 9u, 10u, 13u, 20u}) {
    SCOPED_TRACE("prompt of " + std::to_string(prompt));
    Screen screen(cols);
    std::string p(prompt, 'P');
    screen.Write("head\r\n" + p);
    // The view gets the header line and colour sequences, but the screen is written the plain
    // prompt itself: Screen fails on those sequences, and only the last line's printable columns
    // may count.
    LineView view("head\n\x1b[39m" + p + "\x1b[0m");
    screen.Write(view.Begin(static_cast<int>(cols)));
    for (const Step& s : steps) {
      SCOPED_TRACE("\"" + s.text + "\" cursor " + std::to_string(s.cursor));
      screen.Write(view.Draw(s.text, s.text.size(), s.cursor, static_cast<int>(cols)));
      std::vector<std::string> want = {"head"};
      for (auto& r : Wrapped(p + s.text, cols)) want.push_back(r);
      EXPECT_EQ(screen.Rows(), want);
      // Example: a prompt of 3 with the cursor at 25 gives row 1 + 28 / 10 = 3 and column 8. A
      // prompt of 0 with the cursor at 10 must reach row 2, column 0, not a pending wrap.
      EXPECT_EQ(screen.row(), 1 + (prompt + s.cursor) / cols);
      EXPECT_EQ(screen.col(), (prompt + s.cursor) % cols);
      EXPECT_FALSE(screen.pending());
    }
    // Enter: the cursor goes to the start of the row after the line, none left empty between.
    const std::string last = "abcdefghijklmnopqrst";
    screen.Write(view.End(last, last.size(), static_cast<int>(cols)));
    std::vector<std::string> want = {"head"};
    for (auto& r : Wrapped(p + last, cols)) want.push_back(r);
    EXPECT_EQ(screen.Rows(), want);
    // With a prompt of 0, the 20 characters fill two rows, so the cursor must end on row 3 at
    // column 0.
    EXPECT_EQ(screen.row(), 1 + Wrapped(p + last, cols).size());
    EXPECT_EQ(screen.col(), 0u);
  }
}

TEST(LineViewTest, PromptColumnsCountTheLastLineWithoutEscapes) {
  EXPECT_EQ(LastLineColumns(""), 0u);
  EXPECT_EQ(LastLineColumns("Start checks? (y/n, Default is Y): "), 35u);
  // Escape sequences and text before the last newline are skipped, and a multi-byte character
  // counts once: 6 + 1 + 13 columns give 20.
  EXPECT_EQ(LastLineColumns("1. Check\n\x1b[39m- aren\xe2\x80\x99t it? (y/n): \x1b[0m"), 20u);
  EXPECT_EQ(LastLineColumns("two\nlines\n"), 0u);
}

TEST(DropControlsTest, KeepsTextAndDropsEveryControlCharacter) {
  EXPECT_EQ(DropControls("192.0.2.10"), "192.0.2.10");
  EXPECT_EQ(DropControls("gr\xc3\xbc\xc3\237e \xe2\x80\x99"), "gr\xc3\xbc\xc3\237e \xe2\x80\x99");
  // Each control byte is dropped on its own, so ESC goes while the printable "[D" after it stays.
  // The two-byte C1 forms and invalid bytes are also removed.
  EXPECT_EQ(DropControls("a\x01\tb\x1b[Dc\x7f\x1a\r"), "ab[Dc");
  EXPECT_EQ(DropControls("a\xc2\x85\xc2\233b\xff"), "ab");
}

}  // namespace
}  // namespace cv::platform
