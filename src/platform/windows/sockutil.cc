/*
 * Formats numeric socket-address text through GetNameInfoW, wraps Winsock error codes, and waits
 * on one socket through WSAEventSelect. ContextEvent turns a context's end into a Windows event. A
 * caller keeps that object alive for the whole wait and passes its get() handle to WaitSocket,
 * which waits on it beside the socket's own event.
 */
#include "platform/windows/sockutil.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace cv::platform::win {

std::string SockAddrText(const sockaddr* sa, int len, bool include_port) {
  wchar_t host[NI_MAXHOST] = {};
  // NI_NUMERICHOST asks for the numeric address only, with no name lookup. Any failure gives "?".
  if (GetNameInfoW(sa, len, host, NI_MAXHOST, nullptr, 0, NI_NUMERICHOST) != 0) return "?";
  std::string h = Narrow(host);
  if (!include_port) return h;
  uint16_t port = 0;
  if (sa->sa_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
  if (sa->sa_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
  // IPv6 hosts are bracketed so that the port's colon is not read as part of the address, e.g.
  // "[::1]:161".
  if (sa->sa_family == AF_INET6) return fmt::format("[{}]:{}", h, port);
  return fmt::format("{}:{}", h, port);
}

Error LastSocketError(std::string_view what) {
  return SystemError(what, static_cast<DWORD>(WSAGetLastError()), ErrorKind::kNetwork);
}

ContextEvent::ContextEvent(const Context& ctx)
    : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // A context that can never end needs no callback. If CreateEventW fails, event_ stays null and
  // get() returns null, which WaitSocket treats as having no context event.
  if (ctx.CanEnd() && event_) {
    HANDLE h = event_.get();
    reg_ = ctx.OnDone([h] { SetEvent(h); });
  }
}

// The registration is stopped while event_ is still open, before the members are destroyed.
ContextEvent::~ContextEvent() { reg_.Stop(); }

WaitResult WaitSocket(SOCKET s, WSAEVENT socket_event, long events, HANDLE ctx_event,
                      std::chrono::steady_clock::time_point deadline, Error* err) {
  if (WSAEventSelect(s, socket_event, events) != 0) {
    *err = LastSocketError("WSAEventSelect");
    return WaitResult::kFailed;
  }
  while (true) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return WaitResult::kTimeout;
    // Rounds up, so 0.2 ms left waits 1 ms instead of 0, and the loop does not spin. The cap keeps
    // the value below INFINITE, which would disable the time-out.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    DWORD ms = static_cast<DWORD>(std::min<int64_t>(left, INFINITE - 1));
    HANDLE handles[2] = {socket_event, ctx_event};
    DWORD count = ctx_event != nullptr ? 2 : 1;
    DWORD r = WaitForMultipleObjects(count, handles, FALSE, ms);
    // Index 1 is the context event. When ctx_event is null only one handle is passed, so this
    // value cannot come back.
    if (r == WAIT_OBJECT_0 + 1) return WaitResult::kContextEnded;
    if (r == WAIT_TIMEOUT) continue;  // the loop head tells the time-out
    if (r != WAIT_OBJECT_0) {
      *err = SystemError("WaitForMultipleObjects", GetLastError(), ErrorKind::kNetwork);
      return WaitResult::kFailed;
    }
    return WaitResult::kReady;
  }
}

}  // namespace cv::platform::win
