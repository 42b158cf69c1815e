// `network cloud`.
#include <memory>
#include <string>

#include "cli/config.h"
#include "cli/network_cmd.h"
#include "network/cloudconn.h"

namespace cv::cli {

std::unique_ptr<Command> NewCloudCmd() {
  auto cmd = std::make_unique<Command>("cloud", "Detect and report cloud connectivity status");
  // The flag writes into this string, and the run closure shares ownership of it, so the value
  // parsed from the command line is still there when the handler runs.
  auto region = std::make_shared<std::string>();
  cmd->StringFlag("region", 0, region.get(), "",
                  "Cloud region to test (us|eu|uk|au|ca); default is all regions");
  cmd->args = NoArgs();
  cmd->run = [region](Command& self, const Args&) -> Error {
    auto [cfg, found] = config::FromContext(self.GetContext());
    // An empty configured format also falls back to "text" here, as does a missing run
    // configuration. The other network subcommands pass an empty format through unchanged.
    const std::string format = found && !cfg.Format.empty() ? cfg.Format : "text";
    return cloudconn::RunCloudCommand(self.GetContext(), self.Out(), format, *region);
  };
  return cmd;
}

}  // namespace cv::cli
