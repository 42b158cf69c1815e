/*
 * Builds HTTP transports and the proxy choosers read from the environment. NewTransport fills in
 * the defaults, builds the TLS configuration, passes the rest to the libcurl backend and wraps
 * that in transportWithHeaders when extra headers were given. Proxy settings are read through an
 * EnvLookup into a ProxyConfig and turned into a per-URL function once per process.
 */
#include "http/httputils.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "http/curl_client.h"
#include "http/tlsutils.h"
#include "platform/env.h"

namespace cv::http {

namespace {

using std::chrono::seconds;

// Built like envProxyFunc but with product false, so only the standard variable names count;
// heap-allocated and never deleted, so calls made while the process ends still find it.
const ProxyURLFunc& StandardProxyURLFunc() {
  static const ProxyURLFunc* fn =
      new ProxyURLFunc(MakeProxyURLFunc(corvaneProxyFromEnvironment(ProcessEnvironment(), false)));
  return *fn;
}

}  // namespace

// Example: timeout(0, 30s) gives 30s, timeout(-5s, 30s) gives 0, which the transport reads as no
// limit, and timeout(2s, 30s) stays 2s.
Duration timeout(Duration value, Duration default_value) {
  if (value == Duration::zero()) return default_value;
  if (value < Duration::zero()) return Duration::zero();
  return value;
}

int64_t limit(int64_t value, int64_t default_value) {
  if (value == 0) return default_value;
  if (value < 0) return 0;
  return value;
}

int64_t DefaultMaxIdleConnectionsPerHost() {
  static const int64_t n = [] {
    unsigned cpus = std::thread::hardware_concurrency();
    // hardware_concurrency reports 0 when it cannot tell, so that case counts as one processor: 0
    // gives 2, 8 gives 9.
    return static_cast<int64_t>(cpus == 0 ? 1 : cpus) + 1;
  }();
  return n;
}

TransportOptions applyDefaults(TransportOptions o) {
  o.ConnectTimeout = timeout(o.ConnectTimeout, seconds(30));
  // Only zero is replaced; a negative interval stays negative so the backend can turn TCP
  // keep-alive off.
  if (o.KeepAliveInterval == Duration::zero()) o.KeepAliveInterval = seconds(30);
  o.MaxIdleConnections = limit(o.MaxIdleConnections, 100);
  o.IdleConnectionTimeout = timeout(o.IdleConnectionTimeout, seconds(90));
  o.HeaderWaitTimeout = timeout(o.HeaderWaitTimeout, seconds(10));
  o.HandshakeTimeout = timeout(o.HandshakeTimeout, seconds(10));
  o.ContinueWaitTimeout = timeout(o.ContinueWaitTimeout, seconds(1));
  if (o.MaxIdleConnectionsPerHost == 0) {
    o.MaxIdleConnectionsPerHost = DefaultMaxIdleConnectionsPerHost();
  }
  if (!o.ProxyChooser) o.ProxyChooser = ProxyFromEnvironment;
  return o;
}

Result<std::shared_ptr<Client>> NewTransport(TransportOptions options) {
  TransportOptions o = applyDefaults(std::move(options));
  auto [tls, err] = NewTLSConfig(o.MinTLSVersionName, o.CipherSuiteNames);
  if (err) return {nullptr, err};
  if (o.SkipTLSVerify) tls.InsecureSkipVerify = true;
  // The headers are moved out and the field reset, so the backend never sees them and only the
  // wrapper sets them; a present but empty map still gets the wrapper.
  std::optional<HeaderMap> extra = std::move(o.ExtraHeaders);
  o.ExtraHeaders.reset();
  std::shared_ptr<Client> transport = NewCurlTransport(std::move(o), std::move(tls));
  if (!extra) return {std::move(transport), Error()};
  return {std::make_shared<transportWithHeaders>(std::move(*extra), std::move(transport)), Error()};
}

Result<Response> transportWithHeaders::Do(const Context& ctx, Request& req) {
  // A name mapped to no values removes its fields. Names are applied in the map's sorted order.
  for (const auto& [name, values] : headers_) SetHeader(req.headers, name, values);
  return transport_->Do(ctx, req);
}

std::string getEnvAny(const EnvLookup& env, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    // An empty value counts as unset, so HTTP_PROXY set to "" falls through to http_proxy.
    if (auto v = env(std::string(name)); v && !v->empty()) return *v;
  }
  return "";
}

ProxyConfig corvaneProxyFromEnvironment(const EnvLookup& env, bool product) {
  ProxyConfig c;
  if (product) {
    c.HTTPProxy = getEnvAny(env, {"CORVANE_HTTP_PROXY", "HTTP_PROXY", "http_proxy"});
    c.HTTPSProxy = getEnvAny(env, {"CORVANE_HTTPS_PROXY", "HTTPS_PROXY", "https_proxy"});
  } else {
    c.HTTPProxy = getEnvAny(env, {"HTTP_PROXY", "http_proxy"});
    c.HTTPSProxy = getEnvAny(env, {"HTTPS_PROXY", "https_proxy"});
  }
  c.NoProxy = getEnvAny(env, {"NO_PROXY", "no_proxy"});
  // Any non-empty REQUEST_METHOD marks the process as CGI, which later blocks the HTTP proxy for
  // http URLs.
  c.CGI = !getEnvAny(env, {"REQUEST_METHOD"}).empty();
  return c;
}

EnvLookup ProcessEnvironment() {
  return [](const std::string& name) { return platform::GetEnv(name); };
}

const ProxyURLFunc& envProxyFunc() {
  // Built at the first proxy decision; concurrent first callers wait for that one read. Never
  // destroyed, since abandoned tasks may still ask while the process ends.
  static const ProxyURLFunc* fn =
      new ProxyURLFunc(MakeProxyURLFunc(corvaneProxyFromEnvironment(ProcessEnvironment(), true)));
  return *fn;
}

Result<std::optional<std::string>> ProxyFromEnvironment(const Request& req) {
  return envProxyFunc()(req.url);
}

Result<std::optional<std::string>> StandardProxyFromEnvironment(const Request& req) {
  return StandardProxyURLFunc()(req.url);
}

}  // namespace cv::http
