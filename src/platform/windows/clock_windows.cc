// The wall clock on Windows: the C runtime's view of the local time zone (TZ when set, otherwise
// the system's time-zone settings), with 64-bit times.
#include <time.h>

#include "platform/clock.h"

namespace cv::platform {

namespace {

class WindowsClock final : public WallClock {
 public:
  WallTime Now() override { return std::chrono::system_clock::now(); }

  LocalTime ToLocal(WallTime t) override {
    auto since = t.time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since);
    __time64_t tt = static_cast<__time64_t>(secs.count());
    struct tm tm {};
    _localtime64_s(&tm, &tt);
    LocalTime out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.nanosecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
    out.weekday = tm.tm_wday;
    // The local fields read as if they were UTC, less the moment itself.
    struct tm copy = tm;
    out.utc_offset_seconds = static_cast<int64_t>(_mkgmtime64(&copy) - tt);
    return out;
  }

  WallTime FromLocal(const LocalTime& l) override {
    struct tm tm {};
    tm.tm_year = l.year - 1900;
    tm.tm_mon = l.month - 1;
    tm.tm_mday = l.day;
    tm.tm_hour = l.hour;
    tm.tm_min = l.minute;
    tm.tm_sec = l.second;
    tm.tm_isdst = -1;
    __time64_t tt = _mktime64(&tm);
    return std::chrono::system_clock::time_point(std::chrono::seconds(tt)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(
               std::chrono::nanoseconds(l.nanosecond));
  }
};

}  // namespace

WallClock& DefaultClock() {
  static WindowsClock* clock = new WindowsClock();  // never destroyed: abandoned tasks may ask
  return *clock;
}

}  // namespace cv::platform
