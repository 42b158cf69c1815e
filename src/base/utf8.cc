/*
 * Decodes UTF-8 one code point at a time with DecodeRune, and builds counting, truncating,
 * filtering and validation on its size and invalid fields; AppendRune encodes the other way.
 */
#include "base/utf8.h"

namespace cv::utf8 {

Decoded DecodeRune(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  const Decoded bad{0xFFFD, 1, true};
  // Size 0 only here; the loops below call DecodeRune only while bytes remain, so they always
  // advance.
  if (n == 0) return Decoded{0xFFFD, 0, true};
  unsigned char b0 = p[0];
  if (b0 < 0x80) return Decoded{b0, 1, false};
  size_t len;
  char32_t r;
  char32_t min;
  // Lead bytes C0, C1 and F5 and up never start a valid sequence; min then rejects overlong 3- and
  // 4-byte forms. For example, E2 82 AC gives r 2, then 0x82, then 0x20AC.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  // A truncated or broken sequence consumes only its lead byte, so the following byte is decoded
  // on its own.
  if (n < len) return bad;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return bad;
    r = (r << 6) | (p[i] & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return bad;
  return Decoded{r, len, false};
}

size_t RuneCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s.substr(i)).size) ++count;
  return count;
}

std::string_view TruncateRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += DecodeRune(s.substr(i)).size;
  return s.substr(0, i);
}

std::string RemoveInvalid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    Decoded d = DecodeRune(s.substr(i));
    if (!d.invalid) out.append(s.substr(i, d.size));
    i += d.size;
  }
  return out;
}

bool IsValid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Decoded d = DecodeRune(s.substr(i));
    if (d.invalid) return false;
    i += d.size;
  }
  return true;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace cv::utf8
