// Upper case by code point, which the report needs for device and gateway texts, and lower case,
// which the proxy rules compare host names in (the helpers in base/text.h know only ASCII).
#pragma once

#include <string>
#include <string_view>

namespace cv::runecase {

// Upper case of a code point (Latin, Greek, Cyrillic and Armenian letters; others unchanged).
char32_t ToUpperRune(char32_t r);
// Every code point upper-cased (ToUpperRune); invalid bytes kept.
std::string UpperRunes(std::string_view s);
// The first code point upper-cased, the rest unchanged; the empty text stays empty.
std::string CapitalizeFirst(std::string_view s);

}  // namespace cv::runecase
