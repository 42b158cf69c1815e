#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "fakes/fake_clock.h"
#include "platform/clock.h"

namespace cv::platform {
namespace {

// The real clock and the fake agree on a zone without daylight saving, and both carry fields
// that overflow into the next day the way mktime does.
TEST(ClockTest, RealAndFakeAgreeOnAFixedZone) {
  setenv("TZ", "<+0530>-5:30", 1);
  tzset();
  fakes::FakeClock fake({}, 5 * 3600 + 30 * 60);
  LocalTime l;
  l.year = 2026, l.month = 12, l.day = 31, l.hour = 23, l.minute = 59, l.second = 59;
  WallTime real_t = DefaultClock().FromLocal(l);
  EXPECT_EQ(real_t, fake.FromLocal(l));
  LocalTime next = l;
  next.second = 60;
  LocalTime r = DefaultClock().ToLocal(DefaultClock().FromLocal(next));
  LocalTime f = fake.ToLocal(fake.FromLocal(next));
  for (const LocalTime& x : {r, f}) {
    EXPECT_EQ(FourteenDigits(x), "20270101000000");
    EXPECT_EQ(x.utc_offset_seconds, 19800);
    EXPECT_EQ(x.weekday, 5);  // a Friday
  }
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace cv::platform
