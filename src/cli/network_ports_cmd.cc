// `network ports`.
#include <chrono>
#include <memory>
#include <string>

#include "cli/config.h"
#include "cli/network_cmd.h"
#include "network/portchecker.h"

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
  // This is the flag's storage, kept alive by the run closure. The initial value of 10 and the
  // flag default agree.
  auto timeout_seconds = std::make_shared<int>(10);
  cmd->IntFlag("timeout", 0, timeout_seconds.get(), 10, "Connection timeout in seconds");
  cmd->args = ExactArgs(1);
  cmd->run = [timeout_seconds](Command& self, const Args& args) -> Error {
    // A malformed host or port list is reported before any connection is tried.
    Result<portcmd::HostAndPorts> parsed = portcmd::parseHostAndPorts(args.at(0));
    if (parsed.err) return parsed.err;
    // A negative number of seconds would be a limit that has always passed: it is read as the
    // default, like 0.
    int seconds = *timeout_seconds > 0 ? *timeout_seconds : 0;
    auto [cfg, found] = config::FromContext(self.GetContext());
    // Host and ports come from the parsed argument, and the timeout applies to each connection
    // attempt.
    return portcmd::checkPorts(self.GetContext(), self.Out(), found ? cfg.Format : "text",
                               parsed.value.host, parsed.value.ports,
                               std::chrono::seconds(seconds));
  };
  return cmd;
}

}  // namespace cv::cli
