#include "platform/windows/sockutil.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace cv::platform::win {

std::string SockAddrText(const sockaddr* sa, int len, bool include_port) {
  wchar_t host[NI_MAXHOST] = {};
  if (GetNameInfoW(sa, len, host, NI_MAXHOST, nullptr, 0, NI_NUMERICHOST) != 0) return "?";
  std::string h = Narrow(host);
  if (!include_port) return h;
  uint16_t port = 0;
  if (sa->sa_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
  if (sa->sa_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
  if (sa->sa_family == AF_INET6) return fmt::format("[{}]:{}", h, port);
  return fmt::format("{}:{}", h, port);
}

Result<std::vector<SockAddr>> Resolve(std::string_view host, uint16_t port, int socktype,
                                      bool numeric_only) {
  if (Error err = EnsureWinsock()) return {{}, err};
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0);
  std::wstring whost = Widen(host);
  std::wstring service = std::to_wstring(port);
  ADDRINFOW* res = nullptr;
  int rc = GetAddrInfoW(host.empty() ? nullptr : whost.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) {
    return {{}, Error::New(SystemMessage(static_cast<DWORD>(rc)),
                           rc == WSAHOST_NOT_FOUND ? ErrorKind::kNotFound : ErrorKind::kDNS)};
  }
  std::vector<SockAddr> out;
  for (ADDRINFOW* a = res; a != nullptr; a = a->ai_next) {
    if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) &&
        a->ai_addrlen <= sizeof(SockAddr::raw)) {
      SockAddr s;
      std::memcpy(&s.raw, a->ai_addr, a->ai_addrlen);
      s.len = static_cast<int>(a->ai_addrlen);
      out.push_back(s);
    }
  }
  FreeAddrInfoW(res);
  if (out.empty()) return {{}, Error::New("no suitable address", ErrorKind::kDNS)};
  return {std::move(out), Error()};
}

Error LastSocketError(std::string_view what) {
  return SystemError(what, static_cast<DWORD>(WSAGetLastError()), ErrorKind::kNetwork);
}

ContextEvent::ContextEvent(const Context& ctx) : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (ctx.CanEnd() && event_) {
    HANDLE h = event_.get();
    reg_ = ctx.OnDone([h] { SetEvent(h); });
  }
}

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
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    DWORD ms = static_cast<DWORD>(std::min<int64_t>(left, INFINITE - 1));
    HANDLE handles[2] = {socket_event, ctx_event};
    DWORD count = ctx_event != nullptr ? 2 : 1;
    DWORD r = WaitForMultipleObjects(count, handles, FALSE, ms);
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
