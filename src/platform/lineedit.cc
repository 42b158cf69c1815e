/*
 * Turns terminal input bytes into an edited line and that line into redraw bytes. LineEditor::Feed
 * is a byte-by-byte state machine: in kText it decodes UTF-8 into code points inserted at the
 * cursor and sends control bytes to Control, while ESC moves it through the escape states, which
 * collect parameter bytes until a final byte that EndSequence acts on. LineView only counts
 * columns: it remembers where it left the cursor, climbs back to the input's first row, erases and
 * rewrites. LastLineColumns measures a prompt for LineView, and DropControls cleans text the same
 * way the editor does.
 */
#include "platform/lineedit.h"

#include <algorithm>
#include <cstddef>

#include "base/utf8.h"

namespace cv::platform {

namespace {

constexpr unsigned char kEsc = 0x1b;
// Parameter bytes kept of one escape sequence; longer ones are still read to their end.
constexpr size_t kMaxParams = 16;

// Every code point from 0x80 up counts as part of a word, so non-ASCII letters and punctuation
// alike join words.
bool IsWordRune(char32_t r) {
  return (r >= '0' && r <= '9') || (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r >= 0x80;
}

// The C0 range, DEL and the C1 range.
bool IsControl(char32_t r) { return r < 0x20 || (r >= 0x7f && r <= 0x9f); }

// Csi(3, 'A') is ESC [ 3 A, which moves the cursor up three rows.
std::string Csi(size_t n, char final_byte) { return "\x1b[" + std::to_string(n) + final_byte; }

}  // namespace

// ---- LineEditor

LineEditor::Outcome LineEditor::Feed(unsigned char byte) {
  // Each state other than kText takes the byte and returns; only kText falls through to the text
  // decoding below.
  switch (state_) {
    case State::kText:
      break;
    case State::kEscape:
      state_ = State::kText;
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else if (byte < 0x20) {
        // state_ is already kText, so the byte runs as a control; a second ESC makes Control enter
        // kEscape again.
        return Feed(byte);  // ESC ESC begins anew; ESC and a control byte runs the control
      } else if (byte >= 0x80) {
        // Alt with a character outside ASCII: the whole character is dropped.
        Feed(byte);
        // A lead byte has just set rune_left_; marking it dropped skips Insert once its last
        // continuation byte arrives.
        if (rune_left_ > 0) rune_dropped_ = true;
      } else if (!paste_) {
        // Alt+Backspace erases back to the start of the word before the cursor.
        if (byte == 0x7f || byte == 0x08) {
          size_t from = WordStart(false);
          Erase(from, cursor_);
        } else if (byte == 'b') {
          cursor_ = WordStart(false);
        } else if (byte == 'f') {
          cursor_ = WordEnd();
        }
      }
      params_.clear();
      return Outcome::kEditing;
    case State::kCsi:
    case State::kSs3:
      // Parameter and intermediate bytes: past kMaxParams they are discarded, but the sequence
      // still runs to its final byte.
      if (byte >= 0x20 && byte <= 0x3f) {
        if (params_.size() < kMaxParams) params_ += static_cast<char>(byte);
        return Outcome::kEditing;
      }
      if (byte >= 0x40 && byte <= 0x7e) {
        if (state_ == State::kCsi && byte == '[' && params_.empty()) {
          state_ = State::kCsiBracket;  // the Linux console's F1 to F5: ESC [ [ A to E
          return Outcome::kEditing;
        }
        EndSequence(byte);
        return Outcome::kEditing;
      }
      if (byte == 0x7f) return Outcome::kEditing;  // ignored inside a sequence
      // A control byte or one outside ASCII cuts the sequence short and counts on its own.
      state_ = State::kText;
      params_.clear();
      return Feed(byte);
    case State::kCsiBracket:
      state_ = State::kText;
      // The key letter after ESC [ [ is dropped; a control or non-ASCII byte is still handled on
      // its own.
      if (byte >= 0x20 && byte < 0x80) return Outcome::kEditing;
      return Feed(byte);
  }

  // Cleared on every byte, so only an LF that comes directly after the CR is swallowed.
  const bool after_cr = after_cr_;
  after_cr_ = false;
  if (rune_left_ > 0) {
    if ((byte & 0xc0) == 0x80) {
      // Six bits per continuation byte: é is C3 A9, so rune_ goes from 0x03 to (0x03 << 6) | 0x29
      // = 0xE9.
      rune_ = (rune_ << 6) | (byte & 0x3f);
      if (--rune_left_ == 0) {
        // rune_min_ rejects overlong forms; the upper bound and the surrogate range reject code
        // points UTF-8 may not carry.
        bool valid =
            rune_ >= rune_min_ && rune_ <= 0x10ffff && !(rune_ >= 0xd800 && rune_ <= 0xdfff);
        if (valid && !rune_dropped_ && !IsControl(rune_)) Insert(rune_);
      }
      return Outcome::kEditing;
    }
    // No return here: the byte falls through and is decoded from scratch.
    rune_left_ = 0;  // an unfinished character is dropped; this byte starts afresh
  }
  if (byte < 0x80) {
    if (byte >= 0x20 && byte != 0x7f) {
      Insert(byte);
      return Outcome::kEditing;
    }
    if (byte == '\n' && after_cr) return Outcome::kEditing;
    return Control(byte);
  }
  rune_dropped_ = false;
  // C0, C1 and F5 to FF can never begin a valid character and leave rune_left_ at 0.
  if (byte >= 0xc2 && byte <= 0xdf) {
    rune_ = byte & 0x1f;
    rune_left_ = 1;
    rune_min_ = 0x80;
  } else if (byte >= 0xe0 && byte <= 0xef) {
    rune_ = byte & 0x0f;
    rune_left_ = 2;
    rune_min_ = 0x800;
  } else if (byte >= 0xf0 && byte <= 0xf4) {
    rune_ = byte & 0x07;
    rune_left_ = 3;
    rune_min_ = 0x10000;
  }  // other bytes cannot begin a character and are dropped
  return Outcome::kEditing;
}

LineEditor::Outcome LineEditor::Control(unsigned char byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
    params_.clear();
    return Outcome::kEditing;
  }
  // ESC is handled first, so the paste's end sequence still arrives during a paste.
  if (paste_) return Outcome::kEditing;  // pasted line breaks and controls are dropped
  switch (byte) {
    case 0x01:  // Ctrl+A
      cursor_ = 0;
      break;
    case 0x02:  // Ctrl+B
      if (cursor_ > 0) --cursor_;
      break;
    case 0x04:  // Ctrl+D
      if (line_.empty()) return Outcome::kEnd;
      // Erase clamps to the line's end, so at the end of the line nothing is deleted.
      Erase(cursor_, cursor_ + 1);
      break;
    case 0x05:  // Ctrl+E
      cursor_ = line_.size();
      break;
    case 0x06:  // Ctrl+F
      if (cursor_ < line_.size()) ++cursor_;
      break;
    case 0x08:  // Ctrl+H, Backspace on some terminals
    case 0x7f:  // Backspace
      if (cursor_ > 0) Erase(cursor_ - 1, cursor_);
      break;
    case 0x0b:  // Ctrl+K
      Erase(cursor_, line_.size());
      break;
    case '\r':
      // The flag makes Feed swallow an LF that directly follows this CR instead of ending a
      // second, empty line.
      after_cr_ = true;
      return Outcome::kLine;
    case '\n':
      return Outcome::kLine;
    case 0x15:  // Ctrl+U
      Erase(0, cursor_);
      break;
    case 0x17:  // Ctrl+W
      Erase(WordStart(true), cursor_);
      break;
    default:
      break;  // every other control byte is dropped
  }
  return Outcome::kEditing;
}

void LineEditor::EndSequence(unsigned char final_byte) {
  const bool ss3 = state_ == State::kSs3;
  state_ = State::kText;
  std::string params;
  // The swap leaves params_ empty for the next sequence.
  params.swap(params_);
  // The first number, and the modifier after ";" (1 + 1 Shift + 2 Alt + 4 Ctrl).
  size_t semi = params.find(';');
  std::string first = params.substr(0, semi);
  int modifier = 1;
  if (semi != std::string::npos) {
    std::string m = params.substr(semi + 1);
    // At most three digits, so stoi cannot overflow; anything else leaves the modifier at 1.
    if (!m.empty() && m.size() <= 3 && m.find_first_not_of("0123456789") == std::string::npos) {
      modifier = std::stoi(m);
    }
  }
  // 200 and 201 are matched before the paste_ check, so the paste's end is recognised during a
  // paste.
  if (!ss3 && final_byte == '~') {
    if (first == "200") {
      paste_ = true;
    } else if (first == "201") {
      paste_ = false;
    } else if (paste_) {
      return;
    } else if (first == "1" || first == "7") {
      cursor_ = 0;
    } else if (first == "4" || first == "8") {
      cursor_ = line_.size();
    } else if (first == "3") {
      Erase(cursor_, cursor_ + 1);
    }
    return;
  }
  if (paste_) return;
  // ESC [ 1 ; 5 D (Ctrl+Left) has first "1" and modifier 5; a bare ESC [ D has an empty first.
  if (!first.empty() && first != "1") return;  // keys with other numbers are none of ours
  // modifier 5 gives 4 (Ctrl) and 3 gives 2 (Alt), both by word; 2 gives 1, Shift alone, a single
  // step.
  const bool by_word = ((modifier - 1) & (2 | 4)) != 0;
  switch (final_byte) {
    case 'D':
      if (by_word) {
        cursor_ = WordStart(false);
      } else if (cursor_ > 0) {
        --cursor_;
      }
      break;
    case 'C':
      if (by_word) {
        cursor_ = WordEnd();
      } else if (cursor_ < line_.size()) {
        ++cursor_;
      }
      break;
    case 'H':
      cursor_ = 0;
      break;
    case 'F':
      cursor_ = line_.size();
      break;
    default:
      break;
  }
}

bool LineEditor::InSequence() const { return state_ != State::kText; }

// The line and cursor are kept; only the unfinished sequence and the paste end.
void LineEditor::Timeout() {
  state_ = State::kText;
  params_.clear();
  paste_ = false;
}

// after_cr_ is deliberately kept, and clearing rune_left_ abandons any half-read character.
void LineEditor::Clear() {
  line_.clear();
  cursor_ = 0;
  state_ = State::kText;
  params_.clear();
  paste_ = false;
  rune_left_ = 0;
}

std::string LineEditor::Text() const {
  std::string out;
  for (char32_t r : line_) utf8::AppendRune(out, r);
  return out;
}

void LineEditor::Insert(char32_t rune) {
  // At the limit the code point is dropped and the cursor stays.
  if (line_.size() >= kMaxRunes) return;
  line_.insert(line_.begin() + static_cast<std::ptrdiff_t>(cursor_), rune);
  ++cursor_;
}

void LineEditor::Erase(size_t from, size_t to) {
  to = std::min(to, line_.size());
  if (from >= to) return;
  line_.erase(from, to - from);
  // A cursor past the erased range moves back by its length; one inside it moves to from.
  if (cursor_ > to) {
    cursor_ -= to - from;
  } else if (cursor_ > from) {
    cursor_ = from;
  }
}

// Skips non-word code points, then the word itself. With spaces_only anything but a space is a
// word: "ab cd" with cursor 5 gives 3.
size_t LineEditor::WordStart(bool spaces_only) const {
  auto inside = [&](char32_t r) { return spaces_only ? r != ' ' : IsWordRune(r); };
  size_t i = cursor_;
  while (i > 0 && !inside(line_[i - 1])) --i;
  while (i > 0 && inside(line_[i - 1])) --i;
  return i;
}

size_t LineEditor::WordEnd() const {
  size_t i = cursor_;
  while (i < line_.size() && !IsWordRune(line_[i])) ++i;
  while (i < line_.size() && IsWordRune(line_[i])) ++i;
  return i;
}

// ---- LineView

LineView::LineView(std::string_view prompt) : prompt_(LastLineColumns(prompt)), cursor_(prompt_) {}

std::string LineView::Begin(int columns) {
  const size_t cols = columns > 0 ? static_cast<size_t>(columns) : 80;
  cursor_ = prompt_;
  // A prompt that ends in the last column leaves the wrap deferred: take it now.
  if (prompt_ > 0 && prompt_ % cols == 0) return "\r\n";
  return {};
}

std::string LineView::Draw(std::string_view text, size_t size, size_t cursor, int columns) {
  const size_t cols = columns > 0 ? static_cast<size_t>(columns) : 80;
  std::string out;
  // Climbs from the cursor's row to the input's first row, returns to the prompt's column, erases
  // to the screen's end and rewrites.
  const size_t start_row = prompt_ / cols;
  const size_t row = cursor_ / cols;
  if (row > start_row) out += Csi(row - start_row, 'A');
  out += '\r';
  if (prompt_ % cols > 0) out += Csi(prompt_ % cols, 'C');
  out += "\x1b[J";
  out += text;
  const size_t end = prompt_ + size;
  // Text ending in the last column leaves the wrap deferred; CRLF takes it so the cursor sits at
  // row end / cols, column 0.
  if (size > 0 && end % cols == 0) out += "\r\n";
  const size_t target = prompt_ + std::min(cursor, size);
  if (target != end) {
    // With cols 10, prompt 4 and size 12, end is 16 (row 1); cursor 3 gives target 7 (row 0), so
    // one row up, CR, seven right.
    if (end / cols > target / cols) out += Csi(end / cols - target / cols, 'A');
    out += '\r';
    if (target % cols > 0) out += Csi(target % cols, 'C');
  }
  // The next Draw counts from this to find the starting row.
  cursor_ = target;
  return out;
}

std::string LineView::End(std::string_view text, size_t size, int columns) {
  const size_t cols = columns > 0 ? static_cast<size_t>(columns) : 80;
  std::string out = Draw(text, size, size, columns);
  const size_t end = prompt_ + size;
  // When end is a positive multiple of cols, Draw has already written CRLF.
  if (end == 0 || end % cols != 0) out += "\r\n";
  return out;
}

// ---- Text helpers

size_t LastLineColumns(std::string_view text) {
  size_t nl = text.find_last_of('\n');
  if (nl != std::string_view::npos) text.remove_prefix(nl + 1);
  size_t columns = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // With "[", parameter bytes below 0x40 are skipped and then the final byte; without it, ESC
    // and the one byte after it.
    if (c == kEsc) {
      ++i;
      if (i < text.size() && text[i] == '[') {
        ++i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x40) ++i;
      }
      ++i;  // the final byte
      continue;
    }
    if (c == '\r') {
      columns = 0;
    } else if (c >= 0x20 && c != 0x7f && (c & 0xc0) != 0x80) {
      ++columns;
    }
    ++i;
  }
  return columns;
}

std::string DropControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    utf8::Decoded d = utf8::DecodeRune(text);
    // Invalid sequences and controls are skipped by the decoded size; everything else is copied
    // byte for byte.
    if (!d.invalid && !IsControl(d.rune)) out.append(text.substr(0, d.size));
    text.remove_prefix(d.size);
  }
  return out;
}

}  // namespace cv::platform
