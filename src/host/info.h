// Platform identification and the once-per-process cache of its outcome.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "platform/system.h"

namespace cv::host {

// The platform record.
struct Data {
  std::string OS;      // the platform identifier: "windows" (or "linux")
  std::string Number;  // major.minor.build, for example 10.0.26100
  std::string Arch;    // the machine's architecture, not the program's: "386", "amd64", "arm64"
};

// Identifies the platform: kernel version, platform identifier and machine architecture. The
// context is accepted for the callers' sake; the queries are quick and do not wait on it.
Result<Data> info(const Context& ctx, platform::System& sys = platform::DefaultSystem());

// The time limit given to the one identification run.
inline constexpr std::chrono::seconds kDetectionTimeout{60};

// Holds the outcome of the one identification attempt over a System: the record, or the error.
// The first call of any member runs the identification; callers that arrive meanwhile wait for
// it, and everything afterwards reads the outcome without locks. A failure is kept, not
// retried. Safe to share between threads; the System must outlive the cache.
class PlatformInfoCache {
 public:
  explicit PlatformInfoCache(platform::System& sys) : sys_(sys) {}
  PlatformInfoCache(const PlatformInfoCache&) = delete;
  PlatformInfoCache& operator=(const PlatformInfoCache&) = delete;

  // Fills the cache on first use.
  void initPlatformInfo();
  // The record's OS, Number or Arch, or an empty text and the cached error.
  Result<std::string> PlatformOS();
  Result<std::string> PlatformVersion();
  Result<std::string> PlatformArchitecture();

 private:
  Result<std::string> Field(std::string Data::*member);

  platform::System& sys_;
  std::once_flag once_;
  Data data_;
  Error err_;
};

// The process-wide cache over the real backend.
PlatformInfoCache& DefaultPlatformInfoCache();

// The members of the process-wide cache.
void initPlatformInfo();
Result<std::string> PlatformOS();
Result<std::string> PlatformVersion();
Result<std::string> PlatformArchitecture();

}  // namespace cv::host
