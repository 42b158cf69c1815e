#include "cli/root.h"

#include <ostream>

#include <fmt/format.h>

#include "base/cvlog.h"
#include "base/strfmt.h"
#include "cli/check_cmd.h"
#include "cv/build_info.h"
#include "interactive/session.h"

namespace cv::cli {

namespace {

// The help command: "help [command]" prints the help of the named command.
std::unique_ptr<Command> NewHelpCmd() {
  auto cmd = std::make_unique<Command>("help [command]", "Help about any command");
  cmd->run = [](Command& self, const Args& args) -> Error {
    Command* target = &self.Root();
    for (const std::string& word : args) {
      Command* next = nullptr;
      for (const auto& c : target->Commands()) {
        if (c->Name() == word) next = c.get();
      }
      if (next == nullptr) {
        return Error::New(fmt::format("unknown help topic {}", strfmt::Quote(word)));
      }
      target = next;
    }
    self.Out() << target->HelpString();
    return Error();
  };
  return cmd;
}

}  // namespace

std::unique_ptr<Command> createRootCmd(config::Config* cfg, config::ExitStatus* status) {
  auto root =
      std::make_unique<Command>("cv-compatibility-tool", "Corvane compatibility check tool");
  auto interactive = std::make_shared<bool>(false);
  auto version = std::make_shared<bool>(false);
  root->StringFlag("format", 0, &cfg->Format, "text",
                   "Output format. Valid values are \"text\" or \"json\"", FlagScope::kPersistent);
  root->BoolFlag("verbose", 'v', &cfg->Verbose, "Enable verbose logging", FlagScope::kPersistent);
  root->BoolFlag("interactive", 'i', interactive.get(), "Run in interactive mode",
                 FlagScope::kPersistent);
  // What other programs print for --version: only here, as a switch of the root command itself.
  root->BoolFlag("version", 0, version.get(), "Print the version of the tool");
  root->pre_run = [cfg](Command& cmd, const Args&) { return RootPreRun(*cfg, cmd); };
  root->run = [interactive, version](Command& self, const Args&) -> Error {
    if (*version) {
      self.Out() << build::kVersion << "\n";
      return Error();
    }
    if (!*interactive) {
      return Error::New("please specify a command or use interactive mode with -i");
    }
    // Ends the process itself where the user declines (0) or presses Ctrl+C at a question (1).
    interactive::Main(self.GetContext());
    return Error();
  };
  root->AddCommand(NewVersionCmd());
  root->AddCommand(NewBasicCmd());
  root->AddCommand(NewPrinterCmd());
  root->AddCommand(NewNetworkCmd());
  root->AddCommand(NewCheckCmd(cfg, status));
  root->AddCommand(NewHelpCmd());
  return root;
}

std::unique_ptr<Command> NewVersionCmd() {
  auto cmd = std::make_unique<Command>("version", "Prints the version of the tool");
  cmd->args = NoArgs();
  cmd->run = [](Command& self, const Args&) -> Error {
    self.Out() << build::kVersion << "\n";
    return Error();
  };
  return cmd;
}

Args WithHelpAliases(Args args) {
  for (std::string& a : args) {
    if (a == "--") break;
    if (a == "/?") a = "--help";
  }
  return args;
}

Error RootPreRun(const config::Config& cfg, Command& cmd) {
  if (cfg.Format != "text" && cfg.Format != "json") {
    return Error::New(fmt::format("invalid format value: {}. Valid values are 'text' or 'json'",
                                  strfmt::Quote(cfg.Format)));
  }
  // Standard output then holds exactly one JSON document: log lines go to standard error.
  if (cfg.Format == "json") cvlog::SetOutput(cvlog::StandardError());
  if (cfg.Verbose) {
    cvlog::SetOutput(cvlog::StandardError());
    cvlog::SetLevel(cvlog::Level::kDev);
    cvlog::Dev("Running {} version: {}\n", cmd.Root().Name(), build::kVersion);
  }
  return Error();
}

Error GroupDeadlinePreRun(Command& cmd, Clock::duration timeout) {
  // The root's step runs first here too, so that --format is checked and -v and the json
  // format's log stream hold under the groups as well.
  if (auto [cfg, found] = config::FromContext(cmd.GetContext()); found) {
    if (Error err = RootPreRun(cfg, cmd)) return err;
  }
  auto [ctx, cancel] = WithTimeout(cmd.GetContext(), timeout);
  cmd.SetContext(ctx);
  // Releases the deadline's timer as soon as the command is done instead of when it fires.
  cmd.OnFinish(cancel);
  return Error();
}

}  // namespace cv::cli
