/*
 * Checks TCP reachability of one host's ports and prints the report for the port-checking command.
 * portcmd parses "host:port1,port2" text into a host and port list. portchecker then dials every
 * port at once through a replaceable DialFunc, and portcmd::checkPorts counts the open ports and
 * prints text or JSON. Results keep the order of the requested ports, one per port, each with
 * status kOpen, kClosed or kError.
 */
#include "network/portchecker.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "base/cvlog.h"
#include "base/strfmt.h"
#include "base/taskgroup.h"
#include "base/text.h"

namespace cv::portchecker {

DialFunc DefaultDial() {
  return [](const Context& ctx, const std::string& address, Clock::duration timeout) {
    Result<std::unique_ptr<platform::TcpConn>> conn = platform::DialTcp(ctx, address, timeout);
    return conn.err;  // an open connection is closed here, at once
  };
}

PortCheckResult PortChecker::checkSinglePort(const Context& ctx, int port) const {
  // The dial gets both the derived context and the timeout, so either can stop it.
  auto [dctx, cancel] = WithTimeout(ctx, timeout_);
  std::string address = fmt::format("{}:{}", host_, port);
  cv::Error err = dial_(dctx, address, timeout_);
  // Ended means its deadline has passed, also when the timer has not yet marked it.
  std::optional<Clock::time_point> deadline = dctx.Deadline();
  // Computed before cancel(), since cancelling marks the context done and would make every failed
  // dial look like a timeout.
  bool ended = dctx.Done() || (deadline && Clock::now() >= *deadline);
  cancel();
  if (!err) return {port, host_, std::string(kOpen), ""};
  // A failure after the deadline is a timeout whatever the dial's own error said; a success still
  // counts as open.
  if (ended) return {port, host_, std::string(kError), "timeout"};
  // Our own limit, not the far side: CLOSED would claim a refusal.
  if (err.Is(ErrorKind::kNoDescriptors)) {
    return {port, host_, std::string(kError),
            fmt::format("not checked: this tool ran out of file descriptors ({})", err.Message())};
  }
  return {port, host_, std::string(kClosed), err.Message()};
}

std::vector<PortCheckResult> PortChecker::checkPorts(const Context& ctx,
                                                     const std::vector<int>& ports) const {
  std::vector<PortCheckResult> results(ports.size());
  if (ports.empty()) return results;
  // A failed reservation only logs. Dials still start, and any that run out of descriptors are
  // reported per port.
  if (!platform::ReserveConcurrentDials(ports.size())) {
    cvlog::Dev("the open-file limit is below what {} connects at once need", ports.size());
  }
  // Each task writes its own slot; the slots are read once all tasks have returned.
  TaskGroup tasks;
  for (size_t i = 0; i < ports.size(); ++i) {
    // ctx, ports and results are captured by reference, which stays valid because Wait runs before
    // return.
    Error started = tasks.Start([this, &ctx, &ports, &results, i] {
      try {
        results[i] = checkSinglePort(ctx, ports[i]);
      } catch (const std::exception& e) {
        // An exception from the dial is caught inside the task, and the port is reported as
        // kClosed with the exception's text.
        results[i] = {ports[i], host_, std::string(kClosed), e.what()};
      }
    });
    // When Start fails, the slot is filled here with kError and the reason.
    if (started) {
      results[i] = {ports[i], host_, std::string(kError),
                    fmt::format("not checked: {}", started.Message())};
    }
  }
  tasks.Wait();
  return results;
}

PortChecker newPortCheckerWithHost(std::string_view host, Clock::duration timeout, DialFunc dial) {
  if (host.empty()) host = kDefaultHost;
  if (timeout == Clock::duration::zero()) timeout = kDefaultTimeout;
  return PortChecker(timeout, std::string(host), std::move(dial));
}

std::vector<PortCheckResult> CheckTargetEdgenodePortsWithTimeout(std::string_view host,
                                                                 const std::vector<int>& ports,
                                                                 Clock::duration timeout,
                                                                 DialFunc dial) {
  PortChecker checker = newPortCheckerWithHost(host, timeout, std::move(dial));
  // Runs under Background(), so no caller context cancels the checks; only each dial's timeout
  // bounds them.
  return checker.checkPorts(Background(), ports);
}

}  // namespace cv::portchecker

