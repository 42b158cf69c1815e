// Text forms that fmt does not provide: quoted texts with escapes, number lists, durations with
// their unit, and padding or cutting by code points rather than bytes.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace cv::strfmt {

// The text in double quotes with escapes: \a \b \f \n \r \t \v \\ \" by name, other ASCII
// controls as \xNN, non-printable code points as \uNNNN (\UNNNNNNNN above U+FFFF), each byte of
// an invalid UTF-8 sequence as \xNN; printable code points are kept as they are.
std::string Quote(std::string_view s);

// True when Quote keeps the code point as it is (letters, marks, numbers, punctuation, symbols
// and the ASCII space).
bool IsPrint(char32_t r);

// The numbers in square brackets separated by single spaces: "[9263 9264 9266]", "[]".
template <std::integral T>
requires(!std::is_same_v<T, bool>) std::string FormatNumberList(std::span<const T> values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(values[i]);
  }
  out += ']';
  return out;
}

template <std::integral T, typename A>
requires(!std::is_same_v<T, bool>) std::string FormatNumberList(const std::vector<T, A>& values) {
  return FormatNumberList(std::span<const T>(values));
}

// The duration with its unit: "0s", "1ns", "1.5µs", "250ms", "1.5s", "1m30s", "1h0m0s",
// "-2h45m0.5s". Below one second the largest of ns, µs and ms that fits; from one second on
// hours, minutes and seconds, leading zero parts left out. Fractions lose their trailing zeros.
std::string FormatDuration(std::chrono::nanoseconds d);

// s padded with spaces to width code points, on the right (PadRight) or the left (PadLeft).
// Texts of width code points or more are returned unchanged. Invalid bytes count as one each.
std::string PadRight(std::string_view s, size_t width);
std::string PadLeft(std::string_view s, size_t width);

// At most the first n code points of s.
std::string_view Truncate(std::string_view s, size_t n);

}  // namespace cv::strfmt
