// The `printer` command group and its subcommands.
#include <chrono>
#include <memory>
#include <string>

#include "cli/pending.h"
#include "cli/root.h"

namespace cv::cli {

namespace {

constexpr auto kPrinterCommandTimeout = std::chrono::seconds(10);

std::unique_ptr<Command> NewSnmpCmd() {
  struct Options {
    bool status = false;
    bool toner_levels = false;
    bool hw_counters = false;
  };
  auto opts = std::make_shared<Options>();
  auto cmd = std::make_unique<Command>("snmp", "Performs SNMP checks for a printer");
  cmd->BoolFlag("status", 0, &opts->status, "Check SNMP status");
  cmd->BoolFlag("toner-levels", 0, &opts->toner_levels, "Check SNMP toner levels");
  cmd->BoolFlag("hw-counters", 0, &opts->hw_counters, "Check SNMP hardware counters");
  cmd->args = NoArgs();
  cmd->run = [opts, pending = NotAvailableYet()](Command& self, const Args& args) {
    return pending(self, args);
  };
  return cmd;
}

std::unique_ptr<Command> NewPingCmd() {
  auto method = std::make_shared<std::string>();
  auto cmd = std::make_unique<Command>(
      "ping", "Basic printer ping for different protocols (ipp, 9100, snmp or all)");
  cmd->StringFlag("method", 0, method.get(), "all",
                  "Ping method: ipp, 9100, snmp (can be comma separated) or empty for all");
  cmd->args = NoArgs();
  cmd->run = [method, pending = NotAvailableYet()](Command& self, const Args& args) {
    return pending(self, args);
  };
  return cmd;
}

}  // namespace

std::unique_ptr<Command> NewPrinterCmd() {
  auto ip = std::make_shared<std::string>();
  auto cmd = std::make_unique<Command>("printer", "Printer commands");
  cmd->StringFlag("ip", 0, ip.get(), "", "The IP address of the printer", FlagScope::kPersistent)
      .required = true;
  cmd->args = NoArgs();
  cmd->pre_run = [](Command& self, const Args&) {
    return GroupDeadlinePreRun(self, kPrinterCommandTimeout);
  };
  cmd->run = [ip](Command&, const Args&) { return Error::New("please specify a subcommand"); };
  cmd->AddCommand(NewSnmpCmd());
  cmd->AddCommand(NewPingCmd());
  return cmd;
}

}  // namespace cv::cli
