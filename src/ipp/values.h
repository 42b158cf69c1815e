// IPP values that the native types cannot carry: integers and booleans that remember whether a
// value arrived, ranges, resolutions, texts with a language, date-times with their UTC offset and
// collections. Each has a text form, and the JSON and dump views of json.h and dump.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"

namespace cv::ipp {

// The one-byte value tags of RFC 8010 that this package writes or inspects, and the common ones
// records declare for their attributes.
enum class ValueTag : uint8_t {
  kEndOfAttributes = 0x03,
  kUnsupported = 0x10,
  kUnknown = 0x12,
  kNoValue = 0x13,
  kInteger = 0x21,
  kBoolean = 0x22,
  kEnum = 0x23,
  kDateTime = 0x31,
  kResolution = 0x32,
  kRangeOfInteger = 0x33,
  kBegCollection = 0x34,
  kTextWithLanguage = 0x35,
  kNameWithLanguage = 0x36,
  kEndCollection = 0x37,
  kTextWithoutLanguage = 0x41,
  kNameWithoutLanguage = 0x42,
  kKeyword = 0x44,
  kUri = 0x45,
  kUriScheme = 0x46,
  kCharset = 0x47,
  kNaturalLanguage = 0x48,
  kMimeMediaType = 0x49,
  kMemberAttrName = 0x4A,
};

// An integer that knows whether it was set. The decoder sets the mark when a value arrives; the
// encoder's omit-empty rule looks at it, and writes the value whether or not it is set.
class Integer {
 public:
  Integer() = default;
  explicit Integer(int64_t value, bool is_set = true) : isSet_(is_set), value_(value) {}
  int64_t Get() const { return value_; }
  bool IsSet() const { return isSet_; }
  bool operator==(const Integer&) const = default;
  static constexpr std::string_view kTypeName = "ipp.Integer";
  void WriteJson(json::Writer& w) const;  // the number, or null when not set
  std::string DumpText() const;           // the number, or nil when not set

 private:
  bool isSet_ = false;
  int64_t value_ = 0;
};

// A boolean that knows whether it was set; see Integer.
class Boolean {
 public:
  Boolean() = default;
  explicit Boolean(bool value, bool is_set = true) : isSet_(is_set), value_(value) {}
  bool Get() const { return value_; }
  bool IsSet() const { return isSet_; }
  bool operator==(const Boolean&) const = default;
  static constexpr std::string_view kTypeName = "ipp.Boolean";
  void WriteJson(json::Writer& w) const;
  std::string DumpText() const;

 private:
  bool isSet_ = false;
  bool value_ = false;
};

struct RangeOfInteger {
  int64_t LowerBound = 0;
  int64_t UpperBound = 0;

  bool IsZero() const { return LowerBound == 0 && UpperBound == 0; }
  std::string String() const;  // "1-99"
  bool operator==(const RangeOfInteger&) const = default;

  static constexpr std::string_view kTypeName = "ipp.RangeOfInteger";
  template <typename V>
  void Describe(V& v) const {
    v.Field("LowerBound", "LowerBound", LowerBound);
    v.Field("UpperBound", "UpperBound", UpperBound);
  }
};

// The units code of a resolution: 3 dots per inch, 4 dots per centimetre.
struct Units {
  static constexpr uint8_t kDpi = 3;
  static constexpr uint8_t kDpcm = 4;
  uint8_t Code = 0;

  bool IsValid() const { return Code == kDpi || Code == kDpcm; }
  std::string String() const;  // "dpi", "dpcm", otherwise the code as "0x05"
  bool operator==(const Units&) const = default;
  static constexpr std::string_view kTypeName = "ipp.Units";
  void WriteJson(json::Writer& w) const { w.Uint(Code); }
  std::string DumpText() const { return std::to_string(Code); }
};

struct Resolution {
  int32_t XRes = 0;
  int32_t YRes = 0;
  ipp::Units Units;

  bool IsZero() const { return XRes == 0 && YRes == 0 && Units.Code == 0; }
  std::string String() const;  // "600x600dpi"
  bool operator==(const Resolution&) const = default;

