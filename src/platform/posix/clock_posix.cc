// The wall clock on Linux: the C library's view of the local time zone (TZ, /etc/localtime).
#include <time.h>

#include "platform/clock.h"

namespace cv::platform {

namespace {

class PosixClock final : public WallClock {
 public:
  WallTime Now() override { return std::chrono::system_clock::now(); }

  LocalTime ToLocal(WallTime t) override {
    auto since = t.time_since_epoch();
    auto secs = std::chrono::floor<std::chrono::seconds>(since);
    time_t tt = static_cast<time_t>(secs.count());
    struct tm tm {};
    localtime_r(&tt, &tm);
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
    out.utc_offset_seconds = tm.tm_gmtoff;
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
    time_t tt = mktime(&tm);
    return std::chrono::system_clock::from_time_t(tt) + std::chrono::nanoseconds(l.nanosecond);
  }
};

}  // namespace

WallClock& DefaultClock() {
  static PosixClock* clock = new PosixClock();  // never destroyed: abandoned tasks may still ask
  return *clock;
}

}  // namespace cv::platform
