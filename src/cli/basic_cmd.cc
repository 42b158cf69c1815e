// The `basic` command.
#include <fmt/format.h>

#include <ostream>

#include "cli/config.h"
#include "cli/root.h"
#include "host/basic.h"

namespace cv::cli {

// Builds the `basic` command, which takes no positional arguments and prints the host's basic
// check result once to the command's output.
std::unique_ptr<Command> NewBasicCmd() {
  auto cmd = std::make_unique<Command>("basic", "Performs basic system and connectivity checks");
  cmd->args = NoArgs();
  cmd->run = [](Command& self, const Args&) -> Error {
    host::BasicCheckResult result = host::performChecks(self.GetContext());
    auto [cfg, found] = config::FromContext(self.GetContext());
    std::string text;
    // JSON is chosen only when a config is attached to the command's context and its format says
    // so; without a config the result's text form is printed.
    if (found && cfg.Format == "json") {
      Result<std::string> js = result.MarshalJSON();
      if (js.err) return Error::Wrap("failed to marshal result to json", js.err);
      text = std::move(js.value);
    } else {
      text = result.String();
    }
    self.Out() << text << "\n";
    self.Out().flush();
    return Error();
  };
  return cmd;
}

}  // namespace cv::cli
