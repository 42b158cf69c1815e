// Line editing at a prompt on a terminal in raw mode, without the terminal itself: LineEditor takes
// the bytes the terminal sends for the keys and keeps the line and its cursor; LineView turns the
// line into the bytes that redraw it in place after the prompt. The console backend reads the
// keys and writes what LineView returns (src/platform/posix/console_posix.cc).
//
// Keys: Left/Right and Ctrl+B/F move by one code point, Ctrl+Left/Right, Alt+Left/Right and
// Alt+B/F by one word; Home/End and Ctrl+A/E go to the line's start and end (ESC [ H/F,
// ESC O H/F, ESC [ 1~ 7~ and ESC [ 4~ 8~). Backspace (0x7f, 0x08) deletes before the cursor,
// Delete (ESC [ 3~) under it, Ctrl+D under it too or, on an empty line, ends the input. Ctrl+U
// kills to the line's start, Ctrl+K to its end, Ctrl+W the word before the cursor up to a space,
// Alt+Backspace the word before it up to a character that is no letter or digit. Enter (CR or
// LF; an LF right after a CR belongs to it) ends the line. Text between ESC [ 200~ and
// ESC [ 201~ (bracketed paste) is inserted whole, its line breaks and other control characters
// dropped. Every other control byte and escape sequence is dropped whole, as is invalid UTF-8:
// an answer never holds a control character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cv::platform {

class LineEditor {
 public:
  // A line holds at most this many code points; more typed or pasted text is dropped.
  static constexpr size_t kMaxRunes = 1024;

  enum class Outcome {
    kEditing,  // the line goes on
    kLine,     // Enter: Text() is the answer
    kEnd,      // Ctrl+D on an empty line: the end of input
  };

  // Takes the next byte from the terminal.
  Outcome Feed(unsigned char byte);
  // True while an escape sequence is incomplete (the Escape key alone sends only its start).
  bool InSequence() const;
  // True between the start and the end of a bracketed paste.
  bool Pasting() const { return paste_; }
  // The terminal sent nothing more for a while: an incomplete sequence was the Escape key alone
  // or a key cut short, and is dropped; a paste whose end never came is over.
  void Timeout();
  // Starts a new, empty line. An LF that follows the CR which ended the last line is still
  // taken as part of that CR.
  void Clear();

  // The line as UTF-8.
  std::string Text() const;
  // Code points in the line, and before the cursor.
  size_t Size() const { return line_.size(); }
  size_t Cursor() const { return cursor_; }

 private:
  enum class State { kText, kEscape, kCsi, kSs3, kCsiBracket };

  Outcome Control(unsigned char byte);
  void EndSequence(unsigned char final_byte);
  void Insert(char32_t rune);
  void Erase(size_t from, size_t to);
  size_t WordStart(bool spaces_only) const;
  size_t WordEnd() const;

  std::u32string line_;
  size_t cursor_ = 0;
  State state_ = State::kText;
  std::string params_;  // parameter and intermediate bytes of an escape sequence
  bool paste_ = false;
  bool after_cr_ = false;
  // A UTF-8 character being read: its code point so far, the continuation bytes still due, the
  // smallest value its length allows, and whether it is dropped once complete.
  char32_t rune_ = 0;
  int rune_left_ = 0;
  char32_t rune_min_ = 0;
  bool rune_dropped_ = false;
};

// Redraws an edited line in place. The prompt, written just before the input, began at the start
// of a screen line; its last line tells where the input begins. Each character takes one column.
// A terminal defers the wrap after its last column, and the view keeps the cursor off that place
// so that every movement it makes is counted from a known row and column.
class LineView {
 public:
  explicit LineView(std::string_view prompt);

  // Bytes to write once, before the first Draw.
  std::string Begin(int columns);
  // Bytes that redraw the line (UTF-8, `size` code points) over the previous drawing and put the
  // cursor after `cursor` code points. `columns` is the terminal's width (80 when 0).
  std::string Draw(std::string_view text, size_t size, size_t cursor, int columns);
  // Bytes that draw the line with the cursor at its end and go on to the start of the next line,
  // as a terminal echoes Enter.
  std::string End(std::string_view text, size_t size, int columns);

 private:
  size_t prompt_;      // columns of the prompt's last line
  size_t cursor_ = 0;  // where the cursor stands now, in columns from the prompt's last line
};

// Columns of the last line of the text: code points after its last line break, escape sequences
// (ESC "[" ... final byte) not counted.
size_t LastLineColumns(std::string_view text);

// The UTF-8 text without control characters (C0, DEL, C1) and without invalid sequences.
std::string DropControls(std::string_view text);

}  // namespace cv::platform
