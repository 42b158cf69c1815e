/*
 * Builds JSON text by appending to one string. QuoteString escapes texts, and Writer keeps a stack
 * of open objects and arrays whose per-level count decides where commas go and how deeply each new
 * line is indented. Every value method calls BeforeValue first, which writes the separating comma
 * and line break unless the value directly follows a Key. Begin and End calls must pair up. Double
 * writes non-finite numbers as null and records the failure.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>

#include "base/utf8.h"

namespace cv::json {

std::string QuoteString(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    // Bytes from 0x80 on are decoded as one UTF-8 sequence. A valid sequence is copied whole, an
    // invalid one becomes a single U+FFFD escape, and the scan moves on by the decoded size.
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    if (d.invalid) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  out += '"';
  return out;
}

void Writer::NewLine() {
  if (indent_ == 0) return;
  out_ += '\n';
  out_.append(stack_.size() * static_cast<size_t>(indent_), ' ');
}

void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!stack_.empty()) {
    // The post-increment marks this level as holding a value, so a comma is written only from the
    // second value on.
    if (stack_.back().count++ > 0) out_ += ',';
    NewLine();
  }
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  stack_.push_back(Level{false});
}

void Writer::EndObject() {
  bool array = stack_.back().array;
  bool any = stack_.back().count > 0;
  stack_.pop_back();
  // The level is popped first so that the closing bracket lands at its parent's depth; an empty
  // container stays as {} or [] on one line.
  if (any) NewLine();
  out_ += array ? ']' : '}';
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  stack_.push_back(Level{true});
}

void Writer::EndArray() { EndObject(); }

void Writer::Key(std::string_view name) {
  BeforeValue();
  out_ += QuoteString(name);
  out_ += indent_ == 0 ? ":" : ": ";
  after_key_ = true;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  out_ += QuoteString(s);
}

void Writer::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
}

void Writer::Int(int64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
}

void Writer::Uint(uint64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

void Writer::Double(double v) {
  if (!std::isfinite(v)) {
    failed_ = true;
    Null();
    return;
  }
  BeforeValue();
  // Shortest text that reads back as the same number; plain notation for 1e-6 <= |v| < 1e21,
  // exponent notation ("1e-7", "1e+21") outside that range.
  double a = std::fabs(v);
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v,
                         exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string t(buf, r.ptr);
  if (exp) {
    size_t n = t.size();
    // to_chars writes at least two exponent digits, as in 1e-07, and dropping that zero gives
    // 1e-7. Positive exponents here are at least 21, so they need no trim.
    if (n >= 4 && t[n - 4] == 'e' && t[n - 3] == '-' && t[n - 2] == '0') t.erase(n - 2, 1);
  }
  out_ += t;
}

std::string_view ParserMessage(std::string_view what) {
  // Only a message that starts with "[json." and contains "] " is cut; any other text is returned
  // unchanged.
  if (size_t close = what.find("] "); what.starts_with("[json.") && close != what.npos) {
    what.remove_prefix(close + 2);
  }
  return what;
}

}  // namespace cv::json
