#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/syserror.h"
#include "platform/windows/winutil.h"

namespace cv::platform {

std::optional<std::string> GetEnv(std::string_view name) {
  std::wstring wname = win::Widen(name);
  std::vector<wchar_t> buf(256);
  for (int attempt = 0; attempt < 4; ++attempt) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, but empty
    }
    if (n < buf.size()) return win::Narrow(std::wstring_view(buf.data(), n));
    buf.resize(n + 1);  // n is the size needed, null included; the value may still grow
  }
  return std::nullopt;
}

std::string SystemErrorText(long code) { return win::SystemMessage(static_cast<DWORD>(code)); }

}  // namespace cv::platform
