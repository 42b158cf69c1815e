// UTF-8 decoding with the usual replacement rules: an invalid or truncated sequence counts as
// one byte standing for U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cv::utf8 {

struct Decoded {
  char32_t rune;  // U+FFFD when invalid
  size_t size;    // bytes consumed, at least 1 for non-empty input
  bool invalid;
};

// Decodes the first code point of s (s must not be empty).
Decoded DecodeRune(std::string_view s);

// Number of code points, each invalid byte counting as one.
size_t RuneCount(std::string_view s);

// The first n code points of s.
std::string_view TruncateRunes(std::string_view s, size_t n);

// s without its invalid sequences.
std::string RemoveInvalid(std::string_view s);

bool IsValid(std::string_view s);

// Appends the UTF-8 encoding of r (U+FFFD for surrogates and values past U+10FFFF).
void AppendRune(std::string& out, char32_t r);

}  // namespace cv::utf8
