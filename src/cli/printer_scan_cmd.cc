/*
 * Defines `printer scan`, which checks many printers over one run. Flags and arguments are
 * validated, --ip and the positional targets are merged into one list, and @FILE targets are
 * expanded through the platform file reader. The merged list is handed to printers::Scan, which
 * reports progress through a callback that draws a single self-overwriting line on a terminal's
 * standard error. The report is then printed as text, JSON or CSV. Its own pre-run step accepts
 * csv on top of the root's formats and maps it to json, so that logging is kept off standard
 * output.
 */
#include "cli/printer_scan_cmd.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "base/strfmt.h"
#include "cli/config.h"
#include "cli/root.h"
#include "platform/files.h"
#include "platform/stdstreams.h"
#include "printers/scan.h"

namespace cv::cli {

namespace {

// Progress updates that arrive closer together than this are dropped, except the final one.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// "scanned 130/254, found 11" on one line of standard error, rewritten in place at most every
// kProgressInterval, and wiped before the results are printed.
class ProgressLine {
 public:
  explicit ProgressLine(std::ostream& err) : err_(err) {}
  // The lock keeps calls made at the same time from writing into each other's line.
  void Update(size_t done, size_t total, size_t found) {
    std::lock_guard lk(mu_);
    const Clock::time_point now = Clock::now();
    // The final update (done == total) is always drawn, so the last count shown is complete even
    // inside the interval.
    if (done != total && now - last_ < kProgressInterval) return;
    last_ = now;
    std::string line = fmt::format("scanned {}/{}, found {}", done, total, found);
    // The width only grows. Padding to the widest line drawn so far blanks any leftover
    // characters, so "scanned 9/254" drawn over "scanned 10/254" leaves no trailing digit.
    width_ = std::max(width_, line.size());
    err_ << '\r' << strfmt::PadRight(line, width_) << std::flush;
  }
  void Clear() {
    std::lock_guard lk(mu_);
    // Spaces over the full width, then a carriage return, leave the cursor at the start of an
    // empty line for the results. When nothing was drawn, nothing is written.
    if (width_ > 0) err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    width_ = 0;
  }

