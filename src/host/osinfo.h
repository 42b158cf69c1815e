// The operating-system check: platform, version and machine architecture from the cache.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "host/info.h"

namespace cv::host {

struct OSInfoResult {
  std::string OS;       // the platform identifier, or "unknown"
  std::string Arch;     // "amd64", "386", "arm64", or "unknown"
  std::string Version;  // major.minor.build, or "unknown"
  std::string Warning;

  static constexpr std::string_view kTypeName = "checks.OSInfoResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("OS", "os", OS);
    v.Field("Arch", "arch", Arch);
    v.Field("Version", "version", Version);
    v.Field("Warning", "warning", Warning, json::kOmitEmpty);
  }
};

// The three texts of getOSInfo; each reads "unknown" when the cache holds an error.
struct OSFacts {
  std::string os;
  std::string arch;
  std::string version;
};

// Platform, architecture and version from the cache, filling it on first use. On a cached
// failure the error joins one line per missing text: version, OS, architecture.
Result<OSFacts> getOSInfo(PlatformInfoCache& cache = DefaultPlatformInfoCache());

// Never fails: a problem is the result's warning.
OSInfoResult OSInfo(const Context& ctx, PlatformInfoCache& cache = DefaultPlatformInfoCache());

}  // namespace cv::host
