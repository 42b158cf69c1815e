// The configuration dialogue: greeting, the offer of the saved selection, the six questions, the
// summary and the confirmation.
#include <charconv>

#include <fmt/format.h>

#include "base/task.h"
#include "base/text.h"
#include "cv/build_info.h"
#include "interactive/savedconfig.h"
#include "interactive/ui.h"
#include "network/cloudconn.h"

namespace cv::ui {

using interactive::Answers;
using interactive::PromptDef;
using interactive::PromptKind;
using term::Color;
using term::Colorize;

Env DefaultEnv(const Context& ctx) {
  return Env{platform::DefaultConsole(), platform::DefaultFiles(), platform::DefaultClock(), ctx,
             [](int status) { ExitProcess(status); }};
}

std::vector<PromptDef> Questions() {
  auto yes_no = [](std::string key, std::string section, std::string question) {
    PromptDef p;
    p.key = std::move(key);
    p.kind = PromptKind::kYesNo;
    p.section = std::move(section);
    p.question = std::move(question);
    p.yesNoDefault = "y";
    return p;
  };
  auto text = [](std::string key, std::string section, std::string question, std::string hint) {
    PromptDef p;
    p.key = std::move(key);
    p.kind = PromptKind::kText;
    p.section = std::move(section);
    p.question = std::move(question);
    p.hint = std::move(hint);
    return p;
  };
  std::vector<PromptDef> q;
  q.push_back(yes_no("read_os_info", "Basic",
                     "1. Check this computer for Corvane compatibility\n"
                     "-Confirms this device can run Corvane Tarrow or Vellis."));
  q.push_back(yes_no("check_web_gateways", "Network",
                     "2. Check if anything is blocking Corvane\n"
                     "- Makes sure firewalls or web filters aren\u2019t preventing access."));
  q.push_back(text("check_cloud", "Network",
                   "3. Test connection to the Corvane cloud\n"
                   "- Enter your cloud region to test (us | eu | uk | au | ca), or leave blank to "
                   "test all regions.",
                   "Default is all regions"));
  q.push_back(text("port_check", "Client (Edge Node) Port Connectivity",
                   "4. Enter test computer\u2019s (or another) IP address (Client)\n"
                   "- Checks that all required network ports are open for print submission and "
                   "replication.",
                   ""));
  q.push_back(text("printer_ip", "Printer & Protocol connectivity",
                   "5. Enter a printer IP address\n"
                   "- Confirms the printer is reachable and ready to print with Corvane.",
                   ""));
  PromptDef protocols =
      yes_no("protocols", "Printer & Protocol connectivity",
             "6. Check printer communication (SNMP) and print protocol (RAW 9100, IPP) methods?");
  protocols.condition = [](const Answers& a) {
    return !text::TrimUnicodeSpace(interactive::TextAnswer(a, "printer_ip")).empty();
  };
  q.push_back(std::move(protocols));
  return q;
}

PromptDef UseLastConfigQuestion() {
  PromptDef p;
  p.key = "use_last_config";
  p.kind = PromptKind::kYesNo;
  p.question = "Use last saved configuration (y), or create new (n)";
  p.yesNoDefault = "y";
  return p;
}

namespace {

// A decimal integer with an optional sign that fits an int.
std::optional<int> ParseInt(std::string_view s) {
  bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || s[0] == '+' || (plus && s[0] == '-')) return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

types::CheckRequest buildRequest(const Answers& answers) {
  using interactive::BoolAnswer;
  using interactive::TextAnswer;
  types::CheckRequest r;
  r.ReadOSInfo = BoolAnswer(answers, "read_os_info");
  r.RunSSLChecks = BoolAnswer(answers, "run_ssl_checks");
  r.CheckWebGateways = BoolAnswer(answers, "check_web_gateways");
  r.CheckIot = BoolAnswer(answers, "check_iot");
  r.CheckCloudRegion = std::string(text::TrimUnicodeSpace(TextAnswer(answers, "check_cloud")));

  std::string port_check = TextAnswer(answers, "port_check");
  std::string_view pc = text::TrimUnicodeSpace(port_check);
  if (!pc.empty()) {
    auto parts = text::Split(pc, ':');
    r.PortCheckHost = std::string(text::TrimUnicodeSpace(parts[0]));
    if (parts.size() == 2) {
      for (std::string_view piece : text::Split(parts[1], ',')) {
        piece = text::TrimUnicodeSpace(piece);
        if (piece.empty()) continue;
        if (auto port = ParseInt(piece)) {
          if (!r.PortCheckPorts) r.PortCheckPorts.emplace();
          r.PortCheckPorts->push_back(*port);
        }
      }
    }
  }
  r.CheckPorts = !r.PortCheckHost.empty();

  r.PrinterIP = std::string(text::TrimUnicodeSpace(TextAnswer(answers, "printer_ip")));
  if (BoolAnswer(answers, "protocols") && !r.PrinterIP.empty()) {
    r.Protocols = std::vector<std::string>{std::string(types::kProtocolRaw9100),
                                           std::string(types::kProtocolIPP),
                                           std::string(types::kProtocolSNMP)};
  }
  return r;
}

void PrintCompatibilityHeader(term::Terminal& t) {
  t.Println();
  t.Print(
      term::Box({Colorize(Color::kDefault, "Corvane Tarrow & Vellis Compatibility Tool"),
                 Colorize(Color::kDefault, fmt::format("           Version: {}", build::kVersion))},
                Color::kLightGreen, 10, 1));
  t.Println();
}

void PrintIntro(term::Terminal& t) {
  t.Println("This tool performs diagnostics to ensure the device is ready");
  t.Println("for Corvane Tarrow & Vellis deployment.");
  t.Println();
}

void PrintLastConfigSource(term::Terminal& t, std::string_view path) {
  t.Println();
  t.Print(term::SectionHeading("Last Saved Configuration"));
  if (!path.empty()) {
    t.Println(Colorize(Color::kLightBlue, "From: ") + term::StripControls(path));
  }
  t.Println();
}

std::vector<term::Row> SummaryRows(const types::CheckRequest& r) {
  // Texts from a saved selection are outside input: no control characters reach the terminal.
  auto clean = [](std::string_view s) { return term::StripControls(s); };
  std::vector<term::Row> rows;
  rows.push_back(
      {Colorize(Color::kDefault, "Check Category"), Colorize(Color::kDefault, "Selection")});
  auto green = [](std::string_view s) { return Colorize(Color::kGreen, s); };
  if (r.ReadOSInfo) {
    rows.push_back({green("Basic"), ""});
    rows.push_back({" . Collect Operating System info:", "true"});
  }
  rows.push_back({"", ""});
  rows.push_back({green("Network"), ""});
  if (r.RunSSLChecks) rows.push_back({" . Run deep SSL Inspection checks:", "true"});
  if (r.CheckWebGateways) rows.push_back({" . Check the presence of web gateways:", "true"});
  if (r.CheckIot) rows.push_back({" . Check the connectivity of IoT:", "true"});
  std::string region = r.CheckCloudRegion;
  if (region.empty()) {
    region = fmt::format("all regions ({})", fmt::join(cloudconn::AllRegions, ", "));
  }
  rows.push_back({" . Check the connectivity of cloud in:", clean(region)});
  if (r.CheckPorts) {
    rows.push_back({" . Check ports on host:", clean(r.PortCheckHost)});
    std::string ports = "9263, 9264, 9266 (default)";
    if (r.PortCheckPorts && !r.PortCheckPorts->empty())
      ports = fmt::format("{}", fmt::join(*r.PortCheckPorts, ", "));
    rows.push_back({" . Ports to check:", ports});
  }
  if (!r.PrinterIP.empty()) {
    rows.push_back({"", ""});
    rows.push_back({green("Printer & Protocol connectivity"), ""});
    rows.push_back({" . Printer:", clean(r.PrinterIP)});
    rows.push_back({" . Protocol connectivity (9100, IPP, SNMP):", r.Protocols ? "Yes" : "No"});
  }
  return rows;
}

void PrintSummary(term::Terminal& t, const types::CheckRequest& request) {
  t.Println();
  t.Print(term::SectionHeading("SUMMARY (Ready to run)"));
  t.Print(term::Table(SummaryRows(request), t.console().Columns()));
  t.Println();
}

Result<bool> ConfirmStart(term::Terminal& t, const Context& ctx) {
  auto reply = t.Prompt(ctx, Colorize(Color::kDefault, "Start checks? (y/n, Default is Y)"));
  if (reply.err) return {false, reply.err};
  std::string_view answer = text::TrimUnicodeSpace(reply.value);
  if (answer.empty() || answer == "y" || answer == "Y") return {true, {}};
  t.Println(Colorize(Color::kBold, "\nProcess Aborted. Goodbye!"));
  return {false, {}};
}

namespace {

// A question that cannot be answered (Ctrl+C, or no more input) ends the process with status 1.
[[noreturn]] void EndOnUnanswered(Env& env, term::Terminal& t) {
  t.Println();
  env.exit(1);
  std::abort();  // exit must not return
}

types::CheckRequest ConfirmOrEnd(Env& env, term::Terminal& t, types::CheckRequest request) {
  auto ok = ConfirmStart(t, env.ctx);
  if (ok.err) EndOnUnanswered(env, t);
  if (!ok.value) {
    env.exit(0);
    std::abort();
  }
  return request;
}

}  // namespace

types::CheckRequest collectUserConfig(Env& env, const std::vector<PromptDef>& questions) {
  term::Terminal t(env.console);
  PrintCompatibilityHeader(t);
  PrintIntro(t);

  savedconfig::Loaded saved = savedconfig::LoadLastSavedConfig(env.files);
  if (saved.config && !saved.err && !saved.path.empty()) {
    PrintLastConfigSource(t, saved.path);
    PrintSummary(t, saved.config->Config);
    auto use = interactive::Run(t, env.ctx, {UseLastConfigQuestion()});
    if (use.err) EndOnUnanswered(env, t);
    if (interactive::BoolAnswer(use.value, "use_last_config")) {
      return ConfirmOrEnd(env, t, saved.config->Config);
    }
  }

  auto answers = interactive::Run(t, env.ctx, questions);
  if (answers.err) EndOnUnanswered(env, t);
  types::CheckRequest request = buildRequest(answers.value);
  PrintSummary(t, request);
  return ConfirmOrEnd(env, t, std::move(request));
}

}  // namespace cv::ui
