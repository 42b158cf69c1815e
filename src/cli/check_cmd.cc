// `check`.
#include "cli/check_cmd.h"

#include <fmt/format.h>

#include <mutex>
#include <ostream>

#include "base/cvlog.h"
#include "base/json.h"
#include "base/strfmt.h"
#include "base/text.h"
#include "cv/build_info.h"
#include "interactive/dialogue.h"
#include "interactive/session.h"
#include "platform/console.h"
#include "platform/stdstreams.h"
#include "report/bundle.h"
#include "report/html.h"
#include "report/logsfolder.h"
#include "report/savedconfig.h"
#include "term/env.h"
#include "term/term.h"

namespace cv::cli {

using checkrun::CheckRequest;
using term::Color;
using term::Colorize;

// The verdict's overall text is matched against the four known verdicts; any other text, an empty
// one included, maps to kCheckCannotRun.
int CheckExitStatus(std::string_view overall) {
  if (overall == report::kVerdictReady) return kCheckReady;
  if (overall == report::kVerdictWarnings) return kCheckWarnings;
  if (overall == report::kVerdictNotReady) return kCheckNotReady;
  if (overall == report::kVerdictIncomplete) return kCheckIncomplete;
  return kCheckCannotRun;
}

// Year is zero-padded to four digits and the other fields to two, then the UTC offset text is
// appended, so month 3 and day 7 appear as "-03-07".
std::string IsoLocalTime(const platform::LocalTime& t) {
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, platform::UTCOffsetText(t));
}

namespace {

// Text from the command line or a saved file, quoted for an error line.
std::string Quoted(std::string_view s) { return strfmt::Quote(term::StripControls(s)); }

// A refusal is a plain error; the OnFinish hook that NewCheckCmd installs turns any error of the
// command into kCheckCannotRun.
Error Refuse(std::string why) { return Error::New(std::move(why)); }

// "raw9100,ipp" to the request's protocol labels, in the dialogue's order, each once.
Result<std::vector<std::string>> ParseProtocols(std::string_view list) {
  // Choices are gathered as flags and emitted in a fixed order afterwards, so input order and
  // repeats do not matter: "snmp,ipp,ipp" yields the IPP label, then the SNMP label.
  bool raw = false, ipp = false, snmp = false;
  bool any = false;
  for (std::string_view piece : text::Split(list, ',')) {
    std::string word = text::Lower(text::TrimUnicodeSpace(piece));
    // Empty pieces are skipped, so "ipp,,snmp" and a trailing comma pass, while a list of only
    // commas or blanks sets no choice and is refused by the any check below.
    if (word.empty()) continue;
    any = true;
    if (word == "raw9100" || word == "raw" || word == "9100") {
      raw = true;
    } else if (word == "ipp") {
      ipp = true;
    } else if (word == "snmp") {
      snmp = true;
    } else if (word == "all") {
      raw = ipp = snmp = true;
    } else {
      // The message quotes the piece as typed, before lower-casing, with control characters
      // stripped.
      return {{},
              Refuse(fmt::format("--protocols: {} is not a protocol: use raw9100, ipp, snmp "
                                 "or all, separated by commas",
                                 Quoted(piece)))};
    }
  }
  if (!any) return {{}, Refuse("--protocols: name at least one of raw9100, ipp, snmp or all")};
  std::vector<std::string> labels;
  if (raw) labels.emplace_back(checkrun::kProtocolRaw9100);
  if (ipp) labels.emplace_back(checkrun::kProtocolIPP);
  if (snmp) labels.emplace_back(checkrun::kProtocolSNMP);
  return {std::move(labels), {}};
}

// The full set in the same order ParseProtocols emits; used when --printer is given without
// --protocols and without --printer-status.
std::vector<std::string> AllProtocols() {
  return {std::string(checkrun::kProtocolRaw9100), std::string(checkrun::kProtocolIPP),
          std::string(checkrun::kProtocolSNMP)};
}

// A saved selection is run only when every answer it gives passes the dialogue's checks.
Result<CheckRequest> CheckedSaved(const CheckRequest& saved, std::string_view source) {
  // The saved request is converted to dialogue answers and run through the interactive questions'
  // own validators; all problems are joined with "; " into one refusal naming the source.
  std::vector<std::string> problems =
      interactive::SavedProblems(interactive::Questions(), interactive::SavedAnswers(saved));
  if (problems.empty()) return {saved, {}};
  return {{},
          Refuse(fmt::format("the saved configuration {} cannot be used as it is: {}",
                             Quoted(source), fmt::join(problems, "; ")))};
}

Result<CheckRequest> FromConfigFile(platform::Files& files, const std::string& path) {
  // Reading is capped at report::kMaxFileBytes; read and decode failures are both wrapped with the
  // quoted path so the user sees which file failed.
  Result<std::string> bytes = files.ReadFile(path, report::kMaxFileBytes);
  if (bytes.err) return {{}, Error::Wrap(fmt::format("read {}", Quoted(path)), bytes.err)};
  Result<report::lastConfigFile> decoded = report::DecodeLastConfig(bytes.value);
  if (decoded.err) return {{}, Error::Wrap(fmt::format("decode {}", Quoted(path)), decoded.err)};
  return CheckedSaved(decoded.value.Config, path);
}

Result<CheckRequest> FromLast(platform::Files& files) {
  // A load error passes through unchanged; no error and no config means the file was absent, which
  // becomes a refusal that names the path, or the default file name when the path is empty.
  report::Loaded loaded = report::LoadLastSavedConfig(files);
  if (loaded.err) return {{}, loaded.err};
  if (!loaded.config) {
    std::string where = loaded.path.empty() ? std::string(report::kFileName) : Quoted(loaded.path);
    return {{},
            Refuse(fmt::format("--last: there is no saved configuration ({} not found): "
                               "run -i, or check without --no-bundle, once first",
                               where))};
  }
  return CheckedSaved(loaded.config->Config, loaded.path);
}

}  // namespace

