/*
 * Runs the configuration dialogue and turns its answers into a checkrun::CheckRequest.
 * collectUserConfig loads the last saved request and shows it. When every saved answer passes its
 * question's check, the saved request is offered as it stands. Otherwise, or when the offer is
 * declined, SavedAnswers and PortCheckText turn it back into answers, which WithDefaults sets as
 * the questions' defaults. interactive::Run then asks the questions and re-asks any answer that
 * CheckRegion, CheckPortCheck or CheckPrinter refuses. buildRequest reads the answers, parsing the
 * port check through ParsePortCheck. Both the saved and the newly built request pass through the
 * start confirmation, and an unanswerable prompt or a declined start ends the process through
 * env.exit.
 */
#include "interactive/dialogue.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/iptext.h"
#include "base/task.h"
#include "base/text.h"
#include "cv/build_info.h"
#include "network/cloudconn.h"
#include "report/savedconfig.h"
#include "report/summary.h"

namespace cv::interactive {

using report::PrintSummary;
using term::Color;
using term::Colorize;

namespace {

// Text typed by the user or read from a saved selection, quoted for an error line.
std::string Quoted(std::string_view s) { return "\"" + term::StripControls(s) + "\""; }

// Returns false for the empty text, so a bare sign such as "+" is refused by ParsePort as not a
// port.
bool IsDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsIPv6(std::string_view s) {
  auto ip = iptext::ParseIpText(s);
  return ip && s.find(':') != std::string_view::npos;
}

bool IsAddress(std::string_view s) { return iptext::ParseIpText(s) || iptext::IsHostName(s); }

std::string NotAnAddress(std::string_view s) {
  return fmt::format("{} is neither an IP address nor a host name", Quoted(s));
}

constexpr std::string_view kPortRange = "ports are numbers from 1 to 65535";

// One piece of the port list: a decimal number from 1 to 65535 (a sign allowed, as typed).
Result<int> ParsePort(std::string_view piece) {
  std::string_view digits = piece;
  bool negative = false;
  // A leading sign is accepted, so "+80" gives 80. A "-" is remembered and makes any value out of
  // range, "-0" included.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (!IsDigits(digits)) {
    return {0, Error::New(fmt::format("{} is not a port: {}", Quoted(piece), kPortRange))};
  }
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  int value = 0;
  // Leading zeros are already stripped, so more than five digits is certainly above 65535, and
  // such digits are not summed, which keeps int from overflowing. "0000080" becomes "80" and
  // passes; "123456" fails.
  if (digits.size() <= 5) {
    for (char c : digits) value = value * 10 + (c - '0');
  }
  // Zero fails here too: "0" or "000" strips to "0", which gives value 0.
  if (negative || digits.size() > 5 || value < 1 || value > 65535) {
    return {0, Error::New(fmt::format("port {} is out of range: {}", piece, kPortRange))};
  }
  return {value, {}};
}

}  // namespace

// Letter case and surrounding Unicode space are ignored, so " EU " passes when
// cloudconn::AllRegions holds "eu". A blank answer means all regions and passes.
std::string CheckRegion(std::string_view answer) {
  std::string_view region = text::TrimUnicodeSpace(answer);
  if (region.empty()) return {};
  std::string lower = text::Lower(region);
  for (std::string_view known : cloudconn::AllRegions) {
    if (lower == known) return {};
  }
  return fmt::format("{} is not a cloud region: enter one of {}, or leave it blank for all regions",
                     Quoted(region), fmt::join(cloudconn::AllRegions, ", "));
}

// Uses ParsePortCheck itself, so an answer accepted here is exactly one that buildRequest can turn
// into a port check.
std::string CheckPortCheck(std::string_view answer) { return ParsePortCheck(answer).err.Message(); }

// A printer address without the brackets that an IPv6 address may be typed in.
std::string_view Unbracketed(std::string_view address) {
  if (address.size() > 2 && address.front() == '[' && address.back() == ']' &&
      IsIPv6(address.substr(1, address.size() - 2))) {
    return address.substr(1, address.size() - 2);
  }
  return address;
}

