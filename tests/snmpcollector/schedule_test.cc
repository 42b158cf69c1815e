/*
 * Tests the sampling schedule against a fake clock two hours east of UTC. IsActive checks a time
 * against a window whose edges shift by a fresh random jitter on each call, and the perturbation
 * helpers return random offsets within a fraction of a duration. timeToNewDay gives the wait until
 * local midnight, FormatISOTime writes UTC text, and validate corrects periods and hours in place.
 * collectorCore combines these: samplePeriod picks the active or inactive period by the window,
 * and samplePerturbation is wide on its first call after initPerturbation and narrow and fixed
 * afterwards. Random results are checked by repeating calls and asserting bounds.
 */
#include "snmpcollector/schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "fakes/fake_clock.h"
#include "fakes/log_capture.h"
#include "snmpcollector/collector.h"

namespace cv::snmpcollector {
namespace {

using namespace std::chrono_literals;
using fakes::FakeClock;

// Local times in a zone two hours east of UTC, so that a decision taken in UTC would differ.
constexpr int64_t kOffset = 2 * 3600;

// Moves the fake clock to the given local time on a fixed date and returns that instant, so
// IsActive sees the same time both as its argument and from the clock.
platform::WallTime LocalAt(FakeClock& clock, int hour, int minute) {
  clock.SetLocal(2026, 3, 14, hour, minute, 0);
  return clock.Now();
}

TEST(IsActive, WindowsByTimeOfDay) {
  struct Case {
    int start, end, hour, minute;
    bool active;
  };
  // A start after the end wraps past midnight, so 22-6 is active at 23:00 and 2:00. Equal hours,
  // 0-24 and 0-0 are active all day. 18:45 and 6:31 are more than half an hour past the end,
  // beyond any jitter, so they stay false on every try.
  const Case cases[] = {
      {8, 18, 12, 0, true}, {8, 18, 3, 0, false},  {8, 18, 18, 45, false}, {22, 6, 23, 0, true},
      {22, 6, 2, 0, true},  {22, 6, 12, 0, false}, {0, 24, 3, 0, true},    {0, 24, 12, 0, true},
      {9, 9, 3, 0, true},   {9, 9, 23, 59, true},  {0, 0, 4, 0, true},     {22, 6, 6, 31, false},
  };
  FakeClock clock({}, kOffset);
  for (const Case& c : cases) {
    // The jitter is random: the same answer a hundred times over.
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(IsActive({c.start, c.end}, LocalAt(clock, c.hour, c.minute), clock), c.active)
          << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
    }
  }
}

TEST(IsActive, EdgesMoveByAFreshJitterEachCall) {
  FakeClock clock({}, kOffset);
  const platform::WallTime t = LocalAt(clock, 7, 50);  // 10 minutes before the window opens
  std::set<bool> seen;
  // 7:50 lies within jitter range of the 8:00 edge, so over many calls it should come out both
  // active and inactive. The loop stops as soon as both answers have been seen.
  for (int i = 0; i < 300 && seen.size() < 2; ++i) seen.insert(IsActive({8, 18}, t, clock));
  EXPECT_EQ(seen.size(), 2u);
  // Half an hour or more outside an edge is never active.
  for (int i = 0; i < 200; ++i) {
    ASSERT_FALSE(IsActive({8, 18}, LocalAt(clock, 7, 29), clock));
    ASSERT_FALSE(IsActive({8, 18}, LocalAt(clock, 18, 31), clock));
    // Exactly 18:00 counts as inside the window for any jitter, so the end hour is inclusive.
    ASSERT_TRUE(IsActive({8, 18}, LocalAt(clock, 18, 0), clock));  // edges included
  }
}

TEST(Perturbation, StaysWithinItsFraction) {
  for (int i = 0; i < 2000; ++i) {
    // A fraction of 0.5 of 10 minutes bounds the result to ±5 minutes. The positive variant with
    // 1.0 of 30 minutes falls in [0, 30 min).
    const Duration p = CalcPercentPerturbation(10min, 0.5);
    ASSERT_LE(p, Duration(5min));
    ASSERT_GE(p, -Duration(5min));
    const Duration q = CalcPositivePercentPerturbation(30min, 1.0);
    ASSERT_GE(q, Duration::zero());
    ASSERT_LT(q, Duration(30min));
  }
  EXPECT_EQ(CalcPercentPerturbation(Duration::zero(), 0.5), Duration::zero());
}

TEST(TimeToNewDay, ReachesTheFirstHourAfterLocalMidnight) {
  FakeClock clock({}, kOffset);
  for (int i = 0; i < 50; ++i) {
    const platform::WallTime t = LocalAt(clock, 22, 30);
    // From 22:30 local, local midnight is 90 minutes away, and the upper bound allows up to an
    // hour past it. UTC midnight would be 3.5 hours away, so the day and hour checks show the wait
    // is measured in local time.
    const Duration d = timeToNewDay(t, clock);
    ASSERT_GE(d, Duration(90min));
    ASSERT_LT(d, Duration(150min));
    const platform::LocalTime at =
        clock.ToLocal(t + std::chrono::duration_cast<platform::WallTime::duration>(d));
    ASSERT_EQ(at.day, 15);
    ASSERT_EQ(at.hour, 0);
  }
}

TEST(FormatISOTime, UTCWithAShortFraction) {
  using namespace std::chrono;
  const platform::WallTime base = sys_days{2024y / 3 / 1} + 9h + 5min + 7s;
  struct Case {
    platform::WallTime t;
    const char* text;
  };
  // The fraction is kept to milliseconds with trailing zeros dropped: 250 ms gives .25, and 300 us
  // gives no fraction at all. 999999 us gives .999, so the value is truncated rather than rounded.
  const Case cases[] = {
      {base + 250ms, "2024-03-01T09:05:07.25Z"},
      {base, "2024-03-01T09:05:07Z"},
      {base + 1ms, "2024-03-01T09:05:07.001Z"},
      {base + 999999us, "2024-03-01T09:05:07.999Z"},
      {base + 300us, "2024-03-01T09:05:07Z"},
      {sys_days{2023y / 12 / 31} + 23h + 59min + 59s + 100ms, "2023-12-31T23:59:59.1Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatISOTime(c.t), c.text);
}

class Validate : public fakes::LoggedTest {};

TEST_F(Validate, CorrectsPeriodsAndWindows) {
  StatusCollectorConfig s;
  s.SamplePeriodActive = 60s;
  s.SamplePeriodInactive = 10s;
  s.ActiveTimeOfDay = {25, 6};
  // The inactive period of 10 s is shorter than the active one, so it is raised to 60 s. Start
  // hour 25 is out of range and resets both hours to 0, which the IsActive cases show is all day.
  // The unset clock becomes the default one.
  validate(s);
  EXPECT_EQ(s.SamplePeriodInactive, Duration(60s));
  EXPECT_EQ(s.ActiveTimeOfDay.StartHour, 0);
  EXPECT_EQ(s.ActiveTimeOfDay.EndHour, 0);
  EXPECT_EQ(s.getTimeNow, &platform::DefaultClock());
  EXPECT_TRUE(cap.Has(
      "SUPPORT: Expected samplePeriodInactive to be greater than samplePeriodActive so that it is "
      "set to active one to reduce sampling frequency out of work hours"));

  CounterCollectorConfig c;
  c.SamplePeriodActive = 1s;
  // The inactive period left unset is raised to the active 1 s, and end hour -1 resets the window.
  // This config type logs the same warning with different capitalisation.
  c.ActiveTimeOfDay = {8, -1};
  validate(c);
  EXPECT_EQ(c.SamplePeriodInactive, Duration(1s));
  EXPECT_EQ(c.ActiveTimeOfDay.StartHour, 0);
  EXPECT_TRUE(cap.Has(
      "SUPPORT: Expected SamplePeriodInactive to be greater than SamplePeriodActive so that it is "
      "set to active one to reduce sampling frequency out of work hours"));

  SupplyCollectorConfig ok;
  ok.SamplePeriodActive = 1s;
  ok.SamplePeriodInactive = 2s;
  ok.ActiveTimeOfDay = {22, 6};
  // A valid config is left as it is and adds no log line, which the line count before and after
  // shows.
  const size_t before = cap.lines.size();
  validate(ok);
  EXPECT_EQ(ok.SamplePeriodInactive, Duration(2s));
  EXPECT_EQ(ok.ActiveTimeOfDay.StartHour, 22);
  EXPECT_EQ(cap.lines.size(), before);
}

// The core's period and perturbation against a fake clock.
TEST(SamplePeriod, ByTheWindowAndThePerturbationsAfterIt) {
  FakeClock clock({}, kOffset);
  CollectorConfig cfg;
  cfg.SamplePeriodActive = 10min;
  cfg.SamplePeriodInactive = 60min;
  cfg.ActiveTimeOfDay = {8, 18};
  cfg.getTimeNow = &clock;
  // The core reads the time through cfg.getTimeNow, so samplePeriod follows the fake clock: 12:00
  // is inside 8-18 and 3:00 is outside it.
  collectorCore core("status", {}, cfg, Context(), nullptr);
  LocalAt(clock, 12, 0);
  EXPECT_EQ(core.samplePeriod(), Duration(10min));
  LocalAt(clock, 3, 0);
  EXPECT_EQ(core.samplePeriod(), Duration(60min));

  LocalAt(clock, 12, 0);
  // The first perturbation after initPerturbation stays within half the 10-minute period. Every
  // later one stays within ±30 s, a twentieth of the period, and keeps the same value on each
  // call.
  core.initPerturbation();
  const Duration first = core.samplePerturbation();
  EXPECT_LE(first, Duration(5min));
  EXPECT_GE(first, -Duration(5min));
  const Duration later = core.samplePerturbation();
  EXPECT_LE(later, Duration(30s));
  EXPECT_GE(later, -Duration(30s));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(core.samplePerturbation(), later);

  CollectorConfig zero;
  zero.getTimeNow = &clock;
  // With a default config both periods are zero, so the period plus its perturbation is zero at
  // every call.
  collectorCore z("supply", {}, zero, Context(), nullptr);
  z.initPerturbation();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(z.samplePeriod() + z.samplePerturbation(), Duration::zero());
}

TEST(SamplePeriod, ShortInactivePeriodSamplesAtTheActiveOneAllDay) {
  FakeClock clock({}, kOffset);
  StatusCollectorConfig cfg;
  cfg.SamplePeriodActive = 10min;
  cfg.SamplePeriodInactive = 1min;
  cfg.ActiveTimeOfDay = {8, 18};
  cfg.getTimeNow = &clock;
  // validate raises the 1-minute inactive period to the 10-minute active one, so samples stay 10
  // minutes apart at every hour.
  validate(cfg);
  collectorCore core("status", {}, cfg, Context(), nullptr);
  for (int hour : {0, 3, 12, 20}) {
    LocalAt(clock, hour, 0);
    EXPECT_EQ(core.samplePeriod(), Duration(10min)) << hour;
  }
}

}  // namespace
}  // namespace cv::snmpcollector