Result<CheckRequest> SelectRequest(const CheckFlags& f, platform::Files& files) {
  // These flags make an explicit selection; --config and --last are not part of it, since they
  // replace it.
  const bool selected = f.basic || f.network || f.all || f.printer_status || f.region || f.ports ||
                        f.printer || f.protocols;
  // The order of refusals matters for the message shown: the two saved sources conflict first,
  // then a saved source mixed with selection flags, then an empty --config value.
  if (f.config && f.last) return {{}, Refuse("--config and --last cannot be used together")};
  if (f.config || f.last) {
    if (selected) {
      return {{},
              Refuse(fmt::format("{} gives the whole selection: leave out --basic, --network, "
                                 "--region, --ports, --printer, --protocols, --printer-status "
                                 "and --all",
                                 f.config ? "--config" : "--last"))};
    }
    if (f.config) {
      // f.config is set only when --config was given, so an explicit blank value reaches this
      // point and is refused instead of reading an empty path.
      if (text::TrimUnicodeSpace(*f.config).empty()) return {{}, Refuse("--config needs a file")};
      return FromConfigFile(files, *f.config);
    }
    return FromLast(files);
  }
  if (!selected) {
    return {{},
            Refuse("nothing to check: choose --basic, --network, --region, --ports, --printer or "
                   "--all, or a saved selection with --config or --last")};
  }

  CheckRequest r;
  // --all implies both the host group and the web-gateway group; the cloud probe is not governed
  // by these flags.
  r.ReadOSInfo = f.basic || f.all;
  r.CheckWebGateways = f.network || f.all;
  if (f.region) {
    // The region is trimmed before validation and stored trimmed; without --region
    // CheckCloudRegion stays at its default.
    std::string_view region = text::TrimUnicodeSpace(*f.region);
    if (region.empty()) return {{}, Refuse("--region needs a cloud region (us, eu, uk, au, ca)")};
    if (std::string why = interactive::CheckRegion(region); !why.empty()) {
      return {{}, Refuse("--region: " + why)};
    }
    r.CheckCloudRegion = std::string(region);
  }
  if (f.ports) {
    // ParsePortCheck splits HOST[:P,P]; a host without a list leaves the ports empty, and the run
    // then uses its default edge-node ports.
    Result<interactive::PortTarget> target = interactive::ParsePortCheck(*f.ports);
    if (target.err) return {{}, Error::Wrap("--ports", target.err)};
    if (target.value.host.empty()) return {{}, Refuse("--ports needs a host: HOST[:P,P]")};
    r.CheckPorts = true;
    r.PortCheckHost = std::move(target.value.host);
    r.PortCheckPorts = std::move(target.value.ports);
  }
  if (f.printer) {
    std::string_view address = text::TrimUnicodeSpace(*f.printer);
    if (address.empty()) return {{}, Refuse("--printer needs an address")};
    if (std::string why = interactive::CheckPrinter(address); !why.empty()) {
      return {{}, Refuse("--printer: " + why)};
    }
    // The validator sees the address as typed, while the request stores the form returned by
    // interactive::Unbracketed.
    r.PrinterIP = std::string(interactive::Unbracketed(address));
  }
  // Both --protocols and --printer-status act on the printer, so both need an address; if both are
  // given without one, the --protocols message is the one shown.
  if ((f.protocols || f.printer_status) && r.PrinterIP.empty()) {
    return {{},
            Refuse(fmt::format("{} needs --printer ADDRESS",
                               f.protocols ? "--protocols" : "--printer-status"))};
  }
  if (f.protocols && f.printer_status) {
    return {{},
            Refuse("--printer-status checks the printer's status alone: leave out --protocols")};
  }
  // Three outcomes: an explicit list, every protocol when a printer is named without
  // --printer-status, or no protocol at all, which leaves only the printer's status to be checked.
  if (f.protocols) {
    Result<std::vector<std::string>> labels = ParseProtocols(*f.protocols);
    if (labels.err) return {{}, labels.err};
    r.Protocols = std::move(labels.value);
  } else if (!r.PrinterIP.empty() && !f.printer_status) {
    r.Protocols = AllProtocols();
  }
  return {std::move(r), {}};
}

