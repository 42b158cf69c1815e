#include "platform/stdstreams.h"

#include "base/utf8.h"

namespace cv::platform {

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    utf8::AppendRune(out, c);  // a surrogate left alone becomes U+FFFD
  }
  return out;
}

}  // namespace cv::platform
