// Internal to cv_interactive: the few text helpers the dialogue, the report and the bundle share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cv::interactive::text {

// The text without leading and trailing white space (ASCII and Unicode spaces).
std::string_view TrimSpace(std::string_view s);
// ASCII letters in lower or upper case; other bytes unchanged.
std::string Lower(std::string_view s);
std::string Upper(std::string_view s);
// Equal when ASCII letters are compared without regard to case.
bool EqualFold(std::string_view a, std::string_view b);
// The pieces between the separators (one piece for a text without one; "" gives {""}).
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);
// Every code point upper-cased (ToUpperRune).
std::string UpperRunes(std::string_view s);
// The first code point upper-cased, the rest unchanged.
std::string CapitalizeFirst(std::string_view s);
// Upper case of a code point (Latin, Greek, Cyrillic and Armenian letters; others unchanged).
char32_t ToUpperRune(char32_t r);

}  // namespace cv::interactive::text
