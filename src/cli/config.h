// The run configuration of one invocation and its place in the command's context.
#pragma once

#include <string>
#include <utility>

#include "base/context.h"

namespace cv::config {

struct Config {
  std::string Format;    // "text" or "json", from --format
  bool Verbose = false;  // -v/--verbose
};

// The type of the keys under which this package stores context values.
struct CtxKey {};

// The key of the run configuration: CtxKey "cmdConfig".
ContextKey ConfigKey();

// A child of ctx that carries the configuration. The configuration must outlive the context.
Context WithConfig(const Context& ctx, const Config* cfg);

// The run configuration, and whether one was found. Callers that find none use "text".
std::pair<Config, bool> FromContext(const Context& ctx);

}  // namespace cv::config
