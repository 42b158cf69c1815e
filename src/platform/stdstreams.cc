#include "platform/stdstreams.h"

#include "base/utf8.h"

namespace cv::platform {

namespace {

void AppendUtf16(std::u16string& out, char32_t r) {
  if (r < 0x10000) {
    out.push_back(static_cast<char16_t>(r));
    return;
  }
  r -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (r >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
}

// Whether s (shorter than 4 bytes) is the start of a valid sequence that lacks its last bytes.
bool IncompleteSequence(std::string_view s) {
  auto b0 = static_cast<unsigned char>(s[0]);
  size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return false;
  }
  if (s.size() >= len) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (i == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return false;
  }
  return true;
}

void DecodeAll(std::string_view s, std::u16string& out) {
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeRune(s);
    AppendUtf16(out, d.rune);
    s.remove_prefix(d.size);
  }
}

}  // namespace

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

void Utf8ToUtf16::Feed(std::string_view piece, std::u16string& out) {
  std::string joined;
  std::string_view s = piece;
  if (!tail_.empty()) {
    joined = tail_ + std::string(piece);
    s = joined;
    tail_.clear();
  }
  // The last sequence start within 3 bytes of the end, if the bytes after it do not finish it.
  size_t keep = s.size();
  for (size_t k = 1; k <= 3 && k <= s.size(); ++k) {
    auto c = static_cast<unsigned char>(s[s.size() - k]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    if (IncompleteSequence(s.substr(s.size() - k))) keep = s.size() - k;
    break;
  }
  DecodeAll(s.substr(0, keep), out);
  tail_.assign(s.substr(keep));
}

void Utf8ToUtf16::Finish(std::u16string& out) {
  DecodeAll(tail_, out);
  tail_.clear();
}

std::streamsize Utf16StreamBuf::xsputn(const char* s, std::streamsize n) {
  std::lock_guard lock(mu_);
  wide_.clear();
  conv_.Feed(std::string_view(s, static_cast<size_t>(n)), wide_);
  if (!wide_.empty()) sink_.Write(wide_);
  return n;
}

Utf16StreamBuf::int_type Utf16StreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

}  // namespace cv::platform
