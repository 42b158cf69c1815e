/*
 * Conversions between the C library's broken-down time and LocalTime, and two text forms of a
 * local time, none of them calling the system.
 */
#include "platform/clock.h"

#include <fmt/format.h>

namespace cv::platform {

LocalTime FromTm(const std::tm& tm, int nanosecond, int64_t utc_offset_seconds) {
  LocalTime out;
  // tm counts years from 1900 and months from 0; ToTm undoes these offsets.
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.nanosecond = nanosecond;
  out.weekday = tm.tm_wday;
  out.utc_offset_seconds = utc_offset_seconds;
  return out;
}

std::tm ToTm(const LocalTime& l) {
  std::tm tm{};
  tm.tm_year = l.year - 1900;
  tm.tm_mon = l.month - 1;
  tm.tm_mday = l.day;
  tm.tm_hour = l.hour;
  tm.tm_min = l.minute;
  tm.tm_sec = l.second;
  // -1 asks mktime to decide daylight saving for that date itself.
  tm.tm_isdst = -1;
  return tm;
}

std::pair<int64_t, int> SplitSeconds(WallTime t) {
  auto since = t.time_since_epoch();
  // floor, unlike truncation, keeps the nanoseconds non-negative before the epoch: -0.5 s becomes
  // -1 s and 500,000,000 ns.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  return {
      secs.count(),
      static_cast<int>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count())};
}

std::string FourteenDigits(const LocalTime& t) {
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

std::string UTCOffsetText(const LocalTime& t) {
  const bool west = t.utc_offset_seconds < 0;
  // Working on the absolute value keeps both parts positive: -12600 s is 210 minutes west, giving
  // "-03:30". Leftover seconds are dropped.
  const int64_t minutes = (west ? -t.utc_offset_seconds : t.utc_offset_seconds) / 60;
  return fmt::format("{}{:02}:{:02}", west ? '-' : '+', minutes / 60, minutes % 60);
}

}  // namespace cv::platform
