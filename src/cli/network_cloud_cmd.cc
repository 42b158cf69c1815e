// `network cloud`.
#include <memory>
#include <string>

#include "cli/network_cmd.h"
#include "cli/pending.h"

namespace cv::cli {

std::unique_ptr<Command> NewCloudCmd() {
  auto cmd = std::make_unique<Command>("cloud", "Detect and report cloud connectivity status");
  auto region = std::make_shared<std::string>();
  cmd->StringFlag("region", 0, region.get(), "",
                  "Cloud region to test (us|eu|uk|au|ca); default is all regions");
  cmd->args = NoArgs();
  cmd->run = [region, pending = NotAvailableYet()](Command& self, const Args& args) {
    return pending(self, args);
  };
  return cmd;
}

}  // namespace cv::cli
