/*
 * Identifies the platform once per process and keeps the outcome. info asks the System for the
 * kernel version and then the machine architecture, stopping at the first failure.
 * PlatformInfoCache runs info inside std::call_once and stores either the record or the error.
 * Every accessor calls initPlatformInfo before reading data_ or err_, so those are only read after
 * the one run has finished. The free functions forward to a single process-wide cache over the
 * default System.
 */
#include "host/info.h"

#include <exception>

#include <fmt/format.h>

#include "base/cvlog.h"

namespace cv::host {

// The architecture is only queried once the kernel version succeeded. Each failure is wrapped with
// the step that failed.
Result<Data> info(const Context&, platform::System& sys) {
  Result<platform::KernelVersion> version = sys.GetKernelVersion();
  if (version.err) return {{}, Error::Wrap("query kernel version", version.err)};
  Result<std::string> arch = sys.MachineArchitecture();
  if (arch.err) return {{}, Error::Wrap("query machine architecture", arch.err)};
  Data d;
  d.OS = sys.PlatformOS();
  // For example, major 10, minor 0 and build 26100 give "10.0.26100".
  d.Number = fmt::format("{}.{}.{}", version.value.major, version.value.minor, version.value.build);
  d.Arch = std::move(arch.value);
  return {std::move(d), Error()};
}

void PlatformInfoCache::initPlatformInfo() {
  std::call_once(once_, [this] {
    auto [ctx, cancel] = WithTimeout(Background(), kDetectionTimeout);
    Result<Data> r;
    try {
      r = info(ctx, sys_);
    } catch (const std::exception& e) {
      // An escaping exception would leave the latch open for a retry; keep it as the outcome.
      r.err = Error::New(e.what());
    }
    // Runs whatever info returned or threw, so the timer never outlives the identification run.
    cancel();
    // On failure data_ keeps its empty strings. Because call_once counts a normally returning
    // lambda as done, the error is what every later reader gets.
    if (r.err) {
      err_ = r.err;
      cvlog::Error("Failed to detect platform information: {}", err_.Message());
      return;
    }
    data_ = std::move(r.value);
    cvlog::Dev("Platform information detected and cached: OS={}, Version={}, Arch={}", data_.OS,
               data_.Number, data_.Arch);
  });
}

// The pointer to member picks one of the record's three texts, so the three public accessors share
// this one path.
Result<std::string> PlatformInfoCache::Field(std::string Data::*member) {
  initPlatformInfo();
  if (err_) return {"", err_};
  return {data_.*member, Error()};
}

Result<std::string> PlatformInfoCache::PlatformOS() { return Field(&Data::OS); }
Result<std::string> PlatformInfoCache::PlatformVersion() { return Field(&Data::Number); }
Result<std::string> PlatformInfoCache::PlatformArchitecture() { return Field(&Data::Arch); }

PlatformInfoCache& DefaultPlatformInfoCache() {
  // Never destroyed: readers may still run on abandoned tasks while the process ends.
  static PlatformInfoCache* cache = new PlatformInfoCache(platform::DefaultSystem());
  // The cache is reached through a pointer that is never deleted, so no destructor runs at exit.
  return *cache;
}

void initPlatformInfo() { DefaultPlatformInfoCache().initPlatformInfo(); }
Result<std::string> PlatformOS() { return DefaultPlatformInfoCache().PlatformOS(); }
Result<std::string> PlatformVersion() { return DefaultPlatformInfoCache().PlatformVersion(); }
Result<std::string> PlatformArchitecture() {
  return DefaultPlatformInfoCache().PlatformArchitecture();
}

}  // namespace cv::host
