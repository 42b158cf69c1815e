// `network gateway`.
#include <memory>
#include <string>

#include "cli/network_cmd.h"
#include "cli/pending.h"

namespace cv::cli {

std::unique_ptr<Command> NewGatewayCmd() {
  auto cmd = std::make_unique<Command>("gateway", "Detect and report web gateway status");
  cmd->args = NoArgs();
  cmd->run = NotAvailableYet();
  return cmd;
}

}  // namespace cv::cli
