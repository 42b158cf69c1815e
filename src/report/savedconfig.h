// The saved selection of interactive mode: "last-config.json" in the working directory's "logs"
// folder, written at the end of every run and offered by the next one.
//
// The file is outside input (a user or another program may edit it): the reader accepts any
// bytes. Members match fields by name regardless of letter case, members that match no field are
// ignored, missing members leave their field empty; a member of the wrong type, a file over
// kMaxFileBytes, JSON nested deeper than kMaxDepth or malformed JSON is an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "checkrun/records.h"
#include "platform/files.h"

namespace cv::report {

inline constexpr std::string_view kLogsDir = "logs";
inline constexpr std::string_view kFileName = "last-config.json";
inline constexpr size_t kMaxFileBytes = 1 << 20;
inline constexpr int kMaxDepth = 64;

struct lastConfigFile {
  checkrun::CheckRequest Config;
  std::string UpdatedAt;  // local time of saving, fourteen digits

  static constexpr std::string_view kTypeName = "savedconfig.lastConfigFile";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Config", "config", Config);
    v.Field("UpdatedAt", "updatedAt", UpdatedAt);
  }
};

// "last-config.json" in the logs folder (logsfolder.h: "logs" in the working directory, or the
// documents folder's); "get working dir: %w" when there is no logs folder.
Result<std::string> LastSavedConfigPath(platform::Files& files);

// Reads the saved selection's JSON.
[[nodiscard]] Result<lastConfigFile> DecodeLastConfig(std::string_view bytes);

struct Loaded {
  std::optional<lastConfigFile> config;  // none when there is no file or it cannot be used
  std::string path;                      // empty when it could not be determined again
  Error err;
};

// No file: nothing and no error. Other read failures "read last-config.json: %w"; undecodable
// content "decode last-config.json: %w".
Loaded LoadLastSavedConfig(platform::Files& files);

}  // namespace cv::report
