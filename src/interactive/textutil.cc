/*
 * Text helpers over UTF-8 that use no locale. TrimSpace decodes code points at both ends. Lower,
 * Upper and EqualFold change ASCII bytes only. UpperRunes and CapitalizeFirst decode each code
 * point, map it through ToUpperRune's fixed ranges and encode it again, and leave undecodable
 * input as bytes.
 */
#include "interactive/textutil.h"

#include "base/utf8.h"

namespace cv::interactive::text {

namespace {

// The space set: ASCII white space, 0x85, 0xA0, 0x1680, 0x2000 to 0x200A, 0x2028, 0x2029, 0x202F,
// 0x205F and 0x3000.
bool IsSpaceRune(char32_t r) {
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
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

// Returns a view into s. Each end stops at the first non-space code point or undecodable byte.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeRune(s);
    if (d.invalid || !IsSpaceRune(d.rune)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    // Step back to the start of the last code point.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    utf8::Decoded d = utf8::DecodeRune(s.substr(start));
    if (d.invalid || d.size != s.size() - start || !IsSpaceRune(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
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

// The size check skips lowering when the lengths differ. Only ASCII folds, so "É" and "é" differ.
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Lower(a) == Lower(b);
}

// Empty pieces are kept: "a,,b" with "," gives {"a", "", "b"}, and a trailing separator gives a
// trailing "".
std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

char32_t ToUpperRune(char32_t r) {
  if (r >= 'a' && r <= 'z') return r - 0x20;
  if (r < 0x80) return r;
  // 0xF7 lies inside this range but is left out of the shift.
  if ((r >= 0xE0 && r <= 0xFE && r != 0xF7)) return r - 0x20;
  if (r == 0xFF) return 0x178;
  if (r == 0xB5) return 0x39C;
  // Latin Extended-A: pairs of capital (even) and small (odd), with a shifted stretch.
  if (r >= 0x100 && r <= 0x137) return r & ~char32_t{1};
  // In this stretch capitals are odd and small letters even, so 0x13A becomes 0x139.
  if (r >= 0x139 && r <= 0x148) return (r & 1) == 0 ? r - 1 : r;
  if (r >= 0x14A && r <= 0x177) return r & ~char32_t{1};
  if (r == 0x17A || r == 0x17C || r == 0x17E) return r - 1;
  if (r == 0x17F) return 'S';
  // Greek.
  if (r >= 0x3B1 && r <= 0x3C9 && r != 0x3C2) return r - 0x20;
  if (r == 0x3C2) return 0x3A3;
  if (r == 0x3AC) return 0x386;
  if (r >= 0x3AD && r <= 0x3AF) return r - 0x25;
  if (r == 0x3CC) return 0x38C;
  if (r == 0x3CD || r == 0x3CE) return r - 0x3F;
  // Cyrillic.
  if (r >= 0x430 && r <= 0x44F) return r - 0x20;
  if (r >= 0x450 && r <= 0x45F) return r - 0x50;
  // In these stretches odd code points are the small letters.
  if (((r >= 0x460 && r <= 0x481) || (r >= 0x48A && r <= 0x4BF) || (r >= 0x4D0 && r <= 0x4FF)) &&
      (r & 1) == 1) {
    return r - 1;
  }
  // Armenian.
  if (r >= 0x561 && r <= 0x586) return r - 0x30;
  // Latin Extended Additional.
  if (r >= 0x1E00 && r <= 0x1EFF && (r & 1) == 1 && !(r >= 0x1E96 && r <= 0x1E9F)) return r - 1;
  // Fullwidth Latin.
  if (r >= 0xFF41 && r <= 0xFF5A) return r - 0x20;
  return r;
}

// Where decoding fails, the byte at that position is copied as it is.
std::string UpperRunes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    utf8::Decoded d = utf8::DecodeRune(s.substr(i));
    if (d.invalid) {
      out += s[i];
    } else {
      utf8::AppendRune(out, ToUpperRune(d.rune));
    }
    i += d.size;
  }
  return out;
}

// An undecodable first byte leaves the text unchanged. "élan" becomes "Élan": 0xE9 maps to 0xC9.
std::string CapitalizeFirst(std::string_view s) {
  if (s.empty()) return {};
  utf8::Decoded d = utf8::DecodeRune(s);
  if (d.invalid) return std::string(s);
  std::string out;
  utf8::AppendRune(out, ToUpperRune(d.rune));
  out.append(s.substr(d.size));
  return out;
}

}  // namespace cv::interactive::text
