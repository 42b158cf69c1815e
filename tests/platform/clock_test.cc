/*
 * Checks that FourteenDigits writes a LocalTime as year, month, day, hour, minute and second,
 * padding each field with zeros.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace cv::platform {
namespace {

using namespace std::chrono;

TEST(ClockTest, FourteenDigitsPadsEveryField) {
  LocalTime t;
  t.year = 2026, t.month = 3, t.day = 7, t.hour = 4, t.minute = 5, t.second = 9;
  EXPECT_EQ(FourteenDigits(t), "20260307040509");
}

}  // namespace
}  // namespace cv::platform
