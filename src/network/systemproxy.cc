/*
 * Reads the current user's system proxy settings and the HTTPS_PROXY variables, and turns them
 * into an optional finding whose warning says how to send the checks through the system proxy.
 * CurrentSystemProxyFinding gathers the inputs, FindSystemProxy decides whether there is anything
 * to report, and HTTPSProxyOf pulls the https proxy out of the settings' text for the warning's
 * hint.
 */
#include "network/systemproxy.h"

#include <fmt/format.h>

#include "base/cvlog.h"
#include "base/text.h"
#include "platform/env.h"

namespace cv::netinfo {

std::string HTTPSProxyOf(std::string_view proxy) {
  proxy = text::TrimSpace(proxy);
  // Only the first entry, cut at ';' or a space, is returned: "p1:80;p2:80" gives "p1:80". An
  // empty text gives an empty result.
  if (proxy.find('=') == std::string_view::npos) {
    // One proxy for every scheme; a list of several ("p1:80;p2:80") is tried in order.
    return std::string(text::TrimSpace(proxy.substr(0, proxy.find_first_of("; "))));
  }
  size_t start = 0;
  while (start < proxy.size()) {
    size_t end = proxy.find_first_of("; ", start);
    if (end == std::string_view::npos) end = proxy.size();
    std::string_view entry = proxy.substr(start, end - start);
    // The scheme prefix matches in any case, so "http=a:80;HTTPS=b:443" gives "b:443". The first
    // https entry wins.
    if (text::Lower(entry.substr(0, 6)) == "https=") return std::string(entry.substr(6));
    start = end + 1;
  }
  return {};
}

std::optional<SystemProxyFinding> FindSystemProxy(const platform::SystemProxySettings& settings,
                                                  bool https_proxy_set) {
  if (settings.proxy.empty() && settings.pac_url.empty()) return std::nullopt;
  SystemProxyFinding f{settings, https_proxy_set, {}};
  // With HTTPS_PROXY set, the finding is still returned so the settings get reported, but its
  // warning stays empty.
  if (https_proxy_set) return f;
  std::string what;
  if (!settings.proxy.empty()) what = "proxy " + settings.proxy;
  if (!settings.pac_url.empty()) {
    what += (what.empty() ? "" : ", ") + std::string("configuration script ") + settings.pac_url;
  }
  f.warning = fmt::format(
      "The system proxy settings name a {}, but HTTPS_PROXY is not set: the checks went without "
      "them, while browsers use them.",
      what);
  // The hint names the exact value only when the fixed proxy text yields an https proxy. A
  // configuration script alone gets the generic hint.
  if (std::string https = HTTPSProxyOf(settings.proxy); !https.empty()) {
    f.warning +=
        fmt::format(" To check through the proxy, set HTTPS_PROXY=http://{} first.", https);
  } else {
    f.warning += " To check through the proxy, set HTTPS_PROXY to it first.";
  }
  return f;
}

std::optional<SystemProxyFinding> CurrentSystemProxyFinding() {
  Result<platform::SystemProxySettings> settings = platform::CurrentUserSystemProxy();
  if (settings.err) {
    cvlog::Dev("system proxy settings: {}", settings.err.Message());
    return std::nullopt;
  }
  std::optional<std::string> https = platform::GetEnv("HTTPS_PROXY");
  // The upper-case name wins. The lower-case one is read only when the upper-case one is unset or
  // empty.
  if (!https || https->empty()) https = platform::GetEnv("https_proxy");
  return FindSystemProxy(settings.value, https && !https->empty());
}

}  // namespace cv::netinfo
