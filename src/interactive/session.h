// Interactive mode from start to end: set-up, the dialogue, the selected check groups run at once
// behind a progress bar under one 60-second deadline, then the report and the log bundle.
#pragma once

#include "base/context.h"
#include "checkrun/run.h"
#include "platform/console.h"
#include "report/report.h"
#include "term/env.h"

namespace cv::interactive {

using term::Env;

// The whole interactive run with the process's console, files and clock; ctx ends on Ctrl+C.
void Main(const Context& ctx);
// The same over an Env and the given checks.
void Main(Env& env, const checkrun::Deps& deps, const checkrun::RunOptions& options = {});

// What a run of the selected groups gives: the five records, the groups that did not deliver, and
// the facts the report and the bundle tell beside them (time taken, host name, proxy, log lines).
struct RunOutcome {
  checkrun::GroupResults results;
  report::RunFacts facts;
};

// Runs the request's groups at once under options.deadline and keeps the log lines written
// meanwhile; logging is off when it returns (groups that did not deliver may still be running).
// With a console the progress bar is drawn on it, followed by options.pause; without one there is
// neither.
RunOutcome RunSelection(const Context& ctx, platform::Console* progress,
                        const checkrun::CheckRequest& request, const checkrun::Deps& deps,
                        const checkrun::RunOptions& options = {});

// Log level ERROR (the stream is kept); colour escapes written unconditionally.
void Init(Env& env);

}  // namespace cv::interactive
