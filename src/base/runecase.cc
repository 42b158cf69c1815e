#include "base/runecase.h"

#include <array>
#include <cstdint>

#include "base/utf8.h"

namespace cv::runecase {

namespace {

// A run of capitals [first, last] and their small letters. kShift: every code point of the run is
// a capital whose small letter lies `delta` away. kEvenCapital / kOddCapital: the run alternates
// capital and small letter (delta 1), the capitals on even or odd code points.
enum class Shape : uint8_t { kShift, kEvenCapital, kOddCapital };
struct CaseRun {
  char32_t first, last;
  Shape shape;
  int32_t delta;
  char32_t skip;  // a code point inside [first, last] that is no capital (0: none)
};

constexpr std::array<CaseRun, 22> kRuns{{
    {0x41, 0x5A, Shape::kShift, 0x20, 0},
    {0xC0, 0xDE, Shape::kShift, 0x20, 0xD7},    // Latin-1 (not the multiplication sign)
    {0x100, 0x12F, Shape::kEvenCapital, 1, 0},  // Latin Extended-A
    {0x132, 0x137, Shape::kEvenCapital, 1, 0},
    {0x139, 0x148, Shape::kOddCapital, 1, 0},
    {0x14A, 0x177, Shape::kEvenCapital, 1, 0},
    {0x178, 0x178, Shape::kShift, 0xFF - 0x178, 0},  // Y with diaeresis (small in Latin-1)
    {0x179, 0x17E, Shape::kOddCapital, 1, 0},
    {0x386, 0x386, Shape::kShift, 0x26, 0},  // Greek with tonos
    {0x388, 0x38A, Shape::kShift, 0x25, 0},
    {0x38C, 0x38C, Shape::kShift, 0x40, 0},
    {0x38E, 0x38F, Shape::kShift, 0x3F, 0},
    {0x391, 0x3AB, Shape::kShift, 0x20, 0x3A2},  // Greek (0x3A2 is unassigned)
    {0x400, 0x40F, Shape::kShift, 0x50, 0},      // Cyrillic
    {0x410, 0x42F, Shape::kShift, 0x20, 0},
    {0x460, 0x481, Shape::kEvenCapital, 1, 0},
    {0x48A, 0x4BF, Shape::kEvenCapital, 1, 0},
    {0x4D0, 0x4FF, Shape::kEvenCapital, 1, 0},
    {0x531, 0x556, Shape::kShift, 0x30, 0},       // Armenian
    {0x1E00, 0x1E95, Shape::kEvenCapital, 1, 0},  // Latin Extended Additional
    {0x1EA0, 0x1EFF, Shape::kEvenCapital, 1, 0},
    {0xFF21, 0xFF3A, Shape::kShift, 0x20, 0},  // fullwidth Latin
}};

bool IsCapitalOf(const CaseRun& run, char32_t r) {
  if (r < run.first || r > run.last || r == run.skip) return false;
  switch (run.shape) {
    case Shape::kShift:
      return true;
    case Shape::kEvenCapital:
      return (r & 1) == 0;
    case Shape::kOddCapital:
      return (r & 1) == 1;
  }
  return false;
}

}  // namespace

char32_t ToLowerRune(char32_t r) {
  for (const CaseRun& run : kRuns) {
    if (IsCapitalOf(run, r)) return static_cast<char32_t>(static_cast<int64_t>(r) + run.delta);
  }
  return r;
}

char32_t ToUpperRune(char32_t r) {
  switch (r) {  // small letters whose capital is that of another small letter
    case 0xB5:
      return 0x39C;  // micro sign: Greek capital mu
    case 0x131:
      return 'I';  // dotless i
    case 0x17F:
      return 'S';  // long s
    case 0x3C2:
      return 0x3A3;  // final sigma: capital sigma
    default:
      break;
  }
  for (const CaseRun& run : kRuns) {
    const int64_t capital = static_cast<int64_t>(r) - run.delta;
    if (capital >= 0 && IsCapitalOf(run, static_cast<char32_t>(capital))) {
      return static_cast<char32_t>(capital);
    }
  }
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