 private:
  std::ostream& err_;
  std::mutex mu_;
  Clock::time_point last_{};
  size_t width_ = 0;
};

}  // namespace

std::unique_ptr<Command> NewPrinterScanCmd(std::shared_ptr<std::string> ip,
                                           std::shared_ptr<std::string> community) {
  // The flags write into this shared struct, and the run closure keeps it alive until the handler
  // has read it.
  struct Options {
    int timeout = 0;
    int workers = 0;
    std::string methods;
    bool toner = false;
  };
  auto opts = std::make_shared<Options>();
  auto cmd = std::make_unique<Command>("scan TARGET...",
                                       "Finds the printers of many addresses and checks each one");
  cmd->long_help =
      "Finds the printers among many addresses and runs the printer ping checks (IPP, RAW 9100,\n"
      "SNMP) on each one that answers. An address counts as a printer when it answers SNMP with\n"
      "the Printer MIB or takes TCP connections on port 9100 or 631; the others are counted, and\n"
      "listed with -v.\n"
      "\n"
      "A target is an IPv4 or IPv6 address, a host name, a range in CIDR form (IPv4 up to /16,\n"
      "IPv6 up to /112), a first-last range, or @FILE: a file with one target per line (# starts\n"
      "a comment). --timeout applies to each address and protocol; each printer's checks have\n"
      "10 seconds. --format csv prints one row per printer under a header row.\n"
      "\n"
      "Examples:\n"
      "  cv-compatibility-tool printer scan 192.0.2.0/24\n"
      "  cv-compatibility-tool printer scan 192.0.2.20-192.0.2.80 printer.example.com\n"
      "  cv-compatibility-tool printer scan @printers.txt --toner --format csv\n"
      "  cv-compatibility-tool printer scan 2001:db8::/120 --methods ipp,snmp --workers 16";
  // The default comes from the scanner's own default timeout, converted to whole seconds.
  cmd->IntFlag("timeout", 0, &opts->timeout,
               static_cast<int>(printers::kScanDefaultTimeout.count()),
               "Seconds to wait for each address and protocol");
  cmd->IntFlag("workers", 0, &opts->workers, printers::kScanDefaultWorkers,
               fmt::format("Addresses scanned at once (at most {})", printers::kScanMaxWorkers));
  cmd->StringFlag("methods", 0, &opts->methods, "all",
                  "Methods: ipp, 9100, snmp (can be comma separated) or all");
  cmd->BoolFlag("toner", 0, &opts->toner, "Also read each printer's toner levels over SNMP");
  cmd->args = [ip](const Command&, const Args& args) -> Error {
    if (args.empty() && ip->empty()) return Error::New("requires at least one target");
    return Error();
  };
  // The targets are the arguments: the group's --ip is not asked for.
  cmd->not_required = {"ip"};
  // Called in place of the group's deadline step, so the group's 10-second deadline is not
  // attached here. It returns without checks when the context holds no run configuration.
  cmd->pre_run = [](Command& self, const Args&) -> Error {
    auto [cfg, found] = config::FromContext(self.GetContext());
    if (!found) return Error();
    if (cfg.Format != "text" && cfg.Format != "json" && cfg.Format != "csv") {
      return Error::New(
          fmt::format("invalid format value: {}. Valid values are 'text', 'json' or 'csv'",
                      strfmt::Quote(cfg.Format)));
    }
    // CSV, like JSON, keeps standard output for the results: the log goes to standard error.
    config::Config root = cfg;
    // RootPreRun accepts only text or json, so a copy with csv turned into json passes its check
    // and sends the log to standard error.
    if (root.Format == "csv") root.Format = "json";
    return RootPreRun(root, self);
  };
  cmd->run = [ip, community, opts](Command& self, const Args& args) -> Error {
    const Context& ctx = self.GetContext();
    auto [cfg, found] = config::FromContext(ctx);
    const std::string format = found ? cfg.Format : "text";
    // Unlike `network ports`, a timeout below 1 is rejected, not read as a default.
    if (opts->timeout < 1) {
      return Error::New(fmt::format("invalid timeout: {} (at least 1 second)", opts->timeout));
    }
    if (opts->workers < 1 || opts->workers > printers::kScanMaxWorkers) {
      return Error::New(fmt::format("invalid number of workers: {} (1 to {})", opts->workers,
                                    printers::kScanMaxWorkers));
    }
    Result<printers::ScanMethods> methods = printers::ParseScanMethods(opts->methods);
    if (methods.err) return methods.err;

    std::vector<std::string> given = args;
    if (!ip->empty()) given.insert(given.begin(), *ip);
    // @FILE targets are read through this callback, with the file size capped at
    // kScanMaxTargetsFile.
    Result<std::vector<printers::ScanTarget>> targets =
        printers::ParseScanTargets(given, [](const std::string& path) {
          return platform::DefaultFiles().ReadFile(path, printers::kScanMaxTargetsFile);
        });
    if (targets.err) return targets.err;

    printers::ScanOptions options;
    // The options carry the unexpanded target words, while the parsed targets are passed
    // separately to Scan.
    options.targets = given;
    options.community = *community;
    options.timeout = std::chrono::seconds(opts->timeout);
    options.workers = opts->workers;
    options.methods = methods.value;
    options.toner = opts->toner;

    ProgressLine progress(self.ErrOut());
    printers::ScanProgressFunc on_progress;
    // The callback is left empty when standard error is not a terminal, so a redirected log gets
    // no carriage-return lines.
    if (platform::StandardErrorIsTerminal()) {
      // Captures progress by reference. This holds because Scan has returned before progress goes
      // out of scope.
      on_progress = [&progress](size_t done, size_t total, size_t found_so_far) {
        progress.Update(done, total, found_so_far);
      };
    }
    printers::ScanReport report = printers::Scan(
        ctx, targets.value, options, printers::DefaultScanProbes(*community), on_progress);
    // Clears the progress line before any result is written, so the output does not start on a
    // half-overwritten line.
    progress.Clear();
    // Misses are listed only with -v, and that is known only when a run configuration is found.
    report.ListMisses = found && cfg.Verbose;

    if (format == "json") {
      Result<std::string> text = printers::ScanJSON(report);
      if (text.err) return text.err;
      self.Out() << text.value;
    } else if (format == "csv") {
      self.Out() << printers::ScanCSV(report);
    } else {
      self.Out() << printers::ScanText(report);
    }
    // Flushed before the interrupted check, so the partial results are printed before the error is
    // returned.
    self.Out().flush();
    // An interrupted scan still prints what it found, but the command fails with the counts in its
    // message.
    if (report.Interrupted) {
      return Error::New(
          fmt::format("the scan was interrupted: {}", printers::ScanCountsLine(report)));
    }
    return Error();
  };
  return cmd;
}

}  // namespace cv::cli
