// Proxy selection rules: which proxy, if any, a request URL goes through.
//
// Pure functions over a ProxyConfig; reading the environment (once per process) is in
// httputils.h. The rules:
//   * the URL's scheme picks the proxy: "https" the HTTPS proxy, "http" the HTTP proxy, any
//     other scheme none;
//   * in CGI mode (REQUEST_METHOD set) an HTTP proxy for an "http" URL is refused with an error,
//     because a CGI program's HTTP_PROXY may come from a client's "Proxy:" request header;
//   * "localhost" and loopback IP literals never go through a proxy;
//   * the no-proxy list (comma-separated, trimmed, lower-cased) bypasses the proxy: "*" for
//     everything, CIDR ranges for IP literals, IP literals with an optional port (IPv6 in square
//     brackets when a port follows), and domain names: "example.com" matches the name and every
//     name below it, ".example.com" and "*.example.com" only names below it, each with an
//     optional port. Names are compared in their ASCII (IDNA) form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cv::http {

// Proxy settings as read from the environment; empty texts mean "not set".
struct ProxyConfig {
  std::string HTTPProxy;
  std::string HTTPSProxy;
  std::string NoProxy;
  bool CGI = false;
};

// The proxy URL for a request URL, none, or an error (CGI refusal).
using ProxyURLFunc =
    std::function<Result<std::optional<std::string>>(std::string_view request_url)>;

// Prepares the per-URL function for the settings: proxy values are normalised once (a value
// without scheme or host gets "http://" in front; an unreadable value counts as unset) and the
// no-proxy list is parsed once.
ProxyURLFunc MakeProxyURLFunc(const ProxyConfig& config);

// A proxy value as a URL: the value itself when it reads as a URL with scheme and host,
// otherwise "http://" + value when that reads, otherwise the value when it reads at all, else
// none.
std::optional<std::string> parseProxyValue(std::string_view value);

// The ASCII (IDNA) form of a host name: lower-cased (ASCII, Latin, Greek and Cyrillic capitals),
// each label with non-ASCII characters written as "xn--" + Punycode. None when the name is not
// valid UTF-8. (No Unicode normalisation: names are expected in their usual composed form.)
std::optional<std::string> idnaASCII(std::string_view host);

// The pieces of an absolute URL that proxy selection needs.
struct URLParts {
  std::string scheme;    // lower case
  std::string userinfo;  // without '@'
  std::string host;      // without square brackets
  std::string port;      // digits, or empty
  bool has_authority = false;
  bool bracketed = false;  // the host stood in square brackets
};
// Splits "scheme://userinfo@host:port/path?query#fragment". Fails on characters no URL may
// hold (controls, spaces), on a non-numeric port and on a malformed bracketed host.
std::optional<URLParts> splitURL(std::string_view url);

}  // namespace cv::http
