/*
 * Stores a pointer to the run configuration in a context under one key and reads back a copy of
 * it, with "text" and not verbose when it is absent or null. It also turns a command's recorded
 * statuses into the process's exit status.
 */
#include "cli/config.h"

namespace cv::config {

ContextKey ConfigKey() { return ContextKey::Of<CtxKey>("cmdConfig"); }

Context WithConfig(const Context& ctx, const Config* cfg) {
  return WithValue(ctx, ConfigKey(), cfg);
}

std::pair<Config, bool> FromContext(const Context& ctx) {
  const std::any* v = ctx.Value(ConfigKey());
  if (v != nullptr) {
    if (const auto* p = std::any_cast<const Config*>(v); p != nullptr && *p != nullptr) {
      return {**p, true};
    }
  }
  return {Config{"text", false}, false};
}

int ExitStatusOf(const ExitStatus& status, const Error& err) {
  if (err) return status.failed.value_or(1);
  return status.ran.value_or(0);
}

}  // namespace cv::config
