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

}  // namespace cv::config
