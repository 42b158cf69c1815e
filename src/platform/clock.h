// The wall clock and the local time zone.
//
// Collectors schedule by the local time of day and the report and the log bundle name files by
// local time, so both must be testable at any hour: they take a Clock, DefaultClock() is the
// system's, and tests use tests/fakes/fake_clock.h. Safe to call from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

namespace cv::platform {

using WallTime = std::chrono::system_clock::time_point;

// A moment broken down in the local time zone.
struct LocalTime {
  int year = 1970;
  int month = 1;       // 1 to 12
  int day = 1;         // 1 to 31
  int hour = 0;        // 0 to 23
  int minute = 0;      // 0 to 59
  int second = 0;      // 0 to 60 (a leap second)
  int nanosecond = 0;  // 0 to 999,999,999
  int weekday = 4;     // 0 = Sunday
  // Seconds east of UTC in force at that moment (daylight saving included).
  int64_t utc_offset_seconds = 0;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual WallTime Now() = 0;
  // The moment in the local time zone of the computer.
  virtual LocalTime ToLocal(WallTime t) = 0;
  // The first moment that has this local date and time of day (fields outside their ranges are
  // carried over, as mktime does: day 32 is the first of the next month). Daylight saving is
  // taken from the zone's rules for that day.
  virtual WallTime FromLocal(const LocalTime& local) = 0;
};

// The process-wide real clock of the computer.
WallClock& DefaultClock();

// Helpers of the backends, free of system calls: the C library's broken-down time and ours.
LocalTime FromTm(const std::tm& tm, int nanosecond, int64_t utc_offset_seconds);
// The date and time of day of l, with daylight saving left for the library to find.
std::tm ToTm(const LocalTime& l);
// The whole seconds of t since the epoch, and the nanoseconds past them.
std::pair<int64_t, int> SplitSeconds(WallTime t);

// Fourteen digits of local time, year to second: "20261216031502".
std::string FourteenDigits(const LocalTime& t);
// The UTC offset of a local time as ISO 8601 writes it: "+01:00", "-03:30", "+00:00" (seconds
// of an offset are dropped).
std::string UTCOffsetText(const LocalTime& t);

}  // namespace cv::platform
