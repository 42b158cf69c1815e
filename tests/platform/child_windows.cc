// A child program for the process runner's tests on Windows: what it does is named by its first
// argument, so that the tests need no shell.
//   echo ARGS...     each argument as UTF-8 followed by "|", on standard output
//   both             "out" on standard output, "err" on standard error
//   exit N           "partial" on standard output, then exit status N
//   flood N          N bytes of zeros on standard output
//   spawn            starts "sleep" of itself (inheriting the output), prints "started", sleeps
//   sleep            sleeps 30 seconds
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  std::wstring cmd = argv[1];
  if (cmd == L"echo") {
    for (int i = 2; i < argc; ++i) std::printf("%s|", Utf8(argv[i]).c_str());
    return 0;
  }
  if (cmd == L"both") {
    std::printf("out\n");
    std::fflush(stdout);
    std::fprintf(stderr, "err\n");
    return 0;
  }
  if (cmd == L"exit" && argc > 2) {
    std::printf("partial\n");
    return _wtoi(argv[2]);
  }
  if (cmd == L"flood" && argc > 2) {
    std::vector<char> zeros(static_cast<size_t>(_wtoi(argv[2])), '\0');
    std::fwrite(zeros.data(), 1, zeros.size(), stdout);
    return 0;
  }
  if (cmd == L"spawn") {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
      return 101;
    }
    std::printf("started\n");
    std::fflush(stdout);
    Sleep(30000);
    return 0;
  }
  if (cmd == L"sleep") {
    Sleep(30000);
    return 0;
  }
  return 100;
}
