// `network gateway`.
#include <memory>
#include <string>

#include "cli/config.h"
#include "cli/network_cmd.h"
#include "network/gateway.h"

namespace cv::cli {

std::unique_ptr<Command> NewGatewayCmd() {
  auto cmd = std::make_unique<Command>("gateway", "Detect and report web gateway status");
  cmd->args = NoArgs();
  // Reads the format from the context at run time, after the pre-run steps have set it up, with
  // "text" when no run configuration is attached.
  cmd->run = [](Command& self, const Args&) -> Error {
    auto [cfg, found] = config::FromContext(self.GetContext());
    return gatewaycmd::PrintWebGatewayStatus(self.GetContext(), self.Out(),
                                             found ? cfg.Format : "text");
  };
  return cmd;
}

}  // namespace cv::cli
