// The arguments from the wide command line, and std::cout and std::cerr through WriteConsoleW
// where they reach a console.
#include "platform/windows/winutil.h"
// (after windows.h, which winutil.h brings)
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <iostream>

#include "platform/stdstreams.h"

namespace cv::platform {

namespace {

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

class ConsoleSink final : public Utf16Sink {
 public:
  explicit ConsoleSink(HANDLE h) : h_(h) {}
  void Write(std::u16string_view text) override {
    const auto* p = reinterpret_cast<const wchar_t*>(text.data());
    size_t left = text.size();
    while (left > 0) {
      size_t chunk = std::min<size_t>(left, 8192);
      // A surrogate pair stays in one call.
      if (chunk < left && p[chunk - 1] >= 0xD800 && p[chunk - 1] <= 0xDBFF) --chunk;
      DWORD n = 0;
      if (!WriteConsoleW(h_, p, static_cast<DWORD>(chunk), &n, nullptr) || n == 0) return;
      p += n;
      left -= n;
    }
  }

 private:
  HANDLE h_;
};

void UseConsoleIfOne(DWORD which, std::ostream& os) {
  HANDLE h = GetStdHandle(which);
  if (!IsConsole(h)) return;
  // Never destroyed: detached tasks may write while the process ends.
  os.rdbuf(new Utf16StreamBuf(*new ConsoleSink(h)));
}

}  // namespace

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

void InstallStandardStreams() {
  UseConsoleIfOne(STD_OUTPUT_HANDLE, std::cout);
  UseConsoleIfOne(STD_ERROR_HANDLE, std::cerr);
}

bool StandardErrorIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

}  // namespace cv::platform
