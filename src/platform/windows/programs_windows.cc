// Programs and shared libraries on Windows: any regular file starts (the extension decides),
// LoadLibraryExW and GetProcAddress.
#include <windows.h>

#include <system_error>

#include "platform/programs.h"
#include "platform/windows/winutil.h"

namespace cv::platform {

char PathListSeparator() { return ';'; }

bool IsProgramFile(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::is_regular_file(st);
}

Result<void*> OpenSharedLibrary(const char* name) {
  HMODULE lib = LoadLibraryExW(win::Widen(name).c_str(), nullptr, 0);
  if (lib != nullptr) return {reinterpret_cast<void*>(lib), Error()};
  return {nullptr, Error::New(win::SystemMessage(GetLastError()))};
}

void* FindSharedLibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

TlsLibrary CurlTlsLibrary() { return TlsLibrary::kSchannel; }

}  // namespace cv::platform
