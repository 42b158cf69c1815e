// The wall clock on Linux: the C library's view of the local time zone (TZ, /etc/localtime).
#include <time.h>

#include "platform/clock.h"

namespace cv::platform {

namespace {

class PosixClock final : public WallClock {
 public:
  WallTime Now() override { return std::chrono::system_clock::now(); }

  LocalTime ToLocal(WallTime t) override {
    auto [secs, nanos] = SplitSeconds(t);
    time_t tt = static_cast<time_t>(secs);
    struct tm tm {};
    localtime_r(&tt, &tm);
    return FromTm(tm, nanos, tm.tm_gmtoff);
  }

  WallTime FromLocal(const LocalTime& l) override {
    struct tm tm = ToTm(l);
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
