// The proxy settings of the system, as browsers use them (on Windows the current user's
// Internet Options: a fixed proxy, an automatic configuration script, automatic detection).
#pragma once

#include <string>

#include "base/error.h"

namespace cv::platform {

struct SystemProxySettings {
  std::string proxy;         // "host:port", or per-scheme "http=h:p;https=h:p"; empty: none
  std::string bypass;        // the list of names that go direct; empty: none
  std::string pac_url;       // the automatic configuration script's address; empty: none
  bool auto_detect = false;  // the proxy is looked for on the network (WPAD)
};

// The current user's settings. Systems without such settings (POSIX) have none: empty settings,
// no error.
Result<SystemProxySettings> CurrentUserSystemProxy();

}  // namespace cv::platform
