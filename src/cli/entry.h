// Process entry: run the command line under a context that Ctrl+C and SIGTERM cancel.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cli/config.h"

namespace cv::cli {

// Builds the command tree, attaches ctx (plus the run configuration) to the root command and runs
// the parser on args (program name excluded, "/?" read as --help).
// A command's own exit statuses are left in *status when one is given.
Error Execute(const Context& ctx, const std::vector<std::string>& args,
              config::ExitStatus* status = nullptr);

// Builds the interrupt context, runs Execute and returns the exit status: 1 on error, else 0,
// unless the command has statuses of its own (config::ExitStatusOf).
int run(const std::vector<std::string>& args);

// The whole process: the standard streams and arguments from the platform (UTF-8 text on every
// system), run, then exit with its status; a console window opened for this process alone waits
// for Enter before it closes.
[[noreturn]] void Main(int argc, char** argv);

}  // namespace cv::cli
