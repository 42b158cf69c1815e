/*
 * Reads environment variables, giving nullopt for an unset name, and turns a numeric system error
 * code into the generic error category's text.
 */
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/env.h"
#include "platform/syserror.h"

namespace cv::platform {

std::optional<std::string> GetEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string SystemErrorText(long code) {
  return std::generic_category().message(static_cast<int>(code));
}

}  // namespace cv::platform
