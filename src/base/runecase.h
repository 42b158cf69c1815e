// Upper and lower case by code point: the report upper-cases device and gateway texts, the proxy
// rules compare host names in lower case (the helpers in base/text.h know only ASCII).
#pragma once

#include <string>
#include <string_view>

namespace cv::runecase {

// Both directions read one table of the simple case pairs of the Latin (Basic, Latin-1, Extended-A,
// Extended Additional, fullwidth), Greek, Cyrillic and Armenian letters; other code points are
// unchanged. A pair maps both ways, so ToUpperRune(ToLowerRune(r)) == r for every capital r; only
// the small letters without a capital of their own (micro sign, dotless i, long s, final sigma)
// map to a capital that lower-cases to another letter.
char32_t ToUpperRune(char32_t r);
char32_t ToLowerRune(char32_t r);
// Every code point upper-cased (ToUpperRune); invalid bytes kept.
std::string UpperRunes(std::string_view s);
// The first code point upper-cased, the rest unchanged; the empty text stays empty.
std::string CapitalizeFirst(std::string_view s);

}  // namespace cv::runecase
