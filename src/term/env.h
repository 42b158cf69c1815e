// What interactive mode's screens reach the outside through: the console, the files, the clock,
// the context that Ctrl+C ends, and how the process ends. Tests put fakes in its place.
#pragma once

#include <functional>

#include "base/context.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

namespace cv::term {

struct Env {
  platform::Console& console;
  platform::Files& files;
  platform::WallClock& clock;
  Context ctx;                    // prompts end when it ends (Ctrl+C)
  std::function<void(int)> exit;  // ends the process with the status; must not return
};

// The process's console, files and clock, and ExitProcess.
Env DefaultEnv(const Context& ctx);

}  // namespace cv::term