namespace {

// A console over one of the command's streams: what the widgets write goes to the stream, and
// whether it is a terminal, its width and its colour are told by the caller.
class StreamConsole final : public platform::Console {
 public:
  // width_from supplies the column count, and only when this stream is a terminal; a null
  // width_from gives 0 columns.
  StreamConsole(std::ostream& out, bool terminal, bool color, platform::Console* width_from)
      : out_(out), terminal_(terminal), color_(color), width_from_(width_from) {}

  // Progress steps arrive from the check tasks' threads, so writes are serialised; the flush makes
  // each bar update appear immediately.
  void Write(std::string_view text) override {
    std::lock_guard lock(mu_);
    out_ << text;
    out_.flush();
  }
  bool IsTerminal() override { return terminal_; }
  // Zero columns for a non-terminal stream lets the table render without a width limit.
  int Columns() override { return terminal_ && width_from_ ? width_from_->Columns() : 0; }
  bool ColorEnabled() override {
    std::lock_guard lock(mu_);
    return color_;
  }
  void SetColorEnabled(bool on) override {
    std::lock_guard lock(mu_);
    // Colour can only be on for a terminal stream, whatever the caller asks for.
    color_ = on && terminal_;
  }
  Result<std::string> ReadLine(const Context&) override {
    // The command never asks questions; any attempt to read input fails with kNotFound.
    return {{}, Error::New("check reads no input", ErrorKind::kNotFound)};
  }

