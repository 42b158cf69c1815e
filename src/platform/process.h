// Running a program with captured output, tied to a context.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace cv::platform {

struct ProcessOptions {
  // The program: a path, or a bare name looked up on the search path. No shell is involved.
  std::string program;
  std::vector<std::string> args;
  // Standard error goes into `out` together with standard output, in arrival order.
  bool merge_stderr = false;
  // Output beyond this many bytes per stream is discarded (the run itself goes on).
  size_t max_output = 16u << 20;
};

struct ProcessOutput {
  std::string out;     // standard output (and standard error when merged)
  std::string err;     // standard error when not merged
  int exit_code = -1;  // -1 when the program did not exit normally
};

// Runs the program with standard input from the null device and waits for it. The program is
// killed when the context ends. The error is set when the program cannot be started
// ("exec: \"NAME\": executable file not found in PATH", or the system's reason), exits with a
// non-zero status ("exit status N"), is ended by a signal ("signal: killed"), or when the context
// ended first (the context's error; the program is then killed or never started). The output
// captured so far is returned in every case.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual Result<ProcessOutput> Run(const Context& ctx, const ProcessOptions& opts) = 0;
};

// The real runner of this platform.
ProcessRunner& DefaultProcessRunner();

}  // namespace cv::platform
