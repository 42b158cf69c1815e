// The root command and the commands attached to it.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cli/config.h"

namespace cv::cli {

// Builds the root command "cv-compatibility-tool" with its global flags bound to cfg, its pre-run
// step and its children. A command with exit statuses of its own leaves them in *status, when
// given. Both must outlive the command.
std::unique_ptr<Command> createRootCmd(config::Config* cfg, config::ExitStatus* status = nullptr);

std::unique_ptr<Command> NewVersionCmd();
std::unique_ptr<Command> NewBasicCmd();
std::unique_ptr<Command> NewNetworkCmd();
std::unique_ptr<Command> NewPrinterCmd();

// The command line with "/?", the Windows programs' word for help, read as --help wherever it
// stands before "--" (on every platform).
Args WithHelpAliases(Args args);

// The root's pre-run step: rejects a format other than "text" or "json", sends log lines to
// standard error with the json format (level unchanged), and with -v to standard error at DEV.
Error RootPreRun(const config::Config& cfg, Command& cmd);

// The pre-run step of the command groups: the root's step with the run configuration of the
// context, then a context for the command that ends after the time-out, whose timer is released
// when the command is done.
Error GroupDeadlinePreRun(Command& cmd, Clock::duration timeout);

}  // namespace cv::cli
