// File-system paths from and to UTF-8 text. A path made from a narrow std::string is read in the
// ANSI code page on Windows, which garbles every character outside it; these go through char8_t,
// which is UTF-8 on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cv::platform {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace cv::platform