  static constexpr std::string_view kTypeName = "ipp.Resolution";
  template <typename V>
  void Describe(V& v) const {
    v.Field("XRes", "XRes", XRes);
    v.Field("YRes", "YRes", YRes);
    v.Field("Units", "Units", Units);
  }
};

struct TextWithLang {
  std::string Lang;
  std::string Text;

  bool IsZero() const { return Lang.empty() && Text.empty(); }
  std::string String() const;  // "Hello [en]"
  bool operator==(const TextWithLang&) const = default;

  static constexpr std::string_view kTypeName = "ipp.TextWithLang";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Lang", "Lang", Lang);
    v.Field("Text", "Text", Text);
  }
};

// A point in time with its offset from UTC and the name of its zone. The default value is the
// unset time: 1 January of year 1, 00:00:00 UTC.
class DateTime {
 public:
  // The clock fields of the time in its own zone.
  struct Civil {
    int64_t year = 1;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int nanosecond = 0;
    bool operator==(const Civil&) const = default;
  };

  DateTime() = default;

  // The time with these clock fields in the zone offset_seconds east of UTC. Fields out of range
  // roll over into the next unit (month 13 is January of the next year, second 60 the next
  // minute, and so on), also downwards (day 0 is the last day of the month before).
  static DateTime FromCivil(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                            int64_t second, int64_t nanosecond, int32_t offset_seconds,
                            std::string zone_name);
  // The instant unix_seconds + nanosecond after 1970-01-01 UTC, shown in the given zone.
  static DateTime FromUnix(int64_t unix_seconds, int64_t nanosecond, int32_t offset_seconds = 0,
                           std::string zone_name = "UTC");

  Civil Clock() const;
  int64_t Unix() const { return unix_; }
  int32_t Nanosecond() const { return nanos_; }
  int32_t Offset() const { return offset_; }
  const std::string& ZoneName() const { return zone_; }

  // True for the unset instant, whatever the zone.
  bool IsZero() const;
  // Same instant, whatever the zone.
  bool Equal(const DateTime& o) const { return unix_ == o.unix_ && nanos_ == o.nanos_; }
  // Same instant, offset and zone name.
  bool operator==(const DateTime&) const = default;

  // RFC 3339 with the fraction's trailing zeros left out: "2024-03-05T14:07:09.25-05:00".
  std::string String() const;
  static constexpr std::string_view kTypeName = "ipp.DateTime";
  void WriteJson(json::Writer& w) const { w.String(String()); }
  std::string DumpText() const;

 private:
  int64_t unix_ = -62135596800;  // 0001-01-01T00:00:00Z
  int32_t nanos_ = 0;            // 0 to 999999999
  int32_t offset_ = 0;           // seconds east of UTC
  std::string zone_ = "UTC";
};

// A collection value: member names mapped to integers, booleans, texts or nested collections.
// Members are kept in ascending byte order of their names, the order they are written in.
struct CollectionMember;

struct Collection {
  std::map<std::string, CollectionMember> Members;

  bool Empty() const { return Members.empty(); }
  bool operator==(const Collection&) const;
  static constexpr std::string_view kTypeName = "ipp.Collection";
  void WriteJson(json::Writer& w) const;
  std::string DumpText() const;  // ipp.Collection{"a": "x", "b": 1}
};

struct CollectionMember {
  // std::monostate is a member without a value; writing it fails.
  std::variant<std::monostate, int64_t, bool, std::string, Collection> Value;

  CollectionMember() = default;
  CollectionMember(int64_t v) : Value(v) {}  // NOLINT: implicit for brace-initialised tables
  CollectionMember(int v) : Value(int64_t{v}) {}
  CollectionMember(bool v) : Value(v) {}
  CollectionMember(std::string v) : Value(std::move(v)) {}
  CollectionMember(const char* v) : Value(std::string(v)) {}
  CollectionMember(Collection v) : Value(std::move(v)) {}
  bool operator==(const CollectionMember&) const = default;
};

}  // namespace cv::ipp