 private:
  std::mutex mu_;
  std::ostream& out_;
  bool terminal_;
  bool color_;
  platform::Console* width_from_;
};

// Each group record is copied into its own shared pointer for the JSON and HTML renderers; the
// GroupResults passed in is left unchanged.
checkrun::CheckResult Records(const checkrun::GroupResults& g) {
  checkrun::CheckResult r;
  r.Basic = std::make_shared<checkrun::BasicCheckResult>(g.basic);
  r.Protocols = std::make_shared<checkrun::ProtocolCheckResult>(g.protocols);
  r.Network = std::make_shared<checkrun::NetworkCheckResult>(g.network);
  r.Printer = std::make_shared<checkrun::PrinterCheckResult>(g.printer);
  r.Ports = std::make_shared<checkrun::PortCheckingResult>(g.ports);
  r.NotChecked = g.not_checked;
  return r;
}

constexpr std::string_view kLongHelp =
    "Runs the checks of interactive mode at once, under the same 60-second limit, without\n"
    "asking anything, and ends with the readiness verdict. For scripts, scheduled tasks and\n"
    "fleet tools.\n"
    "\n"
    "What to check, from flags:\n"
    "  --basic              this computer (host name, operating system)\n"
    "  --network            the web gateways; the cloud is always probed\n"
    "  --region R           the cloud region to probe (us, eu, uk, au, ca); all without it\n"
    "  --ports HOST[:P,P]   the edge-node ports of HOST (9263, 9264, 9266 without a list)\n"
    "  --printer ADDRESS    the printer's status and its protocols (all without --protocols)\n"
    "  --protocols LIST     the printer's protocols: raw9100, ipp, snmp or all\n"
    "  --printer-status     the printer's status alone, no protocol\n"
    "  --all                --basic and --network, and every protocol of --printer\n"
    "or from a saved selection (the logs folder's last-config.json format):\n"
    "  --config FILE        that file\n"
    "  --last               the one the last run saved\n"
    "\n"
    "Output (--format): text, the results table and the verdict; json, one JSON document\n"
    "(docs/check.schema.json); html, the report as one HTML page. The log bundle and the\n"
    "saved selection are written to the logs folder as in interactive mode, to DIR with\n"
    "--bundle-dir DIR, or not at all with --no-bundle. No colour unless standard output is a\n"
    "terminal; the progress bar is drawn on standard error only when that is a terminal.\n"
    "\n"
    "Exit status:\n"
    "  0  READY                every checked row is OK\n"
    "  1  READY WITH WARNINGS  warnings, no failure\n"
    "  2  NOT READY            at least one failure\n"
    "  3  INCOMPLETE           a selected group did not finish (time limit or Ctrl+C)\n"
    "  4  the check could not run (a bad flag, an unreadable or unusable saved selection)\n"
    "\n"
    "Examples:\n"
    "  cv-compatibility-tool check --all --region eu --printer 192.0.2.20\n"
    "  cv-compatibility-tool check --config site.json --format json --no-bundle\n"
    "  cv-compatibility-tool check --last";

// Held through a shared_ptr so the flag bindings and the run lambda refer to the same storage for
// the command's whole life; the Flag pointers tell a given flag from its default.
struct CheckState {
  CheckFlags flags;
  std::string region, ports, printer, protocols, config, bundle_dir;
  bool no_bundle = false;
  Flag *region_flag = nullptr, *ports_flag = nullptr, *printer_flag = nullptr,
       *protocols_flag = nullptr, *config_flag = nullptr, *bundle_dir_flag = nullptr;

