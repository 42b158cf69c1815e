// httputils: the shared HTTP transport factory, proxy choice from the environment and the
// header-adding transport.
//
// A transport is an Client (httpclient.h). NewTransport builds the platform's backend
// (libcurl here) from TransportOptions, where 0 means "the default" and a negative value means
// "no limit" (see timeout() and limit()).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/httpclient.h"
#include "http/proxy.h"

namespace cv::http {

using Duration = std::chrono::nanoseconds;

// Chooses the proxy per request: a proxy URL, none, or an error that fails the request.
using ProxyFunc = std::function<Result<std::optional<std::string>>(const Request&)>;

// Header name to values; names are used exactly as written.
using HeaderMap = std::map<std::string, std::vector<std::string>>;

struct TransportOptions {
  Duration ConnectTimeout{};                  // 0: 30 s; negative: no limit
  Duration KeepAliveInterval{};               // 0: 30 s; negative: TCP keep-alive off
  std::string MinTLSVersionName;              // empty: "VersionTLS12"
  std::vector<std::string> CipherSuiteNames;  // empty: the TLS layer's default set
  bool SkipTLSVerify = false;                 // no certificate or host name verification
  int64_t MaxIdleConnections = 0;             // 0: 100; negative: no limit
  Duration IdleConnectionTimeout{};           // 0: 90 s; negative: no limit
  Duration HeaderWaitTimeout{};               // 0: 10 s; negative: no limit
  Duration HandshakeTimeout{};                // 0: 10 s; negative: no limit
  Duration ContinueWaitTimeout{};             // 0: 1 s; negative: send the body at once
  int64_t MaxIdleConnectionsPerHost = 0;      // 0: processors + 1; negative: kept as is
  ProxyFunc ProxyChooser;                     // empty: ProxyFromEnvironment
  std::optional<HeaderMap> ExtraHeaders;      // set on every request when present
};

// 0 becomes the default, a negative duration 0 (no limit), anything else stays.
Duration timeout(Duration value, Duration default_value);
// The same rule for counts.
int64_t limit(int64_t value, int64_t default_value);

// The number of processors this process may use, plus one; computed once.
int64_t DefaultMaxIdleConnectionsPerHost();

// The options with the defaults applied: every duration and count as the transport uses it
// (0 meaning "no limit"), the proxy chooser filled in. MinTLSVersionName is left as given.
TransportOptions applyDefaults(TransportOptions options);

// Builds a transport. The only errors are those of NewTLSConfig, returned unchanged.
[[nodiscard]] Result<std::shared_ptr<Client>> NewTransport(TransportOptions options);

// Sets its headers on every request (replacing fields of exactly those names), then passes the
// request on. Changes the caller's request.
class transportWithHeaders : public Client {
 public:
  transportWithHeaders(HeaderMap headers, std::shared_ptr<Client> transport)
      : headers_(std::move(headers)), transport_(std::move(transport)) {}
  Result<Response> Do(const Context& ctx, Request& req) override;
  Result<Response> RoundTrip(const Context& ctx, Request& req) { return Do(ctx, req); }
  void CloseIdleConnections() override { transport_->CloseIdleConnections(); }

 private:
  HeaderMap headers_;
  std::shared_ptr<Client> transport_;
};

// The product's proxy choice: CORVANE_HTTP_PROXY / HTTP_PROXY / http_proxy,
// CORVANE_HTTPS_PROXY / HTTPS_PROXY / https_proxy, NO_PROXY / no_proxy and REQUEST_METHOD, read
// once per process at the first call (see proxy.h for the rules).
Result<std::optional<std::string>> ProxyFromEnvironment(const Request& req);
// The same rules over the standard variables only (no CORVANE_ ones), also read once.
Result<std::optional<std::string>> StandardProxyFromEnvironment(const Request& req);

// Looks up an environment variable: its value, or none when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The first value among the named variables that is set and not empty, or "".
std::string getEnvAny(const EnvLookup& env, std::initializer_list<std::string_view> names);
// The settings read through `env`: with `product` true the CORVANE_ variables come first.
ProxyConfig corvaneProxyFromEnvironment(const EnvLookup& env, bool product = true);
// The process environment.
EnvLookup ProcessEnvironment();
// The product's per-URL function, built from the process environment once per process.
const ProxyURLFunc& envProxyFunc();

}  // namespace cv::http
