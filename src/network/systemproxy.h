// What the cloud probe makes of the system's proxy settings. The probe itself uses only the proxy
// variables; browsers (and so the print service's users) use the system's settings, so a system
// proxy or configuration script that no variable repeats means the probe may not have gone the
// way the service's traffic will.
#pragma once

#include <optional>
#include <string>

#include "platform/systemproxy.h"

namespace cv::netinfo {

struct SystemProxyFinding {
  platform::SystemProxySettings settings;
  bool https_proxy_set = false;  // HTTPS_PROXY (or https_proxy) is set and not empty
  std::string warning;           // empty when there is nothing to say

  static constexpr std::string_view kTypeName = "netinfo.SystemProxyFinding";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Proxy", "proxy", settings.proxy);
    v.Field("Bypass", "bypass", settings.bypass);
    v.Field("PACURL", "pac_url", settings.pac_url);
    v.Field("AutoDetect", "auto_detect", settings.auto_detect);
    v.Field("HTTPSProxySet", "https_proxy_set", https_proxy_set);
    v.Field("Warning", "warning", warning);
  }
};

// A finding when the system has a fixed proxy or a configuration script (automatic detection
// alone is the common default and no finding); none otherwise. The warning, when HTTPS_PROXY is
// not set, names the settings and how to run the check through the proxy.
std::optional<SystemProxyFinding> FindSystemProxy(const platform::SystemProxySettings& settings,
                                                  bool https_proxy_set);

// The finding for this computer: the current user's settings and the process environment's
// HTTPS_PROXY (or https_proxy). Settings that cannot be read are logged at DEV level and give
// none.
std::optional<SystemProxyFinding> CurrentSystemProxyFinding();

// The proxy for https:// addresses out of the system's proxy text: the "https=" entry of a
// per-scheme list, or the text itself when it names one proxy for all; empty when there is none.
std::string HTTPSProxyOf(std::string_view proxy);

}  // namespace cv::netinfo
