// The run configuration of one invocation and its place in the command's context.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/context.h"
#include "base/error.h"

namespace cv::config {

struct Config {
  std::string Format;    // "text" or "json", from --format
  bool Verbose = false;  // -v/--verbose
};

// What a command with exit statuses of its own (`check`) leaves for the process: the status of
// its run, and the status of an error of that command (a bad flag included). Unset: 0, and 1 for
// an error.
struct ExitStatus {
  std::optional<int> ran;
  std::optional<int> failed;
};

// The process's exit status after the command line ended with err.
int ExitStatusOf(const ExitStatus& status, const Error& err);

// The type of the keys under which this package stores context values.
struct CtxKey {};

// The key of the run configuration: CtxKey "cmdConfig".
ContextKey ConfigKey();

// A child of ctx that carries the configuration. The configuration must outlive the context.
Context WithConfig(const Context& ctx, const Config* cfg);

// The run configuration, and whether one was found. Callers that find none use "text".
std::pair<Config, bool> FromContext(const Context& ctx);

}  // namespace cv::config