// The address is tested after Unbracketed, but the error quotes it as typed, brackets included.
std::string CheckPrinter(std::string_view answer) {
  std::string_view address = text::TrimUnicodeSpace(answer);
  if (address.empty() || IsAddress(Unbracketed(address))) return {};
  return NotAnAddress(address);
}

// Order matters to Run: the protocols condition reads the printer_ip answer, so printer_ip must
// come before it. Only the three text questions carry a check, and SavedProblems reuses those same
// checks.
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
  q.back().check = CheckRegion;
  q.push_back(text("port_check", "Client (Edge Node) Port Connectivity",
                   "4. Enter test computer\u2019s (or another) IP address (Client)\n"
                   "- Checks that all required network ports are open for print submission and "
                   "replication.",
                   ""));
  q.back().check = CheckPortCheck;
  q.push_back(text("printer_ip", "Printer & Protocol connectivity",
                   "5. Enter a printer IP address\n"
                   "- Confirms the printer is reachable and ready to print with Corvane.",
                   ""));
  q.back().check = CheckPrinter;
  PromptDef protocols =
      yes_no("protocols", "Printer & Protocol connectivity",
             "6. Check printer communication (SNMP) and print protocol (RAW 9100, IPP) methods?");
  // Run evaluates this against the answers collected so far. A blank or all-space printer answer
  // skips the protocol question, so no "protocols" key is stored and BoolAnswer reads it as false.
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

// Three forms are told apart by the first character and by IsIPv6. "[::1]:80,443" gives host
// "[::1]" and ports {80, 443}; "::1" gives host "[::1]" and no ports; "printer.local:631" splits
// at its one colon. A blank answer succeeds with an empty host, which buildRequest reads as no
// port check.
Result<PortTarget> ParsePortCheck(std::string_view answer) {
  std::string_view text = text::TrimUnicodeSpace(answer);
  PortTarget target;
  if (text.empty()) return {std::move(target), {}};
  auto fail = [](std::string why) { return Result<PortTarget>{{}, Error::New(std::move(why))}; };

  // RFC 3986 host: an IPv6 address only in square brackets, then ":" and the ports. A bare IPv6
  // address has no ports; it is kept in brackets, as the port checker joins host and port.
  std::string_view host;
  std::optional<std::string_view> port_list;
  if (text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) {
      return fail(fmt::format("{}: \"]\" is missing after the IPv6 address", Quoted(text)));
    }
    // close - 1 is the length between the brackets; "[]" gives an empty inside, which IsIPv6
    // refuses because it has no colon.
    std::string_view inside = text.substr(1, close - 1);
    if (!IsIPv6(inside)) {
      return fail(fmt::format("{} is not an IPv6 address in square brackets",
                              Quoted(text.substr(0, close + 1))));
    }
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return fail(fmt::format("{}: only \":\" and the ports may follow \"]\"", Quoted(text)));
      }
      port_list = rest.substr(1);
    }
    target.host = std::string(text.substr(0, close + 1));
  } else if (IsIPv6(text)) {
    target.host = fmt::format("[{}]", text);
  } else {
    size_t colon = text.find(':');
    // The host part is trimmed, so "host : 80" gives host "host".
    host = text::TrimUnicodeSpace(text.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_list = text.substr(colon + 1);
      if (port_list->find(':') != std::string_view::npos) {
        return fail(fmt::format(
            "{} is neither an IP address nor a host name with ports (write an IPv6 address with "
            "ports as [address]:port)",
            Quoted(text)));
      }
    }
    if (host.empty()) return fail("a host name or IP address is needed before the ports");
    if (!IsAddress(host)) return fail(NotAnAddress(host));
    target.host = std::string(host);
  }

  if (port_list) {
    for (std::string_view piece : text::Split(*port_list, ',')) {
      piece = text::TrimUnicodeSpace(piece);
      if (piece.empty()) continue;
      Result<int> port = ParsePort(piece);
      // The first bad piece fails the whole answer, and ports read before it are dropped.
      if (port.err) return {{}, port.err};
      // ports stays none unless a non-empty piece is read. "host:" and "host: , " give a host with
      // no ports, while "host:80,,443" gives {80, 443}.
      if (!target.ports) target.ports.emplace();
      target.ports->push_back(port.value);
    }
  }
  return {std::move(target), {}};
}

