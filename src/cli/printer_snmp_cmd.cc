// `printer snmp`: one SNMP check of the printer at --ip, printed as a field-by-field dump or as
// JSON.
//
// Opening the SNMP connection is not bounded by the group's deadline (an agent that does not
// answer fails only after the connection's retries in both protocol versions), but an interrupt
// ends the command at once whatever the check is doing: the check runs on a task of its own and
// the handler waits for it or for the interrupt.
#include "cli/printer_snmp_cmd.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "base/dump.h"
#include "base/json.h"
#include "base/task.h"
#include "cli/config.h"
#include "printers/ping.h"
#include "snmp/snmp.h"
#include "snmpcollector/counters.h"
#include "snmpcollector/status.h"
#include "snmpcollector/supplies.h"

namespace cv::cli {

namespace {

constexpr auto kSnmpTimeout = std::chrono::seconds(5);
constexpr auto kStatusPeriodActive = std::chrono::seconds(60);
constexpr auto kStatusPeriodInactive = std::chrono::minutes(30);

// The record as the chosen format prints it, with its line break.
template <typename T>
Result<std::string> render(const T& record, const std::string& format) {
  if (format != "json") return {dump::Dump(record) + "\n", Error()};
  std::optional<std::string> text = json::MarshalIndent(record);
  if (!text) {
    return {"", Error::Wrap("failed to marshal result to json",
                            Error::New("the result holds a value that JSON cannot encode"))};
  }
  return {*text + "\n", Error()};
}

template <typename T>
Result<std::string> rendered(Result<T> r, const std::string& format) {
  if (r.err) return {"", r.err};
  return render(r.value, format);
}

}  // namespace

std::unique_ptr<Command> NewPrinterSnmpCmd(std::shared_ptr<std::string> ip,
                                           std::shared_ptr<std::string> asked) {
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
  cmd->run = [ip, opts, asked](Command& self, const Args&) -> Error {
    const Context& ctx = self.GetContext();
    auto [cfg, found] = config::FromContext(ctx);
    const std::string format = found ? cfg.Format : "text";
    const std::string address = *ip;
    if (format == "text") self.Out() << "Printer IP: " << address << "\n" << std::flush;

    std::function<Result<std::string>()> check;
    const std::string community = *asked;
    if (opts->status) {
      check = [=] {
        return rendered(
            snmpcollector::SNMPStatus(ctx, address, community, kSnmpTimeout, nullptr,
                                      kStatusPeriodActive, address, kStatusPeriodInactive),
            format);
      };
    } else if (opts->toner_levels) {
      check = [=] {
        return rendered(
            snmpcollector::SNMPToner(ctx, address, community, kSnmpTimeout, nullptr, address),
            format);
      };
    } else if (opts->hw_counters) {
      check = [=] {
        return rendered(
            snmpcollector::SNMPCounters(ctx, address, community, kSnmpTimeout, nullptr, address),
            format);
      };
    } else {
      return Error::New("no check flag selected");
    }
    // The root's context ends with an interrupt only; the group's deadline is the check's.
    Result<std::string> out = RunWithContext<std::string>(self.Root().GetContext(), check);
    if (out.err) return printers::withCommunityHint(out.err, community);
    self.Out() << out.value << std::flush;
    return Error();
  };
  return cmd;
}

}  // namespace cv::cli
