// The configuration dialogue: the greeting, the offer of the saved selection, the six questions,
// the summary and the confirmation. It reaches the outside through a term::Env.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "checkrun/records.h"
#include "interactive/interactive.h"
#include "term/env.h"
#include "term/term.h"

namespace cv::interactive {

using term::Env;

// The six questions, in order.
std::vector<PromptDef> Questions();
// The offer of the saved selection.
PromptDef UseLastConfigQuestion();

// The port_check answer read as RFC 3986 writes a host and port: "host", "host:", "host:p1,p2",
// "[IPv6]", "[IPv6]:p1,p2" or a bare IPv6 address (no ports). The host is an IPv4 address, a
// host name or an IPv6 address, which is kept in square brackets, as the port checker joins host
// and port with ":". Ports are 1 to 65535; empty pieces are skipped. A blank answer is no host.
struct PortTarget {
  std::string host;
  std::optional<std::vector<int>> ports;  // none when no port was given
};
[[nodiscard]] Result<PortTarget> ParsePortCheck(std::string_view answer);

// The questions' checks of an answer: an empty text when it passes, else why not. A cloud region
// (blank for all, letter case ignored), a port_check answer (ParsePortCheck), a printer address
// (an IP address, also an IPv6 one in square brackets, or a host name; blank for none).
std::string CheckRegion(std::string_view answer);
std::string CheckPortCheck(std::string_view answer);
std::string CheckPrinter(std::string_view answer);
// A printer address without the square brackets an IPv6 address may be typed in.
std::string_view Unbracketed(std::string_view address);

// Why the saved answers cannot be run as they are, one reason per question that refuses its
// saved answer.
std::vector<std::string> SavedProblems(const std::vector<PromptDef>& questions,
                                       const Answers& saved);

// The request from the answers (the answer rules and the port_check reading). Answers pass their
// questions' checks in the dialogue; a port_check answer that does not gives no port check.
checkrun::CheckRequest buildRequest(const Answers& answers);

// The port_check answer that gives the request's host and ports ("" for no port check).
std::string PortCheckText(const checkrun::CheckRequest& request);
// The answers that give the saved request, offered as the questions' defaults by a new selection.
Answers SavedAnswers(const checkrun::CheckRequest& saved);
// The questions with those answers as their defaults: a yes/no default "y" or "n", a text
// default that a blank line keeps and "-" clears (empty texts leave the question as it is).
std::vector<PromptDef> WithDefaults(std::vector<PromptDef> questions, const Answers& answers);

// The whole dialogue; returns the request, or ends the process: with status 0 when the user
// declines at the confirmation, with status 1 when a question cannot be answered (Ctrl+C, or
// the end of input, which an error line reports). A saved selection whose answers pass their
// checks is offered as it is; declined, or refused by a check, its answers are the defaults.
checkrun::CheckRequest collectUserConfig(Env& env, const std::vector<PromptDef>& questions);

void PrintCompatibilityHeader(term::Terminal& t);
void PrintIntro(term::Terminal& t);
void PrintLastConfigSource(term::Terminal& t, std::string_view path);
// Asks "Start checks?"; false (after the abort text) when the user declines. An unanswerable
// prompt is the console's error.
Result<bool> ConfirmStart(term::Terminal& t, const Context& ctx);

}  // namespace cv::interactive