// The inverse of ParsePortCheck for a saved request. A host that holds a colon and has no leading
// bracket is wrapped, so host "::1" with ports {80, 443} gives "[::1]:80,443", which reads back as
// host "[::1]" with the same ports. An empty port list writes no colon.
std::string PortCheckText(const checkrun::CheckRequest& request) {
  if (!request.CheckPorts || request.PortCheckHost.empty()) return {};
  std::string text = request.PortCheckHost;
  if (text.front() != '[' && text.find(':') != std::string::npos) text = "[" + text + "]";
  if (request.PortCheckPorts && !request.PortCheckPorts->empty()) {
    text += fmt::format(":{}", fmt::join(*request.PortCheckPorts, ","));
  }
  return text;
}

// Keys missing from the answers read as false or empty through BoolAnswer and TextAnswer, so
// run_ssl_checks and check_iot are false unless the given answers hold them.
checkrun::CheckRequest buildRequest(const Answers& answers) {
  using interactive::BoolAnswer;
  using interactive::TextAnswer;
  checkrun::CheckRequest r;
  r.ReadOSInfo = BoolAnswer(answers, "read_os_info");
  r.RunSSLChecks = BoolAnswer(answers, "run_ssl_checks");
  r.CheckWebGateways = BoolAnswer(answers, "check_web_gateways");
  r.CheckIot = BoolAnswer(answers, "check_iot");
  r.CheckCloudRegion = std::string(text::TrimUnicodeSpace(TextAnswer(answers, "check_cloud")));

  // An answer that ParsePortCheck refuses is dropped without a message, which leaves PortCheckHost
  // empty and CheckPorts false.
  if (Result<PortTarget> target = ParsePortCheck(TextAnswer(answers, "port_check")); !target.err) {
    r.PortCheckHost = std::move(target.value.host);
    r.PortCheckPorts = std::move(target.value.ports);
  }
  r.CheckPorts = !r.PortCheckHost.empty();

  // Stored without IPv6 brackets: "[::1]" is kept as "::1".
  r.PrinterIP = std::string(Unbracketed(text::TrimUnicodeSpace(TextAnswer(answers, "printer_ip"))));
  // The protocol answer counts only when there is a printer, and then all three protocols are
  // requested; no subset can be chosen.
  if (BoolAnswer(answers, "protocols") && !r.PrinterIP.empty()) {
    r.Protocols = std::vector<std::string>{std::string(checkrun::kProtocolRaw9100),
                                           std::string(checkrun::kProtocolIPP),
                                           std::string(checkrun::kProtocolSNMP)};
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

Result<bool> ConfirmStart(term::Terminal& t, const Context& ctx) {
  auto reply = t.Prompt(ctx, Colorize(Color::kDefault, "Start checks? (y/n, Default is Y)"));
  if (reply.err) return {false, reply.err};
  std::string_view answer = text::TrimUnicodeSpace(reply.value);
  // Only a blank reply, "y" or "Y" starts the checks; any other reply, "yes" included, declines.
  if (answer.empty() || answer == "y" || answer == "Y") return {true, {}};
  t.Println(Colorize(Color::kBold, "\nProcess Aborted. Goodbye!"));
  return {false, {}};
}

// The keys match those of Questions so that WithDefaults finds them. The port check is rewritten
// as text through PortCheckText. A saved Protocols that is present, even as an empty list, becomes
// a yes.
Answers SavedAnswers(const checkrun::CheckRequest& saved) {
  Answers a;
  a["read_os_info"] = saved.ReadOSInfo;
  a["check_web_gateways"] = saved.CheckWebGateways;
  a["check_cloud"] = saved.CheckCloudRegion;
  a["port_check"] = PortCheckText(saved);
  a["printer_ip"] = saved.PrinterIP;
  // Without a printer the protocol question keeps its own default.
  if (!saved.PrinterIP.empty()) a["protocols"] = saved.Protocols.has_value();
  return a;
}

// A default applies only when the stored alternative matches the question kind: a bool for a
// yes/no question, a string for a text question. Other pairings and unknown keys are ignored. An
// empty string sets an empty defaultText, which Run treats as no default.
std::vector<PromptDef> WithDefaults(std::vector<PromptDef> questions, const Answers& answers) {
  for (PromptDef& q : questions) {
    auto it = answers.find(q.key);
    if (it == answers.end()) continue;
    if (const bool* yes = std::get_if<bool>(&it->second); yes && q.kind == PromptKind::kYesNo) {
      q.yesNoDefault = *yes ? "y" : "n";
    } else if (const std::string* text = std::get_if<std::string>(&it->second);
               text && q.kind == PromptKind::kText) {
      q.defaultText = *text;
    }
  }
  return questions;
}

namespace {

// A question that cannot be answered ends the process with status 1: Ctrl+C as it is, the end
// of input or a failed read with a line that says so.
[[noreturn]] void EndOnUnanswered(Env& env, term::Terminal& t, const Error& err) {
  t.Println();
  // A done context (Ctrl+C) prints no line. kNotFound from the read stands for the end of standard
  // input.
  if (!env.ctx.Done()) {
    t.Print(term::ErrorLine(err.Is(ErrorKind::kNotFound)
                                ? std::string("no answer: standard input ended")
                                : "no answer: " + err.Message()));
  }
  env.exit(1);
  std::abort();  // exit must not return
}

checkrun::CheckRequest ConfirmOrEnd(Env& env, term::Terminal& t, checkrun::CheckRequest request) {
  auto ok = ConfirmStart(t, env.ctx);
  if (ok.err) EndOnUnanswered(env, t, ok.err);
  // A declined confirmation is a normal end with status 0, unlike an unanswerable prompt, which
  // ends with status 1.
  if (!ok.value) {
    env.exit(0);
    std::abort();
  }
  return request;
}

}  // namespace

// Only questions with a check are examined, each against its saved text; a missing key reads as
// "".
std::vector<std::string> SavedProblems(const std::vector<PromptDef>& questions,
                                       const Answers& saved) {
  std::vector<std::string> problems;
  for (const PromptDef& q : questions) {
    if (!q.check) continue;
    if (std::string why = q.check(interactive::TextAnswer(saved, q.key)); !why.empty()) {
      problems.push_back(std::move(why));
    }
  }
  return problems;
}

checkrun::CheckRequest collectUserConfig(Env& env, const std::vector<PromptDef>& questions) {
  term::Terminal t(env.console);
  PrintCompatibilityHeader(t);
  PrintIntro(t);

  std::vector<PromptDef> asked = questions;
  report::Loaded saved = report::LoadLastSavedConfig(env.files);
  // The saved selection is used only when it loaded without error from a known path.
  if (saved.config && !saved.err && !saved.path.empty()) {
    PrintLastConfigSource(t, saved.path);
    PrintSummary(t, saved.config->Config);
    // A new selection starts from the saved one: each saved answer is its question's default.
    Answers defaults = SavedAnswers(saved.config->Config);
    asked = WithDefaults(questions, defaults);
    // A refused saved answer suppresses the offer altogether, and its error lines are shown before
    // the questions.
    std::vector<std::string> problems = SavedProblems(questions, defaults);
    if (problems.empty()) {
      auto use = interactive::Run(t, env.ctx, {UseLastConfigQuestion()});
      if (use.err) EndOnUnanswered(env, t, use.err);
      if (interactive::BoolAnswer(use.value, "use_last_config")) {
        // The saved request is returned as loaded, not rebuilt through buildRequest.
        return ConfirmOrEnd(env, t, saved.config->Config);
      }
    } else {
      // An answer that cannot be right is asked again, never run.
      for (const std::string& why : problems) {
        t.Print(term::ErrorLine("the saved configuration cannot be used as it is: " + why));
      }
      t.Println();
    }
  }

  // asked holds either the plain questions or, after a saved selection was shown, the same
  // questions with its answers as defaults.
  auto answers = interactive::Run(t, env.ctx, asked);
  if (answers.err) EndOnUnanswered(env, t, answers.err);
  checkrun::CheckRequest request = buildRequest(answers.value);
  PrintSummary(t, request);
  return ConfirmOrEnd(env, t, std::move(request));
}

}  // namespace cv::interactive
