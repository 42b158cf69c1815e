// `network ports`.
#include <memory>
#include <string>

#include "cli/network_cmd.h"
#include "cli/pending.h"

namespace cv::cli {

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

}  // namespace cv::cli
