// Helpers shared by the Windows backend: UTF-8 <-> UTF-16 at our interfaces, the system's message
// text for an error code, and a handle that closes itself.
#pragma once

// (winsock2.h before windows.h, which would otherwise bring the old winsock.h)
#include <winsock2.h>

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace cv::platform::win {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view wide);

// The system's message for an error code (GetLastError, WSAGetLastError, a returned status),
// without the trailing line break; "winapi error #N" when the system has no text for it.
std::string SystemMessage(DWORD code);

// "what: message" for an error code, of the given kind.
Error SystemError(std::string_view what, DWORD code, ErrorKind kind = ErrorKind::kGeneric);

// A kernel object handle closed by the destructor.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// Starts Winsock once per process (version 2.2); the error of that one start, if it failed.
Error EnsureWinsock();

}  // namespace cv::platform::win
