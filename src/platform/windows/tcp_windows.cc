// TCP connects over Winsock, under the dial of tcp.cc. A non-blocking connect waits on the socket's
// FD_CONNECT event and on an event that the context's end sets, so a cancelled caller is woken at
// once. Error texts are the system's own messages for the Winsock codes.
#include <memory>

#include <fmt/format.h>

#include "base/scope_exit.h"
#include "platform/sockets.h"
#include "platform/tcp.h"
#include "platform/windows/sockutil.h"

namespace cv::platform {

namespace {

class WindowsTcpConn final : public TcpConn {
 public:
  WindowsTcpConn(SOCKET s, std::string remote) : s_(s), remote_(std::move(remote)) {}
  ~WindowsTcpConn() override { closesocket(s_); }
  std::string RemoteAddress() const override { return remote_; }

 private:
  SOCKET s_;
  std::string remote_;
};

class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }
  SOCKET release() {
    SOCKET s = s_;
    s_ = INVALID_SOCKET;
    return s;
  }

 private:
  SOCKET s_;
};

}  // namespace

Result<std::unique_ptr<TcpConn>> sockets::ConnectTcp(const SocketAddress& a,
                                                     Clock::time_point deadline,
                                                     const Context& ctx) {
  using Conn = Result<std::unique_ptr<TcpConn>>;
  win::ContextEvent wake(ctx);
  Socket s(WSASocketW(a.IsIPv6() ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (s.get() == INVALID_SOCKET) return Conn{nullptr, win::LastSocketError("socket")};
  WSAEVENT ev = WSACreateEvent();
  if (ev == WSA_INVALID_EVENT) return Conn{nullptr, win::LastSocketError("WSACreateEvent")};
  ScopeExit close_event([ev] { WSACloseEvent(ev); });
  // Selecting the events first makes the socket non-blocking, so connect returns at once.
  if (WSAEventSelect(s.get(), ev, FD_CONNECT) != 0) {
    return Conn{nullptr, win::LastSocketError("WSAEventSelect")};
  }
  if (connect(s.get(), static_cast<const sockaddr*>(a.Raw()), static_cast<int>(a.Size())) == 0) {
    WSAEventSelect(s.get(), nullptr, 0);
    return {std::make_unique<WindowsTcpConn>(s.release(), a.String()), Error()};
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK) return Conn{nullptr, win::LastSocketError("connect")};
  Error err;
  switch (win::WaitSocket(s.get(), ev, FD_CONNECT, wake.get(), deadline, &err)) {
    case win::WaitResult::kTimeout:  // the deadline is the context's; the dial tells its own
      return Conn{nullptr, ErrDeadlineExceeded()};
    case win::WaitResult::kContextEnded:
      return Conn{nullptr, ctx.Err()};
    case win::WaitResult::kFailed:
      return Conn{nullptr, err};
    case win::WaitResult::kReady:
      break;
  }
  WSANETWORKEVENTS happened{};
  if (WSAEnumNetworkEvents(s.get(), ev, &happened) != 0) {
    return Conn{nullptr, win::LastSocketError("WSAEnumNetworkEvents")};
  }
  if ((happened.lNetworkEvents & FD_CONNECT) && happened.iErrorCode[FD_CONNECT_BIT] != 0) {
    return Conn{nullptr,
                win::SystemError("connect", static_cast<DWORD>(happened.iErrorCode[FD_CONNECT_BIT]),
                                 ErrorKind::kNetwork)};
  }
  // Back to a plain blocking socket for whoever uses the connection.
  WSAEventSelect(s.get(), nullptr, 0);
  u_long blocking = 0;
  ioctlsocket(s.get(), FIONBIO, &blocking);
  return {std::make_unique<WindowsTcpConn>(s.release(), a.String()), Error()};
}

// Windows has no per-process limit on open sockets below what memory allows.
bool ReserveConcurrentDials(size_t) { return true; }

}  // namespace cv::platform