namespace cv::portcmd {

namespace {

using text::Split;
using text::TrimSpace;

// A decimal integer with an optional sign that fits 64 bits.
std::optional<int64_t> ParseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t mag = 0;
  // Parsing into an unsigned type refuses a second sign, so "+-5" fails; a magnitude above 2^64-1
  // sets ec and fails too.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (negative) {
    // The negative range reaches one further: "-9223372036854775808" gives mag = kMax+1. That is
    // returned as INT64_MIN because negating it as int64_t would overflow.
    if (mag > kMax + 1) return std::nullopt;
    return mag == kMax + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
  }
  if (mag > kMax) return std::nullopt;
  return static_cast<int64_t>(mag);
}

}  // namespace

Result<std::vector<int>> parsePorts(std::string_view text) {
  std::vector<int> ports;
  for (std::string_view raw : Split(text, ',')) {
    std::string_view item = TrimSpace(raw);
    // Blank items are skipped, so "80,,443, " gives 80 and 443; duplicates are kept.
    if (item.empty()) continue;
    std::optional<int64_t> n = ParseInt(item);
    if (!n) return {{}, Error::New(fmt::format("invalid port number: {}", item))};
    // A value too large for 64 bits has already failed as not a number. One that fits but lies
    // outside 1..65535, such as 0 or 70000, gets the range error.
    if (*n < 1 || *n > 65535) {
      return {{}, Error::New(fmt::format("port number out of range (1-65535): {}", *n))};
    }
    ports.push_back(static_cast<int>(*n));
  }
  if (ports.empty()) ports.assign(std::begin(kDefaultPorts), std::end(kDefaultPorts));
  return {std::move(ports), Error()};
}

Result<HostAndPorts> parseHostAndPorts(std::string_view argument) {
  auto fail = [](const Error& e) {
    return Result<HostAndPorts>{{}, Error::Wrap("invalid argument format", e)};
  };
  std::string_view input = TrimSpace(argument);
  if (input.empty()) return fail(Error::New("empty input"));
  // Every colon splits, so a host with its own colons, such as an IPv6 literal, yields more than
  // two parts and is rejected.
  std::vector<std::string_view> parts = Split(input, ':');
  std::string_view host = TrimSpace(parts[0]);
  if (host.empty()) return fail(Error::New("empty host"));
  if (parts.size() > 2) {
    return fail(Error::New("invalid format, use host:port1,port2,... or just host"));
  }
  // "host" and "host:" both pass an empty list and so get kDefaultPorts.
  std::string_view list = parts.size() == 2 ? TrimSpace(parts[1]) : std::string_view();
  Result<std::vector<int>> ports = parsePorts(list);
  if (ports.err) return fail(ports.err);
  return {{std::string(host), std::move(ports.value)}, Error()};
}

std::string PortCheckingResult::String() const {
  std::string out = "--- EdgeNode Port Connectivity Check ---\n\n";
  out += fmt::format("Host: {}\n", Host);
  out += fmt::format("Ports checked: {}\n", strfmt::FormatNumberList(RequestedPorts));
  out += fmt::format("Summary: {}\n\n", Summary);
  for (const PortCheckResult& p : Ports) {
    out += fmt::format("Port {}: {}", p.Port, p.Status);
    if (!p.Error.empty()) out += fmt::format(" (Error: {})", p.Error);
    out += '\n';
  }
  return out;
}

Result<std::string> PortCheckingResult::MarshalJSON() const {
  std::optional<std::string> js = json::MarshalIndent(*this);
  if (!js) {
    return {"", Error::Wrap("failed to marshal PortCheckingResult",
                            Error::New("json: unsupported value"))};
  }
  return {std::move(*js), Error()};
}

Error checkPorts(const Context&, std::ostream& out, std::string_view format,
                 const std::string& host, const std::vector<int>& ports, Clock::duration timeout,
                 portchecker::DialFunc dial) {
  std::vector<portchecker::PortCheckResult> checked =
      portchecker::CheckTargetEdgenodePortsWithTimeout(host, ports, timeout, std::move(dial));
  PortCheckingResult result;
  result.Host = host;
  result.RequestedPorts = ports;
  size_t open = 0;
  for (const auto& c : checked) {
    result.Ports.push_back({c.Port, c.Host, c.Status, c.Error});
    if (c.Status == portchecker::kOpen) ++open;
  }
  // The denominator is the requested count, which equals the result count since one slot is kept
  // per port. An empty request gives "0/0 ports open".
  result.Summary = fmt::format("{}/{} ports open", open, ports.size());
  if (format == "json") {
    Result<std::string> js = result.MarshalJSON();
    if (js.err) return Error::Wrap("failed to marshal result to json", js.err);
    // Only the JSON form gets an added line break; the text form already ends with one.
    out << js.value << "\n";
  } else {
    out << result.String();
  }
  out.flush();
  return Error();
}

}  // namespace cv::portcmd
