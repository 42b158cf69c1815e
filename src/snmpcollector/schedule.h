// schedule: when the SNMP collectors sample.
//
// A site's working hours (ActiveTimeOfDay) choose between two sample periods; each edge of the
// window moves outward by a fresh random amount of up to 30 minutes at every decision, so that
// many collectors do not all switch at the same moment. Waits are offset by random perturbations
// drawn from the system's secure random source. Also the delay to shortly after the next local
// midnight (the nightly counter sample) and the time-stamp form of events.
#pragma once

#include <chrono>
#include <string>

#include "platform/clock.h"

namespace cv::snmpcollector {

using Duration = std::chrono::nanoseconds;

// Working hours, 0 to 24 each; EndHour < StartHour for a window across midnight, {0, 0} always.
struct ActiveTimeOfDay {
  static constexpr std::string_view kTypeName = "activetimeofday.ActiveTimeOfDay";
  int StartHour = 0;
  int EndHour = 0;

  template <typename V>
  void Describe(V& v) const {
    v.Field("StartHour", "StartHour", StartHour);
    v.Field("EndHour", "EndHour", EndHour);
  }
};

// Whether t lies in the window, in the local time zone of `zone`, with both edges moved outward
// by a jitter of 0 to 30 minutes drawn anew at each call.
bool IsActive(const ActiveTimeOfDay& window, platform::WallTime t, platform::WallClock& zone);

// A duration between -fraction*d and +fraction*d (cut toward zero to whole nanoseconds).
Duration CalcPercentPerturbation(Duration d, double fraction);
// A duration between 0 and fraction*d.
Duration CalcPositivePercentPerturbation(Duration d, double fraction);

// A uniform number in [0, 1) in steps of 1/10000 from the secure random source, or from the
// ordinary pseudo-random generator when that source fails.
double secureUnitFraction();

// From t to a moment in the first hour after the next local midnight of `zone`.
Duration timeToNewDay(platform::WallTime t, platform::WallClock& zone);

// t in UTC as "2024-03-01T09:05:07.25Z": 1 to 3 fraction digits without trailing zeros, none
// for a whole second.
std::string FormatISOTime(platform::WallTime t);

}  // namespace cv::snmpcollector
