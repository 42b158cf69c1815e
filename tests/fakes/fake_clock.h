// A wall clock for tests: a fixed local zone (UTC plus a fixed offset, no daylight saving) and a
// time that the test sets or advances.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace cv::fakes {

class FakeClock : public platform::WallClock {
 public:
  explicit FakeClock(platform::WallTime now = {}, int64_t utc_offset_seconds = 0)
      : now_(now), offset_(utc_offset_seconds) {}

  platform::WallTime Now() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Set(platform::WallTime t) {
    std::lock_guard lock(mu_);
    now_ = t;
  }
  void Advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    now_ += std::chrono::duration_cast<platform::WallTime::duration>(d);
  }
  // Moves this clock's zone; the moment stays.
  void SetUTCOffset(int64_t seconds) {
    std::lock_guard lock(mu_);
    offset_ = seconds;
  }
  // Sets the clock to a local date and time of this clock's zone.
  void SetLocal(int year, int month, int day, int hour, int minute, int second) {
    platform::LocalTime l;
    l.year = year, l.month = month, l.day = day, l.hour = hour, l.minute = minute,
    l.second = second;
    Set(FromLocal(l));
  }

  platform::LocalTime ToLocal(platform::WallTime t) override {
    using namespace std::chrono;
    const int64_t offset = Offset();
    auto local = t + seconds(offset);
    auto day = floor<days>(local);
    year_month_day ymd{day};
    hh_mm_ss<nanoseconds> hms{duration_cast<nanoseconds>(local - day)};
    platform::LocalTime out;
    out.year = static_cast<int>(ymd.year());
    out.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    out.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    out.hour = static_cast<int>(hms.hours().count());
    out.minute = static_cast<int>(hms.minutes().count());
    out.second = static_cast<int>(hms.seconds().count());
    out.nanosecond = static_cast<int>(hms.subseconds().count());
    out.weekday = static_cast<int>(weekday{day}.c_encoding());
    out.utc_offset_seconds = offset;
    return out;
  }

  platform::WallTime FromLocal(const platform::LocalTime& l) override {
    using namespace std::chrono;
    auto ym = year_month{year{l.year}, month{1}} + months{l.month - 1};
    auto base = sys_days{ym / day{1}} + days{l.day - 1};
    auto t = base + hours{l.hour} + minutes{l.minute} + seconds{l.second} +
             nanoseconds{l.nanosecond} - seconds{Offset()};
    return time_point_cast<platform::WallTime::duration>(t);
  }

 private:
  int64_t Offset() {
    std::lock_guard lock(mu_);
    return offset_;
  }

  std::mutex mu_;
  platform::WallTime now_;
  int64_t offset_;
};

}  // namespace cv::fakes
