// IPP attribute groups: arbitrary bytes decoded into a record that has every mapped field type.
// Decoding must end in success or an error, never read past the input, and what it decoded must
// encode; encoding is stable after one decode (decode(encode(x)) encodes to the same bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ipp/ipp.h"

namespace {

using cv::ipp::Attr;
using cv::ipp::ValueTag;

struct Record {
  std::string Text;
  bool Flag = false;
  int64_t Number = 0;
  std::vector<std::string> Texts;
  std::vector<int64_t> Numbers;
  std::vector<bool> Flags;
  cv::ipp::Integer Count;
  cv::ipp::Boolean Accepting;
  cv::ipp::RangeOfInteger Range;
  cv::ipp::Resolution Res;
  std::vector<cv::ipp::Resolution> Resolutions;
  cv::ipp::TextWithLang Info;
  std::vector<cv::ipp::TextWithLang> Infos;
  cv::ipp::DateTime When;
  std::vector<cv::ipp::DateTime> Times;
  std::vector<cv::ipp::RangeOfInteger> Ranges;
  std::vector<cv::ipp::Integer> Ints;
  std::vector<cv::ipp::Boolean> Bools;
  cv::ipp::Collection Media;
  std::optional<std::string> Location;
  std::optional<std::vector<int64_t>> States;

  template <typename V>
  void Describe(V& v) const {
    const unsigned o = cv::ipp::kOmitEmpty;
    const unsigned n = cv::json::kNone;
    // Single-letter names so that the fuzzer finds them quickly.
    v.Field("Text", "", Text, n, Attr{"a", ValueTag::kKeyword, o});
    v.Field("Flag", "", Flag, n, Attr{"b", ValueTag::kBoolean, o});
    v.Field("Number", "", Number, n, Attr{"c", ValueTag::kInteger, o});
    v.Field("Texts", "", Texts, n, Attr{"d", ValueTag::kKeyword, o});
    v.Field("Numbers", "", Numbers, n, Attr{"e", ValueTag::kEnum, o});
    v.Field("Flags", "", Flags, n, Attr{"f", ValueTag::kBoolean, o});
    v.Field("Count", "", Count, n, Attr{"g", ValueTag::kInteger, o});
    v.Field("Accepting", "", Accepting, n, Attr{"h", ValueTag::kBoolean, o});
    v.Field("Range", "", Range, n, Attr{"i", ValueTag::kRangeOfInteger, o});
    v.Field("Res", "", Res, n, Attr{"j", ValueTag::kResolution, o});
    v.Field("Resolutions", "", Resolutions, n, Attr{"k", ValueTag::kResolution, o});
    v.Field("Info", "", Info, n, Attr{"l", ValueTag::kTextWithLanguage, o});
    v.Field("Infos", "", Infos, n, Attr{"m", ValueTag::kTextWithLanguage, o});
    v.Field("When", "", When, n, Attr{"n", ValueTag::kDateTime, o});
    v.Field("Times", "", Times, n, Attr{"o", ValueTag::kDateTime, o});
    v.Field("Ranges", "", Ranges, n, Attr{"p", ValueTag::kRangeOfInteger, o});
    v.Field("Ints", "", Ints, n, Attr{"q", ValueTag::kInteger, o});
    v.Field("Bools", "", Bools, n, Attr{"r", ValueTag::kBoolean, o});
    v.Field("Media", "", Media, n, Attr{"s", ValueTag::kBegCollection, o});
    v.Field("Location", "", Location, n, Attr{"t", ValueTag::kTextWithoutLanguage, o});
    v.Field("States", "", States, n, Attr{"u", ValueTag::kEnum, o});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Record first;
  cv::ipp::ByteReader r(std::span<const uint8_t>(data, size));
  (void)cv::ipp::AttributeUnmarshal(r, first);
  if (r.Offset() > size) std::abort();

  // Whatever was decoded (also before an error) fits the wire form again.
  auto enc1 = cv::ipp::AttributeMarshal(first);
  if (enc1.err) std::abort();
  Record second;
  if (cv::ipp::AttributeUnmarshal(enc1.value, second)) std::abort();
  auto enc2 = cv::ipp::AttributeMarshal(second);
  if (enc2.err || enc2.value != enc1.value) std::abort();
  return 0;
}
