/*
 * Byte-level helpers for trimming, case, hex digits, replacing and splitting; TrimUnicodeSpace
 * reads UTF-8 through utf8::DecodeRune and tests each rune with IsUnicodeSpace.
 */
#include "base/text.h"

#include "base/utf8.h"

namespace cv::text {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The listed cases plus the range U+2000..U+200A; everything else, U+FFFD included, is not
      // space.
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimUnicodeSpace(std::string_view s) {
  // begin marks the first rune that is invalid or not space, and end the byte after the last such
  // rune. For example, "\xC2\xA0ab " gives begin 2 and end 4, so the result is "ab". When no such
  // rune is seen, the result is empty.
  size_t begin = 0, end = 0;
  bool seen = false;
  for (size_t i = 0; i < s.size();) {
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    if (d.invalid || !IsUnicodeSpace(d.rune)) {
      if (!seen) begin = i;
      seen = true;
      end = i + d.size;
    }
    i += d.size;
  }
  return seen ? s.substr(begin, end - begin) : std::string_view();
}

std::string_view Trim(std::string_view s, std::string_view chars) {
  const size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  // Once b is found, a kept character exists, so find_last_not_of cannot return npos. For example,
  // "--a-b--" with "-" gives b 2, last 4 and length 3: "a-b".
  return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

std::string PrintableASCII(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Bytes of 0x80 and up fail this test whether char is signed or not, so they are dropped.
    if (c >= 0x20 && c <= 0x7e) out += c;
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so without this the loop would never advance.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  for (size_t pos; (pos = s.find(from, start)) != std::string_view::npos;) {
    out.append(s.substr(start, pos - start));
    out.append(to);
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    // The last piece runs to the end of s. For example, "a,,b" gives "a", "", "b", and "a," ends
    // with an empty piece.
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace cv::text
