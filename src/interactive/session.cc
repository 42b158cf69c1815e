#include "interactive/session.h"

#include <fmt/format.h>

#include "base/cvlog.h"
#include "interactive/dialogue.h"
#include "report/report.h"

namespace cv::interactive {

using checkrun::DefaultDeps;
using checkrun::Deps;
using checkrun::executeAllChecks;
using checkrun::GroupResults;
using checkrun::ProgressStep;
using checkrun::ProxyInUse;
using checkrun::RunOptions;
using checkrun::RunProgress;
using report::PrintResults;
using report::RunFacts;
using term::DefaultEnv;

void Init(Env& env) {
  cvlog::SetLevel(cvlog::Level::kError);
  env.console.SetColorEnabled(true);
}

void Main(const Context& ctx) {
  Env env = DefaultEnv(ctx);
  Main(env, DefaultDeps());
}

namespace {

// Keeps the log lines written while it is installed, up to a limit, for the bundle's details.txt.
// The logger calls Write under its lock and stops at Uninstall (or the destructor), after which
// the text is read on the installing thread.
class LogCapture final : public cvlog::Stream {
 public:
  static constexpr size_t kMaxBytes = 1 << 20;
  LogCapture() { cvlog::SetTap(this); }
  ~LogCapture() override { Uninstall(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void Write(std::string_view line) override {
    if (text_.size() + line.size() <= kMaxBytes) {
      text_.append(line);
    } else {
      ++dropped_;
    }
  }
  void Uninstall() {
    if (installed_) cvlog::SetTap(nullptr);
    installed_ = false;
  }
  std::string Text() const {
    if (dropped_ == 0) return text_;
    return text_ + fmt::format("({} more lines left out)\n", dropped_);
  }

 private:
  bool installed_ = true;
  std::string text_;
  size_t dropped_ = 0;
};

}  // namespace

RunOutcome RunSelection(const Context& ctx, platform::Console* progress,
                        const checkrun::CheckRequest& request, const Deps& deps,
                        const RunOptions& options) {
  LogCapture log;
  RunOutcome out;
  GroupResults& results = out.results;
  Clock::duration took{};
  auto run = [&](const ProgressStep& step) {
    step();
    const Clock::time_point start = Clock::now();
    results = executeAllChecks(ctx, step, request, deps, options.deadline);
    took = Clock::now() - start;
    step();
  };
  if (progress) {
    RunProgress(*progress, run, options.pause);
  } else {
    run([] {});
  }
  // Groups that missed the deadline or were cut short by Ctrl+C may still be running; their log
  // lines would land in the middle of the report.
  cvlog::SetLevel(cvlog::Level::kNone);
  log.Uninstall();

  RunFacts& facts = out.facts;
  facts.took = std::chrono::round<std::chrono::seconds>(took);
  facts.not_checked = results.not_checked;
  facts.host_name = results.basic.Hostname;
  if (facts.host_name.empty() && deps.Hostname) facts.host_name = deps.Hostname(Background()).Name;
  facts.https_proxy = ProxyInUse(request, deps);
  facts.log_lines = log.Text();
  return out;
}

void Main(Env& env, const Deps& deps, const RunOptions& options) {
  Init(env);
  checkrun::CheckRequest request = collectUserConfig(env, Questions());
  RunOutcome run = RunSelection(env.ctx, &env.console, request, deps, options);
  const GroupResults& results = run.results;
  PrintResults(env, &results.basic, &results.protocols, &results.network, &results.printer,
               &results.ports, request, run.facts);
}

}  // namespace cv::interactive
