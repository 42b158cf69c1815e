#include "platform/clock.h"

#include <fmt/format.h>

namespace cv::platform {

std::string FourteenDigits(const LocalTime& t) {
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

}  // namespace cv::platform
