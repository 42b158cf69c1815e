// The arguments from the wide command line.
#include "platform/windows/winutil.h"
// (after windows.h, which winutil.h brings)
#include <shellapi.h>

#include <cwchar>

#include "platform/stdstreams.h"

namespace cv::platform {

std::vector<std::string> ProcessArguments(int argc, char** argv) {
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < n; ++i) {
    args.push_back(Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide[i]), std::wcslen(wide[i]))));
  }
  LocalFree(wide);
  return args;
}

}  // namespace cv::platform
