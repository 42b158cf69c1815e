/*
 * Implements the text and JSON forms of the IPP value types and the calendar arithmetic behind
 * DateTime. DateTime stores an instant as Unix seconds plus a nanosecond part kept in 0 to
 * 999999999. FromCivil and FromUnix normalise their inputs into that form with floor division.
 * Clock turns the instant back into local clock fields by adding the stored offset; String builds
 * on Clock, and DumpText and WriteJson build on String. Collection walks its map of members and
 * visits each variant, recursing into nested collections.
 */
#include "ipp/values.h"

#include <fmt/format.h>

#include <cstdlib>

#include "base/strfmt.h"

namespace cv::ipp {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerSecond = 1000000000;

// Floor division and the matching non-negative remainder.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// The result has the sign of b. For example, FloorDiv(-7, 2) is -3 - 1 = -4, because C++ division
// truncates toward zero, and FloorMod(-7, 2) is -7 + 8 = 1.
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12, any day count).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March so the leap day falls at the end of the year; January and
  // February belong to the year before. Check with 1970-01-01: y becomes 1969, era 4, yoe 369, doy
  // 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // This is the day within a March-based year: March gives 0, April (153 + 2) / 5 = 31, and
  // January (m + 9 = 10) gives 1532 / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// This is the inverse of DaysFromCivil and fills its out-parameters: z = 0 gives 1970-01-01, and z
// = -1 gives 1969-12-31.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // The March-based year is moved back to the calendar year for January and February.
  y = yoe + era * 400 + (m <= 2);
}

}  // namespace

void Integer::WriteJson(json::Writer& w) const {
  if (isSet_) {
    w.Int(value_);
  } else {
    w.Null();
  }
}

// An unset Integer prints nil even when a value was stored with is_set false.
std::string Integer::DumpText() const { return isSet_ ? std::to_string(value_) : "nil"; }

void Boolean::WriteJson(json::Writer& w) const {
  if (isSet_) {
    w.Bool(value_);
  } else {
    w.Null();
  }
}

std::string Boolean::DumpText() const {
  if (!isSet_) return "nil";
  return value_ ? "true" : "false";
}

// The bounds are written as they are, so a negative lower bound reads like "-5-3".
std::string RangeOfInteger::String() const { return fmt::format("{}-{}", LowerBound, UpperBound); }

std::string Units::String() const {
  switch (Code) {
    case kDpi:
      return "dpi";
    case kDpcm:
      return "dpcm";
    default:
      return fmt::format("0x{:02x}", Code);
  }
}

std::string Resolution::String() const {
  return fmt::format("{}x{}{}", XRes, YRes, Units.String());
}

std::string TextWithLang::String() const { return Text + " [" + Lang + "]"; }

DateTime DateTime::FromCivil(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                             int64_t second, int64_t nanosecond, int32_t offset_seconds,
                             std::string zone_name) {
  // Months roll into years first; everything below a month is a count added to the month's start.
  const int64_t m0 = month - 1;
  // Month 13 gives m0 12, so the year goes up by one and the month becomes 1. Month 0 gives m0 -1,
  // so the year goes down by one and the month becomes 12.
  year += FloorDiv(m0, 12);
  const int64_t days = DaysFromCivil(year, FloorMod(m0, 12) + 1, 1) + (day - 1);
  // Subtracting the offset turns local clock time into UTC: 09:00 at offset -18000 becomes 14:00
  // UTC.
  int64_t secs = days * kSecondsPerDay + hour * 3600 + minute * 60 + second - offset_seconds;
  // Nanoseconds outside 0 to 999999999 carry into the seconds: -1 ns removes one second and leaves
  // nanos_ at 999999999.
  secs += FloorDiv(nanosecond, kNanosPerSecond);
  DateTime t;
  t.unix_ = secs;
  t.nanos_ = static_cast<int32_t>(FloorMod(nanosecond, kNanosPerSecond));
  t.offset_ = offset_seconds;
  t.zone_ = std::move(zone_name);
  return t;
}

DateTime DateTime::FromUnix(int64_t unix_seconds, int64_t nanosecond, int32_t offset_seconds,
                            std::string zone_name) {
  DateTime t;
  // Same carry as FromCivil, so nanos_ stays in 0 to 999999999 for any nanosecond argument.
  t.unix_ = unix_seconds + FloorDiv(nanosecond, kNanosPerSecond);
  t.nanos_ = static_cast<int32_t>(FloorMod(nanosecond, kNanosPerSecond));
  t.offset_ = offset_seconds;
  t.zone_ = std::move(zone_name);
  return t;
}

DateTime::Civil DateTime::Clock() const {
  // The clock fields are local, so the offset is added before splitting into days and seconds of
  // the day. For example, unix_ -1 at offset 0 gives day -1 and 86399 s, that is 1969-12-31
  // 23:59:59.
  const int64_t local = unix_ + offset_;
  const int64_t days = FloorDiv(local, kSecondsPerDay);
  const int64_t sod = FloorMod(local, kSecondsPerDay);
  Civil c;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(sod / 3600);
  c.minute = static_cast<int>(sod / 60 % 60);
  c.second = static_cast<int>(sod % 60);
  c.nanosecond = nanos_;
  return c;
}

// Compares only the instant with the default one; the offset and zone name are ignored.
bool DateTime::IsZero() const { return Equal(DateTime()); }

std::string DateTime::String() const {
  const Civil c = Clock();
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  if (c.nanosecond != 0) {
    std::string frac = fmt::format("{:09}", c.nanosecond);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (offset_ == 0) {
    out += 'Z';
  } else {
    const int32_t abs = std::abs(offset_);
    // Only the hours and minutes of the offset appear, so -18000 gives "-05:00"; a zero offset
    // prints "Z" instead.
    out += fmt::format("{}{:02}:{:02}", offset_ < 0 ? '-' : '+', abs / 3600, abs % 3600 / 60);
  }
  return out;
}

// The zone name follows the RFC 3339 text inside the same quotes.
std::string DateTime::DumpText() const { return strfmt::Quote(String() + " " + zone_); }

bool Collection::operator==(const Collection& o) const { return Members == o.Members; }

void Collection::WriteJson(json::Writer& w) const {
  w.BeginObject();
  // Members are written in the map's ascending name order.
  for (const auto& [name, member] : Members) {
    w.Key(name);
    std::visit(
        [&w](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            w.Null();
          } else if constexpr (std::is_same_v<T, Collection>) {
            v.WriteJson(w);
          } else {
            // Integers, booleans and strings go through json::Encode.
            json::Encode(w, v);
          }
        },
        member.Value);
  }
  w.EndObject();
}

std::string Collection::DumpText() const {
  std::string out = "ipp.Collection{";
  bool first = true;
  for (const auto& [name, member] : Members) {
    if (!first) out += ", ";
    first = false;
    out += strfmt::Quote(name);
    out += ": ";
    std::visit(
        [&out](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            out += "nil";
          } else if constexpr (std::is_same_v<T, Collection>) {
            out += v.DumpText();
          } else if constexpr (std::is_same_v<T, bool>) {
            out += v ? "true" : "false";
          } else if constexpr (std::is_same_v<T, std::string>) {
            out += strfmt::Quote(v);
          } else {
            // The only alternative left is int64_t.
            out += std::to_string(v);
          }
        },
        member.Value);
  }
  out += '}';
  return out;
}

}  // namespace cv::ipp
