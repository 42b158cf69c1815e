// One process-wide thread that runs callbacks at given times (the deadlines of contexts).
// Internal to base/.
#pragma once

#include <cstdint>
#include <functional>

#include "base/context.h"

namespace cv::detail {

// Schedules fn to run on the timer thread at `when`. Returns an id for CancelTimer.
uint64_t ScheduleTimer(Clock::time_point when, std::function<void()> fn);
// Removes a timer that has not fired yet; a no-op otherwise.
void CancelTimer(uint64_t id);

}  // namespace cv::detail
