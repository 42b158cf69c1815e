// The `printer` command group and its subcommands.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "cli/config.h"
#include "cli/printer_scan_cmd.h"
#include "cli/printer_snmp_cmd.h"
#include "cli/root.h"
#include "printers/ping.h"
#include "snmp/snmp.h"

namespace cv::cli {

namespace {

// Applied by the group's pre-run step to the context of each `printer` subcommand.
constexpr auto kPrinterCommandTimeout = std::chrono::seconds(10);

// `printer ping`: the methods of --method (comma separated) one after the other against the
// --ip of the group; the first failure ends the command before anything is printed.
std::unique_ptr<Command> createPingCmd(std::shared_ptr<std::string> ip,
                                       std::shared_ptr<std::string> community) {
  auto method = std::make_shared<std::string>();
  auto cmd = std::make_unique<Command>(
      "ping", "Basic printer ping for different protocols (ipp, 9100, snmp or all)");
  cmd->StringFlag("method", 0, method.get(), "all",
                  "Ping method: ipp, 9100, snmp (can be comma separated) or empty for all");
  cmd->args = NoArgs();
  // The group's --ip and --community are read through the shared pointers when the handler runs,
  // not when the command is built.
  cmd->run = [ip, method, community](Command& self, const Args&) -> Error {
    auto [cfg, found] = config::FromContext(self.GetContext());
    const std::string format = found ? cfg.Format : "text";
    std::vector<printers::PingCheckResult> results;
    std::string_view methods = text::TrimSpace(*method);
    // Splits --method on commas and trims each piece. For example, " ipp, snmp " gives "ipp" then
    // "snmp", and each piece gets its own Ping call in that order.
    for (size_t from = 0;;) {
      const size_t comma = methods.find(',', from);
      // On the last piece comma is npos, so the length passed is larger than what remains and
      // substr takes the rest of the string.
      const std::string_view piece = text::TrimSpace(methods.substr(from, comma - from));
      Result<std::vector<printers::PingCheckResult>> got =
          printers::Ping(self.GetContext(), piece, *ip, printers::DefaultPingChecks(*community));
      // Results gathered from earlier methods are dropped: nothing is printed when any method
      // fails.
      if (got.err) return got.err;
      for (auto& r : got.value) results.push_back(std::move(r));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    // Results from every method are printed together, in the order the methods were given.
    return printers::printPingResults(self.Out(), results, format);
  };
  return cmd;
}

}  // namespace

std::unique_ptr<Command> NewPrinterCmd() {
  auto ip = std::make_shared<std::string>();
  auto cmd = std::make_unique<Command>("printer", "Printer commands");
  // Persistent, so the flag is accepted after any `printer` subcommand and is required by all of
  // them unless a subcommand lists it in not_required.
  Flag& ip_flag = cmd->StringFlag("ip", 0, ip.get(), "", "The IP address of the printer",
                                  FlagScope::kPersistent);
  ip_flag.required = true;
  auto community = std::make_shared<std::string>();
  // The community is also persistent and shared with every subcommand, defaulting to the SNMP
  // library's community.
  cmd->StringFlag("community", 0, community.get(), std::string(snmp::kDefaultCommunity),
                  "The printer's SNMP read community", FlagScope::kPersistent);
  cmd->args = NoArgs();
  cmd->pre_run = [](Command& self, const Args&) {
    return GroupDeadlinePreRun(self, kPrinterCommandTimeout);
  };
  // Reached only when `printer` is given without a subcommand. The captured ip is not used.
  cmd->run = [ip](Command&, const Args&) { return Error::New("please specify a subcommand"); };
  // All three subcommands receive the same shared pointers, so they see the values that the parser
  // wrote into the group's flags.
  cmd->AddCommand(NewPrinterSnmpCmd(ip, community));
  cmd->AddCommand(createPingCmd(ip, community));
  cmd->AddCommand(NewPrinterScanCmd(ip, community));
  return cmd;
}

}  // namespace cv::cli