  // String flags become set optionals only when changed, so an explicit empty value such as
  // --region "" is told apart from an absent flag and refused later; the boolean flags are copied
  // as they are.
  CheckFlags Given() const {
    CheckFlags f = flags;
    auto given = [](const Flag* flag, const std::string& value) {
      return flag->changed ? std::optional<std::string>(value) : std::nullopt;
    };
    f.region = given(region_flag, region);
    f.ports = given(ports_flag, ports);
    f.printer = given(printer_flag, printer);
    f.protocols = given(protocols_flag, protocols);
    f.config = given(config_flag, config);
    return f;
  }
};

Error CheckPreRun(const config::Config& cfg, Command& cmd) {
  // The format is validated before anything runs, so a bad value fails without starting any check.
  if (cfg.Format != "text" && cfg.Format != "json" && cfg.Format != "html") {
    return Error::New(
        fmt::format("invalid format value: {}. Valid values are 'text', 'json' or 'html'",
                    strfmt::Quote(cfg.Format)));
  }
  // Standard output holds the report alone: log lines go to standard error, and only errors
  // unless -v.
  cvlog::SetOutput(cvlog::StandardError());
  // With -v the log level is kDev and the tool version is logged first; otherwise only errors
  // reach standard error.
  if (cfg.Verbose) {
    cvlog::SetLevel(cvlog::Level::kDev);
    cvlog::Dev("Running {} version: {}\n", cmd.Root().Name(), build::kVersion);
  } else {
    cvlog::SetLevel(cvlog::Level::kError);
  }
  return Error();
}

Error RunCheck(Command& self, const config::Config& cfg, config::ExitStatus* exit_status,
               const CheckState& state) {
  term::Env env = term::DefaultEnv(self.GetContext());
  // The selection is made and validated before any console is set up or any check starts; a
  // refusal returns here with nothing printed.
  Result<CheckRequest> selected = SelectRequest(state.Given(), env.files);
  if (selected.err) return selected.err;
  const CheckRequest& request = selected.value;
  std::optional<std::string> bundle_dir;
  // The bundle folder is considered only when --bundle-dir was given; it is refused together with
  // --no-bundle or when blank, and stays unset otherwise, which selects the default logs folder.
  if (state.bundle_dir_flag->changed) {
    if (state.no_bundle) return Error::New("--bundle-dir and --no-bundle cannot be used together");
    if (text::TrimUnicodeSpace(state.bundle_dir).empty()) {
      return Error::New("--bundle-dir needs a folder");
    }
    bundle_dir = state.bundle_dir;
  }

  platform::Console& real = platform::DefaultConsole();
  // Colour is decided by standard output's terminal alone; a redirected output gets no colour
  // sequences.
  const bool out_terminal = real.IsTerminal();
  // Switching the colour on prepares a Windows console for the sequences.
  if (out_terminal && real.ColorEnabled()) real.SetColorEnabled(true);
  // The report console mirrors the real console's width only while it is a terminal.
  StreamConsole out(self.Out(), out_terminal, out_terminal && real.ColorEnabled(), &real);
  const bool err_terminal = platform::StandardErrorIsTerminal();
  // The bar is coloured only where standard output's terminal took the colour on as well: a
  // Windows console is prepared for the sequences through standard output alone.
  StreamConsole progress(self.ErrOut(), err_terminal, err_terminal && out.ColorEnabled(), nullptr);

  checkrun::Deps deps = checkrun::DefaultDeps();
  checkrun::RunOptions options;
  // No pause after the bar: the report follows at once.
  options.pause = Clock::duration::zero();
  // The progress console is passed only when standard error is a terminal; with a null pointer no
  // bar is drawn.
  interactive::RunOutcome run = interactive::RunSelection(
      self.GetContext(), err_terminal ? &progress : nullptr, request, deps, options);
  const checkrun::GroupResults& g = run.results;

  // Verdict and rows come from the same records and the same not-checked list, so the exit status
  // and the table agree.
  report::Verdict verdict = report::ComputeVerdict(g.basic, g.protocols, g.network, g.printer,
                                                   g.ports, request, g.not_checked);
  const int status = CheckExitStatus(verdict.Overall);
  const platform::LocalTime now = env.clock.ToLocal(env.clock.Now());
  std::vector<term::Row> rows = report::ResultRows(g.basic, g.protocols, g.network, g.printer,
                                                   g.ports, request, g.not_checked);
  report::SavedBundle bundle;
  // The bundle is saved before any output so the text and document forms can say where it went;
  // with --no-bundle the bundle stays default-constructed.
  if (!state.no_bundle) {
    bundle = report::SaveLogBundle(env, &g.basic, &g.protocols, &g.network, &g.printer, &g.ports,
                                   request, rows, run.facts, now, bundle_dir);
  }

  term::Terminal t(out);
  if (cfg.Format == "text") {
    // The table width comes from out.Columns(), which is 0 when standard output is not a terminal.
    t.Print(term::Table(rows, out.Columns()));
    t.Println(report::TimeLine(now, run.facts.took));
    t.Println();
    report::PrintVerdict(t, verdict);
    // The blank separator line appears only when a bundle was requested.
    if (!state.no_bundle) t.Println();
    report::PrintSavedBundle(t, bundle);
  } else {
    checkrun::CheckResult records = Records(g);
    if (cfg.Format == "json") {
      CheckDocument doc;
      doc.Version = build::kVersion;
      doc.Host = run.facts.host_name;
      doc.Time = IsoLocalTime(now);
      // took's count is narrowed to int for the document.
      doc.TookSeconds = static_cast<int>(run.facts.took.count());
      doc.Proxy = run.facts.https_proxy;
      doc.Request = request;
      doc.Results = std::move(records);
      doc.Verdict = verdict;
      doc.ExitStatus = status;
      doc.Bundle = bundle.bundle_path;
      doc.Page = bundle.page_path;
      doc.SavedConfig = bundle.saved_path;
      std::optional<std::string> text = json::MarshalIndent(doc);
      if (!text) return Error::New("failed to marshal result to json");
      // One JSON document followed by a newline; nothing else is written to standard output in
      // this branch.
      out.Write(*text + "\n");
    } else {
      out.Write(report::RenderHtmlReport(records, request, run.facts, verdict, now));
    }
    // Where the bundle went, on standard error: standard output holds the document alone.
    StreamConsole err(self.ErrOut(), false, false, nullptr);
    // A non-terminal, colourless console over standard error, so the bundle lines are plain text
    // whatever standard error is.
    term::Terminal et(err);
    report::PrintSavedBundle(et, bundle);
  }
  // The status is recorded only when the run reaches its end; every earlier error return leaves it
  // to the OnFinish hook.
  if (exit_status) exit_status->ran = status;
  return Error();
}

}  // namespace

