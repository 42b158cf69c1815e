/*
 * Builds the Env that uses the process's console, files and clock, and ends with ExitProcess.
 */
#include "term/env.h"

#include "base/task.h"

namespace cv::term {

Env DefaultEnv(const Context& ctx) {
  return Env{platform::DefaultConsole(), platform::DefaultFiles(), platform::DefaultClock(), ctx,
             [](int status) { ExitProcess(status); }};
}

}  // namespace cv::term
