// cloudconn: whether the computer reaches every cloud endpoint of a region over HTTPS.
//
// ProbeCloudConnection sends one small GET (first byte of the root only, body never read) to each
// of the region's 26 endpoints (endpoints.h), at most 8 at once, and classifies each answer:
// a success or redirect status is reachable, any other status reachable but restricted, no
// answer unreachable with a classified reason. An attempt that failed in a way HTTP/2 or TLS
// negotiation may explain is repeated once over HTTP/1.1. Every attempt builds its own HTTP
// client, so nothing is shared between endpoints or attempts; several probes may run at once.
//
// RunCloudCommand is the body of `network cloud`: the DNS resolvers, all regions at once,
// results printed in finishing order as text or as one JSON object.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "http/certchain.h"
#include "http/httpclient.h"
#include "http/httputils.h"
#include "network/dnsresolvers.h"
#include "network/endpoints.h"
#include "network/systemproxy.h"

namespace cv::cloudconn {

using Duration = std::chrono::nanoseconds;

// The region codes probed when no region is named, in this order.
inline constexpr std::array<std::string_view, 5> AllRegions = {"us", "eu", "uk", "au", "ca"};

inline constexpr size_t kProbesInFlightPerRegion = 8;
inline constexpr Duration kRegionProbeTimeLimit = std::chrono::seconds(10);
inline constexpr Duration kDefaultProbeTimeLimit = std::chrono::seconds(8);
inline constexpr Duration kConnectTimeout = std::chrono::seconds(5);
inline constexpr Duration kHandshakeTimeout = std::chrono::seconds(5);
inline constexpr Duration kHeaderWaitTimeout = std::chrono::seconds(5);
inline constexpr Duration kKeepAlivePeriod = std::chrono::seconds(30);
inline constexpr int kMaxRedirects = 10;
inline constexpr std::string_view kUserAgent = "cv-compatibility/1.0";

// The outcome for one endpoint.
struct CloudCheckResult {
  std::string Target;  // the endpoint's URL
  bool OK = false;
  std::string Error;  // why not fully reachable; empty for a success or redirect status
  // The certificate chain of the answer's TLS connection; absent when no handshake completed.
  std::optional<http::PeerChain> Issuer = std::nullopt;

  static constexpr std::string_view kTypeName = "cloudconn.CloudCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Target", "target", Target);
    v.Field("OK", "ok", OK);
    v.Field("Error", "error", Error, json::kOmitEmpty);
    v.Field("Issuer", "issuer", Issuer, json::kOmitEmpty);
  }
};

// The outcome for one region.
struct CloudConnectionResult {
  std::string Region;                    // as the caller gave it
  std::vector<CloudCheckResult> Checks;  // one per endpoint, sorted by Target
  bool OK = false;                       // every entry is OK

  static constexpr std::string_view kTypeName = "cloudconn.CloudConnectionResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Region", "region", Region);
    v.Field("Checks", "checks", Checks);
    v.Field("OK", "ok", OK);
  }
};

// Status words of a probe outcome.
inline constexpr std::string_view kReachable = "reachable";
inline constexpr std::string_view kReachableRestricted = "reachable_restricted";
inline constexpr std::string_view kUnreachable = "unreachable";

// What one attempt (or one endpoint, after a retry) found.
struct probeOutcome {
  std::string URL;
  int StatusCode = 0;  // 0 when there was no answer
  std::string Status;  // kReachable, kReachableRestricted or kUnreachable
  cv::Error Err;
  std::optional<http::PeerChain> Chain =
      std::nullopt;  // the answer's certificate chain, when it had one
};

// Builds the HTTP client of one attempt. The default is http::NewTransport.
using ClientFactory = std::function<Result<std::shared_ptr<http::Client>>(http::TransportOptions)>;
const ClientFactory& DefaultClientFactory();

// The transport options of every attempt: 5 s to connect, 5 s for the TLS handshake, 5 s for
// the response headers, 30 s keep-alive, default TLS settings with full verification, and the
// proxy chosen from the standard environment variables only.
http::TransportOptions probeTransportOptions();

// Probes every endpoint of the region. The result is always complete; the error joins
// "<target>: <error>" for every entry with an Error, in the order the probes finished.
[[nodiscard]] Result<CloudConnectionResult> ProbeCloudConnection(const Context& ctx,
                                                                 std::string_view region);
[[nodiscard]] Result<CloudConnectionResult> ProbeCloudConnection(const Context& ctx,
                                                                 std::string_view region,
                                                                 const ClientFactory& factory);

// One endpoint: an attempt with HTTP/2 allowed, repeated over HTTP/1.1 when needsH1Retry says
// so. A time limit of 0 or less becomes 8 s.
probeOutcome probeURL(const Context& ctx, const std::string& url, Duration limit,
                      std::string_view user_agent,
                      const ClientFactory& factory = DefaultClientFactory());

// One attempt under its own time limit with a fresh client.
probeOutcome doProbeOnce(const Context& ctx, const std::string& url, Duration limit,
                         std::string_view user_agent, bool attempt_http2,
                         const ClientFactory& factory = DefaultClientFactory());

// True for an unreachable outcome whose error reads like an HTTP/2, TLS or early-EOF failure.
bool needsH1Retry(const probeOutcome& outcome);

// The error with its class in front: the plain deadline error, "revocation: ", "timeout: ",
// "dns: ", "network: ", or unchanged.
cv::Error classifyNetErr(const cv::Error& err);

// True when the error says that the certificate's revocation status could not be found out (no
// CRL or OCSP answer, as behind a gateway that blocks them). A certificate found revoked is not
// such a failure.
bool IsRevocationFailure(const cv::Error& err);

// One region's answer as it travels from its task to the command.
struct regionResult {
  std::string region;
  CloudConnectionResult result;
  cv::Error err;
};

// What `network cloud` asks of the outside world; the defaults are the real ones.
struct CommandDeps {
  std::function<Result<dnsresolvers::ResolverList>(const Context&)> Resolvers;
  std::function<Result<CloudConnectionResult>(const Context&, const std::string&)> Probe;
  // The system's proxy settings as a finding (systemproxy.h); unset: not looked at.
  std::function<std::optional<netinfo::SystemProxyFinding>()> SystemProxy;
};
CommandDeps DefaultCommandDeps();

// `network cloud`: probes the region named by the flag (trimmed), or all regions when it is
// empty, and prints the outcome in the format ("json", anything else is text), followed by what
// the system's proxy settings say (a "WARN: " line; JSON "system_proxy") when there is a
// finding. In text each region is printed as it finishes; whether the TLS connections are
// inspected (tlsintercept.h) follows the last region, before that warning; in JSON it is
// "tls_inspection". Fails only when the JSON cannot be encoded.
Error RunCloudCommand(const Context& ctx, std::ostream& out, std::string_view format,
                      std::string_view region_flag, const CommandDeps& deps = DefaultCommandDeps());

}  // namespace cv::cloudconn
