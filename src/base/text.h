// Small text helpers shared by every layer. All of them work on bytes and know only ASCII
// letters and white space, except the two that say they read UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cv::text {

// Space, \t, \n, \v, \f or \r.
bool IsSpace(char c);
// White space in the Unicode sense: the ASCII ones, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool IsUnicodeSpace(char32_t r);

// s without leading and trailing ASCII white space.
std::string_view TrimSpace(std::string_view s);
// s without leading and trailing Unicode white space, read as UTF-8 (invalid bytes are kept).
std::string_view TrimUnicodeSpace(std::string_view s);
// s without leading and trailing characters that occur in `chars`.
std::string_view Trim(std::string_view s, std::string_view chars);

// ASCII letters changed; every other byte kept.
// Only the bytes from 0x20 (space) to 0x7e (tilde): what a device's text keeps of itself once
// control bytes and everything outside ASCII are dropped.
std::string PrintableASCII(std::string_view s);

std::string Lower(std::string_view s);
std::string Upper(std::string_view s);
// Equal when ASCII letters are compared without case.
bool EqualFold(std::string_view a, std::string_view b);

// The value of a hexadecimal digit (either case), or -1.
int HexValue(char c);

// s with every non-overlapping `from`, left to right, replaced by `to`. An empty `from` finds
// nothing: s comes back unchanged.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// The pieces of s between the separators; one piece (s) when there is none, so "" gives {""}.
std::vector<std::string_view> Split(std::string_view s, char sep);

// The parts with `sep` between each two.
template <typename Range>
std::string Join(const Range& parts, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& p : parts) {
    if (!first) out += sep;
    first = false;
    out += std::string_view(p);
  }
  return out;
}

}  // namespace cv::text
