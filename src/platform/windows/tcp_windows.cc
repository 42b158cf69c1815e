// TCP connects over Winsock. A non-blocking connect waits on the socket's FD_CONNECT event and on
// an event that the context's end sets, so a cancelled caller is woken at once. Names that are
// not address literals are resolved on a task of their own, since GetAddrInfoW cannot be
// interrupted; an abandoned lookup finishes in the background and its answer is dropped. Error
// texts are the system's own messages for the Winsock codes.
#include <charconv>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "base/task.h"
#include "platform/tcp.h"
#include "platform/windows/sockutil.h"

namespace cv::platform {

namespace {

using win::SockAddr;

class WindowsTcpConn final : public TcpConn {
 public:
  WindowsTcpConn(SOCKET s, std::string remote) : s_(s), remote_(std::move(remote)) {}
  ~WindowsTcpConn() override { closesocket(s_); }
  std::string RemoteAddress() const override { return remote_; }

 private:
  SOCKET s_;
  std::string remote_;
};

std::optional<uint16_t> ParsePort(std::string_view port) {
  unsigned value = 0;
  if (port.empty() || port.size() > 5) return std::nullopt;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::string Text(const SockAddr& a) {
  return win::SockAddrText(reinterpret_cast<const sockaddr*>(&a.raw), a.len);
}

Result<std::vector<SockAddr>> Resolve(const Context& ctx, const std::string& host, uint16_t port) {
  Result<std::vector<SockAddr>> literal = win::Resolve(host, port, SOCK_STREAM, true);
  if (!literal.err || host.empty()) return literal;
  std::string name = host;
  Result<std::vector<SockAddr>> named = RunWithContext<std::vector<SockAddr>>(
      ctx, [name, port] { return win::Resolve(name, port, SOCK_STREAM, false); });
  if (named.err && !named.err.Is(ErrorKind::kCanceled) &&
      !named.err.Is(ErrorKind::kDeadlineExceeded)) {
    named.err =
        Error::New(fmt::format("lookup {}: {}", name, named.err.Message()), ErrorKind::kDNS);
  }
  return named;
}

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

Result<SOCKET> ConnectOne(const SockAddr& a, Clock::time_point deadline, HANDLE wake,
                          const Context& ctx) {
  Socket s(WSASocketW(a.raw.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (s.get() == INVALID_SOCKET) return {INVALID_SOCKET, win::LastSocketError("socket")};
  WSAEVENT ev = WSACreateEvent();
  if (ev == WSA_INVALID_EVENT) return {INVALID_SOCKET, win::LastSocketError("WSACreateEvent")};
  struct CloseEvent {
    WSAEVENT e;
    ~CloseEvent() { WSACloseEvent(e); }
  } close_event{ev};
  // Selecting the events first makes the socket non-blocking, so connect returns at once.
  if (WSAEventSelect(s.get(), ev, FD_CONNECT) != 0) {
    return {INVALID_SOCKET, win::LastSocketError("WSAEventSelect")};
  }
  if (connect(s.get(), reinterpret_cast<const sockaddr*>(&a.raw), a.len) == 0) {
    WSAEventSelect(s.get(), nullptr, 0);
    return {s.release(), Error()};
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK) return {INVALID_SOCKET, win::LastSocketError("connect")};
  Error err;
  switch (win::WaitSocket(s.get(), ev, FD_CONNECT, wake, deadline, &err)) {
    case win::WaitResult::kTimeout:
      return {INVALID_SOCKET, Error::New("i/o timeout", ErrorKind::kTimeout)};
    case win::WaitResult::kContextEnded:
      return {INVALID_SOCKET, ctx.Err()};
    case win::WaitResult::kFailed:
      return {INVALID_SOCKET, err};
    case win::WaitResult::kReady:
      break;
  }
  WSANETWORKEVENTS happened{};
  if (WSAEnumNetworkEvents(s.get(), ev, &happened) != 0) {
    return {INVALID_SOCKET, win::LastSocketError("WSAEnumNetworkEvents")};
  }
  if ((happened.lNetworkEvents & FD_CONNECT) && happened.iErrorCode[FD_CONNECT_BIT] != 0) {
    return {INVALID_SOCKET,
            win::SystemError("connect", static_cast<DWORD>(happened.iErrorCode[FD_CONNECT_BIT]),
                             ErrorKind::kNetwork)};
  }
  // Back to a plain blocking socket for whoever uses the connection.
  WSAEventSelect(s.get(), nullptr, 0);
  u_long blocking = 0;
  ioctlsocket(s.get(), FIONBIO, &blocking);
  return {s.release(), Error()};
}

}  // namespace

Result<std::unique_ptr<TcpConn>> DialTcp(const Context& parent, std::string_view address,
                                         Clock::duration timeout) {
  auto fail = [](std::string_view where, const Error& e) {
    return Result<std::unique_ptr<TcpConn>>{
        nullptr, Error::Wrap(fmt::format("dial tcp{}", where), e, e.Kind())};
  };
  Result<HostPort> hp = SplitHostPort(address);
  if (hp.err) return fail("", hp.err);
  std::optional<uint16_t> port = ParsePort(hp.value.port);
  if (!port) return fail("", Error::New(fmt::format("address {}: invalid port", address)));
  if (Error err = win::EnsureWinsock()) return fail("", err);

  Context ctx = parent;
  CancelFunc cancel = [] {};
  if (timeout > Clock::duration::zero()) std::tie(ctx, cancel) = WithTimeout(parent, timeout);
  struct Release {
    CancelFunc& f;
    ~Release() { f(); }
  } release{cancel};
  Clock::time_point deadline = ctx.Deadline().value_or(Clock::time_point::max());
  auto ended = [&](const Error& e) {
    if (!parent.Done() && e.Is(ErrorKind::kDeadlineExceeded) && timeout > Clock::duration::zero()) {
      return Error::New("i/o timeout", ErrorKind::kTimeout);
    }
    return e;
  };

  Result<std::vector<SockAddr>> addrs = Resolve(ctx, hp.value.host, *port);
  if (addrs.err) {
    if (addrs.err.Is(ErrorKind::kCanceled) || addrs.err.Is(ErrorKind::kDeadlineExceeded)) {
      return fail(fmt::format(": lookup {}", hp.value.host), ended(addrs.err));
    }
    return fail("", addrs.err);
  }

  win::ContextEvent wake(ctx);
  Error first;
  std::string first_addr;
  for (const SockAddr& a : addrs.value) {
    if (ctx.Done()) {
      if (!first) first = ended(ctx.Err()), first_addr = Text(a);
      break;
    }
    Result<SOCKET> s = ConnectOne(a, deadline, wake.get(), ctx);
    if (!s.err) return {std::make_unique<WindowsTcpConn>(s.value, Text(a)), Error()};
    if (!first) {
      first = ended(s.err);
      first_addr = Text(a);
    }
    if (ctx.Done() || Clock::now() >= deadline) break;
  }
  return fail(fmt::format(" {}", first_addr), first);
}

// Windows has no per-process limit on open sockets below what memory allows.
bool ReserveConcurrentDials(size_t) { return true; }

}  // namespace cv::platform
