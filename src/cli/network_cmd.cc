// The `network` command group and `network info`.
#include <chrono>
#include <memory>
#include <string>

#include "cli/config.h"
#include "cli/network_cmd.h"
#include "cli/root.h"
#include "network/netinfo.h"

namespace cv::cli {

namespace {

// The pre-run step of the group attaches this deadline to the context of every `network`
// subcommand.
constexpr auto kNetworkCommandTimeout = std::chrono::seconds(10);

}  // namespace

std::unique_ptr<Command> NewInfoCmd() {
  auto cmd = std::make_unique<Command>("info", "Network information and diagnostics");
  cmd->args = NoArgs();
  // Falls back to "text" only when the context holds no run configuration; otherwise the
  // configured format is passed on as it is.
  cmd->run = [](Command& self, const Args&) -> Error {
    auto [cfg, found] = config::FromContext(self.GetContext());
    return netinfo::PrintNetworkInfo(self.GetContext(), self.Out(), found ? cfg.Format : "text");
  };
  return cmd;
}

std::unique_ptr<Command> NewNetworkCmd() {
  auto cmd = std::make_unique<Command>("network", "Network commands");
  cmd->args = NoArgs();
  // Runs before any subcommand, so --format is checked and the deadline is in force before info,
  // gateway, ports or cloud starts.
  cmd->pre_run = [](Command& self, const Args&) {
    return GroupDeadlinePreRun(self, kNetworkCommandTimeout);
  };
  // Reached only when `network` is given with no subcommand word.
  cmd->run = [](Command&, const Args&) { return Error::New("please specify a subcommand"); };
  cmd->AddCommand(NewInfoCmd());
  cmd->AddCommand(NewGatewayCmd());
  cmd->AddCommand(NewPortsCmd());
  cmd->AddCommand(NewCloudCmd());
  return cmd;
}

}  // namespace cv::cli
