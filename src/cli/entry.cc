/*
 * Starts the program: it sets up the standard streams, may keep the console window open until
 * Enter at exit, runs the command line under a context that interrupt or terminate signals cancel,
 * and ends the process with the command's recorded status, or 0 and 1 by default.
 */
#include "cli/entry.h"

#include <exception>
#include <iostream>
#include <string>

#include "base/task.h"
#include "cli/config.h"
#include "cli/contextutils.h"
#include "cli/root.h"
#include "platform/conwindow.h"
#include "platform/stdstreams.h"

namespace cv::cli {

Error Execute(const Context& ctx, const std::vector<std::string>& args,
              config::ExitStatus* status) {
  config::Config cfg;
  // cfg lives on this call's stack, and the context keeps only its address, so the configuration
  // is valid only during this call.
  std::unique_ptr<Command> root = createRootCmd(&cfg, status);
  root->SetContext(config::WithConfig(ctx, &cfg));
  return root->Execute(WithHelpAliases(args));
}

int run(const std::vector<std::string>& args) {
  auto [ctx, stop] = contextutils::SigCancelCtx(
      Background(), {platform::Signal::kInterrupt, platform::Signal::kTerminate});
  config::ExitStatus status;
  Error err = Execute(ctx, args, &status);
  // The signal subscription ends before the status is worked out, so a late signal no longer
  // cancels anything.
  stop();
  return config::ExitStatusOf(status, err);
}

void Main(int argc, char** argv) {
  platform::InstallStandardStreams();
  // Asked before any program of ours could share the console.
  if (platform::KeepWindowOpen(platform::DefaultConsoleWindow())) {
    AtProcessExit([] { platform::WaitForEnter(platform::DefaultConsole()); });
  }
  // Stays 1 when run throws, after the failure has been printed.
  int status = 1;
  try {
    status = run(platform::ProcessArguments(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << std::string("Error: unexpected failure: ") + e.what() + "\n";
  } catch (...) {
    std::cerr << "Error: unexpected failure\n";
  }
  ExitProcess(status);
}

}  // namespace cv::cli
