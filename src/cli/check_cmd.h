// `check`: the groups of interactive mode run at once under the same deadline with no question,
// the selection taken from flags or from a saved selection, the report as text, one JSON document
// or the HTML page, and an exit status that tells the verdict.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "checkrun/records.h"
#include "cli/command.h"
#include "cli/config.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "report/report.h"
#include "report/verdict.h"

namespace cv::cli {

// The exit statuses of `check`; the other commands keep 0 and 1.
inline constexpr int kCheckReady = 0;
inline constexpr int kCheckWarnings = 1;
inline constexpr int kCheckNotReady = 2;
inline constexpr int kCheckIncomplete = 3;
inline constexpr int kCheckCannotRun = 4;

// The status of a verdict word (report::kVerdict*); a word that is none of the four gives
// kCheckCannotRun.
int CheckExitStatus(std::string_view overall);

// The selection flags of `check` as given; an unset optional is a flag that was not given.
struct CheckFlags {
  bool basic = false;
  bool network = false;
  bool all = false;
  bool printer_status = false;
  bool last = false;
  std::optional<std::string> region;
  std::optional<std::string> ports;
  std::optional<std::string> printer;
  std::optional<std::string> protocols;
  std::optional<std::string> config;
};

// The request of the flags, checked as the dialogue checks its answers, or why the command cannot
// run. --config FILE and --last read a saved selection (the last-config.json format); they stand
// alone. Otherwise: --basic this computer, --network the web gateways (the cloud is always
// probed: --region R for one region, all regions without), --ports HOST[:P,P] the edge-node
// ports, --printer ADDRESS the printer's status and the protocols of --protocols (a list of
// raw9100, ipp, snmp or all; all by default), --printer-status the printer's status alone, --all
// the first two and every protocol of a given printer.
[[nodiscard]] Result<checkrun::CheckRequest> SelectRequest(const CheckFlags& flags,
                                                           platform::Files& files);

// The JSON document of a run, from many computers mergeable by host and time.
struct CheckDocument {
  std::string Tool = "cv-compatibility-tool";
  std::string Version;
  std::string Host;
  std::string Time;  // local time with its UTC offset: "2026-12-18T02:15:04+01:00"
  int TookSeconds = 0;
  std::string Proxy;  // the proxy of the cloud checks (host and port only), or "none"
  checkrun::CheckRequest Request;
  checkrun::CheckResult Results;
  report::Verdict Verdict;
  int ExitStatus = kCheckCannotRun;
  std::string Bundle;       // the log bundle's path; empty when none was written
  std::string Page;         // the report page beside it; empty when none was written
  std::string SavedConfig;  // the saved selection's path; empty when none was written

  static constexpr std::string_view kTypeName = "cli.CheckDocument";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Tool", "tool", Tool);
    v.Field("Version", "version", Version);
    v.Field("Host", "host", Host);
    v.Field("Time", "time", Time);
    v.Field("TookSeconds", "tookSeconds", TookSeconds);
    v.Field("Proxy", "proxy", Proxy);
    v.Field("Request", "request", Request);
    v.Field("Results", "results", Results);
    v.Field("Verdict", "verdict", Verdict);
    v.Field("ExitStatus", "exitStatus", ExitStatus);
    v.Field("Bundle", "bundle", Bundle, json::kOmitEmpty);
    v.Field("Page", "page", Page, json::kOmitEmpty);
    v.Field("SavedConfig", "savedConfig", SavedConfig, json::kOmitEmpty);
  }
};

// "2026-12-18T02:15:04+01:00".
std::string IsoLocalTime(const platform::LocalTime& t);

// The `check` command over the run configuration. Its exit status, and 4 for any error of it (a
// bad flag included), are left in *status when given. Both must outlive it.
std::unique_ptr<Command> NewCheckCmd(const config::Config* cfg, config::ExitStatus* status);

}  // namespace cv::cli
