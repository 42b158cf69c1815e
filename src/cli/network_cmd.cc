// The `network` command group and its subcommands.
#include <chrono>
#include <memory>
#include <string>

#include "cli/config.h"
#include "cli/pending.h"
#include "cli/root.h"
#include "network/netinfo.h"

namespace cv::cli {

namespace {

constexpr auto kNetworkCommandTimeout = std::chrono::seconds(10);

std::unique_ptr<Command> NewInfoCmd() {
  auto cmd = std::make_unique<Command>("info", "Network information and diagnostics");
  cmd->args = NoArgs();
  cmd->run = [](Command& self, const Args&) -> Error {
    auto [cfg, found] = config::FromContext(self.GetContext());
    return checks::PrintNetworkInfo(self.GetContext(), self.Out(), found ? cfg.Format : "text");
  };
  return cmd;
}

std::unique_ptr<Command> NewGatewayCmd() {
  auto cmd = std::make_unique<Command>("gateway", "Detect and report web gateway status");
  cmd->args = NoArgs();
  cmd->run = NotAvailableYet();
  return cmd;
}

std::unique_ptr<Command> NewPortsCmd() {
  auto cmd = std::make_unique<Command>("ports <host[:port1,port2,...]>",
                                       "Check an edgenode port connectivity");
  cmd->long_help =
      "Checks whether the given ports on a remote host are open and reachable.\n"
      "When no ports are given, the default edge-node ports 9263, 9264 and 9266 are checked.\n"
      "Ports are given after the host, separated by commas: host:port1,port2,port3.\n"
      "\n"
      "Examples:\n"
      "  cv-compatibility-tool network ports 192.0.2.10\n"
      "  cv-compatibility-tool network ports 192.0.2.10:9263,9264,9266\n"
      "  cv-compatibility-tool network ports printer.example.com:80,443";
  auto timeout_seconds = std::make_shared<int>(10);
  cmd->IntFlag("timeout", 0, timeout_seconds.get(), 10, "Connection timeout in seconds");
  cmd->args = ExactArgs(1);
  cmd->run = [timeout_seconds, pending = NotAvailableYet()](Command& self, const Args& args) {
    return pending(self, args);
  };
  return cmd;
}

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

}  // namespace

std::unique_ptr<Command> NewNetworkCmd() {
  auto cmd = std::make_unique<Command>("network", "Network commands");
  cmd->args = NoArgs();
  cmd->pre_run = [](Command& self, const Args&) {
    return GroupDeadlinePreRun(self, kNetworkCommandTimeout);
  };
  cmd->run = [](Command&, const Args&) { return Error::New("please specify a subcommand"); };
  cmd->AddCommand(NewInfoCmd());
  cmd->AddCommand(NewGatewayCmd());
  cmd->AddCommand(NewPortsCmd());
  cmd->AddCommand(NewCloudCmd());
  return cmd;
}

}  // namespace cv::cli
