// The current user's Internet Options proxy settings through WinHTTP.
#include "platform/windows/winutil.h"

#include <winhttp.h>

#include <fmt/format.h>

#include "platform/systemproxy.h"

namespace cv::platform {

namespace {

// Takes a string that WinHTTP allocated: its UTF-8 text, and the memory freed.
std::string Take(LPWSTR s) {
  if (s == nullptr) return {};
  std::string out = win::Narrow(s);
  GlobalFree(s);
  return out;
}

}  // namespace

Result<SystemProxySettings> CurrentUserSystemProxy() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {SystemProxySettings{}, Error()};  // none set
    return {{},
            Error::New(fmt::format("WinHttpGetIEProxyConfigForCurrentUser: {}",
                                   win::SystemMessage(code)))};
  }
  SystemProxySettings out;
  out.auto_detect = config.fAutoDetect != FALSE;
  out.proxy = Take(config.lpszProxy);
  out.bypass = Take(config.lpszProxyBypass);
  out.pac_url = Take(config.lpszAutoConfigUrl);
  return {std::move(out), Error()};
}

}  // namespace cv::platform
