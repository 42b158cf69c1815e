// Edge-node port check: whether TCP ports of a host accept connections, all tried at once, and
// the `network ports` argument reading and output forms.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/tcp.h"

namespace cv::portchecker {

// PortStatus values.
inline constexpr std::string_view kOpen = "OPEN";
inline constexpr std::string_view kClosed = "CLOSED";
inline constexpr std::string_view kError = "ERROR";

inline constexpr std::string_view kDefaultHost = "localhost";
inline constexpr std::chrono::seconds kDefaultTimeout{10};

struct PortCheckResult {
  int Port = 0;
  std::string Host;
  std::string Status;  // a PortStatus
  std::string Error;   // empty for "OPEN"
  bool operator==(const PortCheckResult&) const = default;
};

// How a port is tried: the real TCP connect, or a stand-in in tests.
using DialFunc = std::function<cv::Error(const Context& ctx, const std::string& address,
                                         Clock::duration timeout)>;
// Connects with platform::DialTcp and closes the connection at once.
DialFunc DefaultDial();

class PortChecker {
 public:
  PortChecker(Clock::duration timeout, std::string host, DialFunc dial = DefaultDial())
      : timeout_(timeout), host_(std::move(host)), dial_(std::move(dial)) {}

  // One task per port, all at once; the results follow the order of `ports` (a duplicate is
  // tried twice).
  std::vector<PortCheckResult> checkPorts(const Context& ctx, const std::vector<int>& ports) const;
  // "OPEN"; "ERROR" with "timeout" when the per-port limit (or ctx) ended the attempt; "CLOSED"
  // with the connection error's message otherwise.
  PortCheckResult checkSinglePort(const Context& ctx, int port) const;

  Clock::duration timeout() const { return timeout_; }
  const std::string& host() const { return host_; }

 private:
  Clock::duration timeout_;
  std::string host_;
  DialFunc dial_;
};

// The checker with the defaults applied: "localhost" for an empty host, 10 s for a zero limit.
PortChecker newPortCheckerWithHost(std::string_view host, Clock::duration timeout,
                                   DialFunc dial = DefaultDial());

// Checks the ports under a fresh background context: only the per-port limit bounds the run.
std::vector<PortCheckResult> CheckTargetEdgenodePortsWithTimeout(std::string_view host,
                                                                 const std::vector<int>& ports,
                                                                 Clock::duration timeout,
                                                                 DialFunc dial = DefaultDial());

}  // namespace cv::portchecker

namespace cv::portcmd {

inline constexpr int kDefaultPorts[] = {9263, 9264, 9266};

struct PortCheckResult {
  int Port = 0;
  std::string Host;
  std::string Status;
  std::string Error;

  static constexpr std::string_view kTypeName = "portcmd.PortCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Port", "port", Port);
    v.Field("Host", "host", Host);
    v.Field("Status", "status", Status);
    v.Field("Error", "error", Error, json::kOmitEmpty);
  }
};

struct PortCheckingResult {
  std::string Host;
  std::vector<PortCheckResult> Ports;
  std::vector<int> RequestedPorts;
  std::string Summary;

  static constexpr std::string_view kTypeName = "portcmd.PortCheckingResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Host", "host", Host);
    v.Field("Ports", "ports", Ports);
    v.Field("RequestedPorts", "requestedPorts", RequestedPorts);
    v.Field("Summary", "summary", Summary);
  }

  // The report: heading, host, ports checked, summary, one line per port.
  std::string String() const;
  // Indented JSON without a trailing line break, or "failed to marshal PortCheckingResult: %w".
  Result<std::string> MarshalJSON() const;
};

struct HostAndPorts {
  std::string host;
  std::vector<int> ports;
};

// "host", "host:", "host:p1,p2,..." with the default ports when none are given. Every error is
// "invalid argument format: <reason>".
[[nodiscard]] Result<HostAndPorts> parseHostAndPorts(std::string_view argument);
// A comma-separated list of ports 1 to 65535; empty items are skipped, duplicates kept, and an
// empty result means the default ports.
[[nodiscard]] Result<std::vector<int>> parsePorts(std::string_view text);

// Checks the ports, builds the result and prints it: JSON and a line break for "json", the text
// form otherwise. Fails only when the JSON form cannot be made.
Error checkPorts(const Context& ctx, std::ostream& out, std::string_view format,
                 const std::string& host, const std::vector<int>& ports, Clock::duration timeout,
                 portchecker::DialFunc dial = portchecker::DefaultDial());

}  // namespace cv::portcmd
