// Interactive mode from start to end: set-up, the dialogue, the selected check groups run at once
// behind a progress bar under one 60-second deadline, then the report and the log bundle.
#pragma once

#include "base/context.h"
#include "checkrun/run.h"
#include "term/env.h"

namespace cv::interactive {

using term::Env;

// The whole interactive run with the process's console, files and clock; ctx ends on Ctrl+C.
void Main(const Context& ctx);
// The same over an Env and the given checks.
void Main(Env& env, const checkrun::Deps& deps, const checkrun::RunOptions& options = {});

// Log level ERROR (the stream is kept); colour escapes written unconditionally.
void Init(Env& env);

}  // namespace cv::interactive
