/*
 * Computes sample timing for the collectors: active-hours checks with random edge jitter,
 * symmetric and positive perturbations from a secure fraction, the delay to just after local
 * midnight, and UTC time stamps.
 */
#include "snmpcollector/schedule.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <random>

#include <fmt/format.h>

#include "platform/random.h"

namespace cv::snmpcollector {

namespace {

using platform::LocalTime;
using platform::WallTime;

std::mt19937_64& pseudoRandom() {
  // Seeded once per thread; it is used only when the secure source throws, and by timeToNewDay.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return gen;
}

// `day` days after the local date of `date` at hour:00:00 (hour 24 is the next midnight).
WallTime atHour(const LocalTime& date, int day, int hour, platform::WallClock& zone) {
  LocalTime l;
  l.year = date.year;
  l.month = date.month;
  l.day = date.day + day;
  l.hour = hour;
  return zone.FromLocal(l);
}

}  // namespace

double secureUnitFraction() {
  try {
    // The result ranges from 0 to 9999/10000 = 0.9999, so it never reaches 1.
    return static_cast<double>(platform::SecureIntRange(0, 9999)) / 10000.0;
  } catch (const std::exception&) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(pseudoRandom());
  }
}

Duration CalcPercentPerturbation(Duration d, double fraction) {
  const double r = secureUnitFraction();
  // For d = 10 s and fraction 0.1: r = 0 gives +1 s, r = 0.5 gives 0, and r = 0.9999 gives about
  // -0.9998 s.
  return Duration(
      static_cast<int64_t>((fraction - r * 2 * fraction) * static_cast<double>(d.count())));
}

Duration CalcPositivePercentPerturbation(Duration d, double fraction) {
  const double r = secureUnitFraction();
  return Duration(static_cast<int64_t>(r * fraction * static_cast<double>(d.count())));
}

bool IsActive(const ActiveTimeOfDay& w, WallTime t, platform::WallClock& zone) {
  // These two cases return before any jitter is drawn, so they never consult the clock or the
  // zone.
  if (w.StartHour == w.EndHour) return true;
  if (w.StartHour == 0 && (w.EndHour == 0 || w.EndHour > 23)) return true;
  const Duration jitter = CalcPositivePercentPerturbation(std::chrono::minutes(30), 1.0);
  const LocalTime d = zone.ToLocal(t);
  auto within = [&](WallTime from, WallTime to) {
    return !(t < from - jitter) && !(t > to + jitter);
  };
  if (w.StartHour < w.EndHour) {
    return within(atHour(d, 0, w.StartHour, zone), atHour(d, 0, w.EndHour, zone));
  }
  // For a window across midnight such as 22 to 6, both tonight's window (today 22:00 to tomorrow
  // 06:00) and last night's (yesterday 22:00 to today 06:00) are checked, so 02:00 and 23:00 are
  // both active.
  return within(atHour(d, 0, w.StartHour, zone), atHour(d, 1, w.EndHour, zone)) ||
         within(atHour(d, -1, w.StartHour, zone), atHour(d, 0, w.EndHour, zone));
}

Duration timeToNewDay(WallTime t, platform::WallClock& zone) {
  const WallTime midnight = atHour(zone.ToLocal(t), 1, 0, zone);
  const int64_t hour = std::chrono::duration_cast<Duration>(std::chrono::hours(1)).count();
  // A random extra of 0 to just under one hour spreads the nightly samples of many collectors
  // across that hour.
  const Duration extra(std::uniform_int_distribution<int64_t>(0, hour - 1)(pseudoRandom()));
  return std::chrono::duration_cast<Duration>(midnight - t) + extra;
}

std::string FormatISOTime(WallTime t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const auto ms = duration_cast<milliseconds>(t - day).count();
  const int64_t sec = ms / 1000;
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), sec / 3600,
                  sec / 60 % 60, sec % 60);
  if (int64_t frac = ms % 1000; frac != 0) {
    std::string digits = fmt::format("{:03}", frac);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out + "Z";
}

}  // namespace cv::snmpcollector
