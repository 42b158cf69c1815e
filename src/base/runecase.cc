#include "base/runecase.h"

#include "base/utf8.h"

namespace cv::runecase {

char32_t ToUpperRune(char32_t r) {
  if (r >= 'a' && r <= 'z') return r - 0x20;
  if (r < 0x80) return r;
  if ((r >= 0xE0 && r <= 0xFE && r != 0xF7)) return r - 0x20;
  if (r == 0xFF) return 0x178;
  if (r == 0xB5) return 0x39C;
  // Latin Extended-A: pairs of capital (even) and small (odd), with a shifted stretch.
  if (r >= 0x100 && r <= 0x137) return r & ~char32_t{1};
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

std::string CapitalizeFirst(std::string_view s) {
  if (s.empty()) return {};
  utf8::Decoded d = utf8::DecodeRune(s);
  if (d.invalid) return std::string(s);
  std::string out;
  utf8::AppendRune(out, ToUpperRune(d.rune));
  out.append(s.substr(d.size));
  return out;
}

}  // namespace cv::runecase
