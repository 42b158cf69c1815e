// The process environment as UTF-8 text.
//
// On Windows the environment is UTF-16 and the C library's getenv converts it to the ANSI code
// page, which loses every character outside it; GetEnv reads the wide form and converts it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cv::platform {

// The value of an environment variable; nullopt when it is not set (an empty value is set).
std::optional<std::string> GetEnv(std::string_view name);

}  // namespace cv::platform
