/*
 * Decides from NO_COLOR and TERM whether colour escapes may be written.
 */
#include "platform/console.h"

namespace cv::platform {

bool ColorAllowed(const std::optional<std::string>& no_color,
                  const std::optional<std::string>& term) {
  // A NO_COLOR that is set but empty does not turn colour off.
  if (no_color && !no_color->empty()) return false;
  return !(term && *term == "dumb");
}

}  // namespace cv::platform
