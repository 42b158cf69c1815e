// Socket helpers of the Windows backend: address texts, and the wait of one socket on its network
// events and on an event that a context's end sets.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/windows/winutil.h"

namespace cv::platform::win {

// "127.0.0.1:161", "[::1]:161"; with include_port false only the address ("fe80::1%12").
std::string SockAddrText(const sockaddr* sa, int len, bool include_port = true);

// "what: <the system's message for WSAGetLastError()>", kind kNetwork.
Error LastSocketError(std::string_view what);

// An event that is set when the context ends, for as long as this object lives.
class ContextEvent {
 public:
  explicit ContextEvent(const Context& ctx);
  ~ContextEvent();
  ContextEvent(const ContextEvent&) = delete;
  ContextEvent& operator=(const ContextEvent&) = delete;
  HANDLE get() const { return event_.get(); }

 private:
  Handle event_;
  Registration reg_;
};

enum class WaitResult { kReady, kTimeout, kContextEnded, kFailed };

// Waits until one of the socket's `events` (FD_CONNECT, FD_READ ...) is signalled, the deadline
// passes or `ctx_event` is set. The socket is non-blocking from the first call on.
WaitResult WaitSocket(SOCKET s, WSAEVENT socket_event, long events, HANDLE ctx_event,
                      std::chrono::steady_clock::time_point deadline, Error* err);

}  // namespace cv::platform::win
