/*
 * Turns the cached platform record into the operating-system check's result. getOSInfo reads the
 * three texts, puts "unknown" in place of each one that failed, and joins those failures into one
 * error. OSInfo copies the texts into an OSInfoResult and turns any error into its warning.
 */
#include "host/osinfo.h"

#include <vector>

namespace cv::host {

namespace {
constexpr std::string_view kUnknown = "unknown";
}  // namespace

Result<OSFacts> getOSInfo(PlatformInfoCache& cache) {
  cache.initPlatformInfo();
  std::vector<Error> errs;
  auto read = [&errs](Result<std::string> r, std::string_view what) -> std::string {
    if (!r.err) return std::move(r.value);
    errs.push_back(Error::Wrap(what, r.err));
    return std::string(kUnknown);
  };
  OSFacts f;
  // The order of these reads sets the order of the joined error's lines.
  f.version = read(cache.PlatformVersion(), "failed to get platform version");
  f.os = read(cache.PlatformOS(), "failed to get platform OS");
  f.arch = read(cache.PlatformArchitecture(), "failed to get platform architecture");
  return {std::move(f), Error::Join(errs)};
}

OSInfoResult OSInfo(const Context& ctx, PlatformInfoCache& cache) {
  OSInfoResult r;
  // An ended context skips the cache entirely. OS and Arch read "unknown" and Version stays empty.
  if (ctx.Done()) {
    r.OS = kUnknown;
    r.Arch = kUnknown;
    r.Warning = "OS info check cancelled: " + ctx.Err().Message();
    return r;
  }
  Result<OSFacts> facts = getOSInfo(cache);
  r.OS = std::move(facts.value.os);
  r.Arch = std::move(facts.value.arch);
  r.Version = std::move(facts.value.version);
  if (facts.err) r.Warning = "failed to fetch some of the os info, err: " + facts.err.Message();
  return r;
}

}  // namespace cv::host
