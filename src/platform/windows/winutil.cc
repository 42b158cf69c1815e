/*
 * Converts between UTF-8 and UTF-16 by asking for the size and then filling, turns error codes
 * into the system's trimmed message text, and starts Winsock once per process. SystemError is
 * built on SystemMessage, which uses Narrow. EnsureWinsock keeps the result of its single
 * WSAStartup for every later caller.
 */
#include "platform/windows/winutil.h"

#include <mutex>

#include <fmt/format.h>

namespace cv::platform::win {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // Empty input and a failed size query both give an empty string, so a conversion failure looks
  // like empty text.
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  // n is 0 when FormatMessageW finds no text, so the view is empty and the numeric fallback below
  // applies.
  std::wstring_view msg(text != nullptr ? text : L"", n);
  // System message texts typically end in "\r\n", which is trimmed here along with trailing
  // spaces.
  while (!msg.empty() && (msg.back() == L'\n' || msg.back() == L'\r' || msg.back() == L' ')) {
    msg.remove_suffix(1);
  }
  std::string out = Narrow(msg);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER had the system allocate text, which must be released with
  // LocalFree.
  if (text != nullptr) LocalFree(text);
  if (out.empty()) out = fmt::format("winapi error #{}", code);
  return out;
}

Error SystemError(std::string_view what, DWORD code, ErrorKind kind) {
  return Error::New(fmt::format("{}: {}", what, SystemMessage(code)), kind);
}

Error EnsureWinsock() {
  static std::once_flag once;
  static int rc = 0;
  // call_once makes concurrent first callers wait for a single WSAStartup. Later calls only read
  // rc.
  std::call_once(once, [] {
    WSADATA data;
    rc = WSAStartup(MAKEWORD(2, 2), &data);
  });
  // A failed start is not retried, so every later call returns the same error.
  if (rc != 0) return SystemError("WSAStartup", static_cast<DWORD>(rc), ErrorKind::kNetwork);
  return Error();
}

}  // namespace cv::platform::win