// cfg is dereferenced only inside the hooks, so it must outlive the command; exit_status may be
// null, in which case no status is reported.
std::unique_ptr<Command> NewCheckCmd(const config::Config* cfg, config::ExitStatus* exit_status) {
  auto cmd = std::make_unique<Command>(
      "check", "Runs the selected checks without questions and tells the readiness verdict");
  cmd->long_help = std::string(kLongHelp);
  cmd->args = NoArgs();
  // The flag bindings point into this state, so it must live as long as the command; the run
  // lambda holds a reference to keep it alive.
  auto state = std::make_shared<CheckState>();
  CheckFlags& f = state->flags;
  cmd->BoolFlag("basic", 0, &f.basic, "Check this computer");
  cmd->BoolFlag("network", 0, &f.network, "Check for web gateways (the cloud is always probed)");
  state->region_flag =
      &cmd->StringFlag("region", 0, &state->region, "", "The cloud region: us, eu, uk, au or ca");
  state->ports_flag =
      &cmd->StringFlag("ports", 0, &state->ports, "", "The edge-node ports to check: HOST[:P,P]");
  state->printer_flag =
      &cmd->StringFlag("printer", 0, &state->printer, "", "The printer's address to check");
  state->protocols_flag = &cmd->StringFlag("protocols", 0, &state->protocols, "",
                                           "The printer's protocols: raw9100, ipp, snmp or all");
  cmd->BoolFlag("printer-status", 0, &f.printer_status, "The printer's status alone");
  cmd->BoolFlag("all", 0, &f.all, "Check this computer, the network and every protocol");
  state->config_flag =
      &cmd->StringFlag("config", 0, &state->config, "", "Run the saved selection in this file");
  cmd->BoolFlag("last", 0, &f.last, "Run the selection the last run saved");
  cmd->BoolFlag("no-bundle", 0, &state->no_bundle, "Write no log bundle and no saved selection");
  state->bundle_dir_flag = &cmd->StringFlag("bundle-dir", 0, &state->bundle_dir, "",
                                            "Write the log bundle and the saved selection here");
  // Format and logging are set up before RunCheck, so even refusals from flag parsing are logged
  // to standard error.
  cmd->pre_run = [cfg](Command& self, const Args&) { return CheckPreRun(*cfg, self); };
  cmd->run = [cfg, exit_status, state](Command& self, const Args&) {
    return RunCheck(self, *cfg, exit_status, *state);
  };
  // Any error of this command, a bad flag included, is "could not run".
  if (exit_status) cmd->OnFinish([exit_status] { exit_status->failed = kCheckCannotRun; });
  return cmd;
}

}  // namespace cv::cli
