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
    auto [secs, nanos] = SplitSeconds(t);
    __time64_t tt = static_cast<__time64_t>(secs);
    struct tm tm {};
    _localtime64_s(&tm, &tt);
    // The local fields read as if they were UTC, less the moment itself.
    struct tm copy = tm;
    return FromTm(tm, nanos, static_cast<int64_t>(_mkgmtime64(&copy) - tt));
  }

  WallTime FromLocal(const LocalTime& l) override {
    struct tm tm = ToTm(l);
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
