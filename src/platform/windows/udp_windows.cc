// UDP sockets over Winsock. A receive waits on the socket's FD_READ event and on an event that a
// context's end sets, so a cancelled caller is woken at once.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "platform/sockets.h"
#include "platform/udp.h"
#include "platform/windows/sockutil.h"

namespace cv::platform {

// Copies len raw sockaddr bytes with no check. IsIPv6 and String check the length before they
// read.
SocketAddress::SocketAddress(const void* raw, size_t len)
    : raw_(static_cast<const uint8_t*>(raw), static_cast<const uint8_t*>(raw) + len) {}

bool SocketAddress::IsIPv6() const {
  // Too few bytes to hold a family count as not IPv6, so MakeUdpSocket would choose AF_INET for
  // such an address.
  if (raw_.size() < sizeof(ADDRESS_FAMILY)) return false;
  ADDRESS_FAMILY f;
  std::memcpy(&f, raw_.data(), sizeof f);
  return f == AF_INET6;
}

std::string SocketAddress::String() const {
  sockaddr_storage ss{};
  // The copy into a zeroed sockaddr_storage gives an aligned structure. An empty address, or one
  // larger than that structure, gives "?".
  if (raw_.empty() || raw_.size() > sizeof ss) return "?";
  std::memcpy(&ss, raw_.data(), raw_.size());
  // The bytes must cover the whole structure of the family, at least 16 for AF_INET and 28 for
  // AF_INET6, before SockAddrText reads the port.
  if ((ss.ss_family == AF_INET && raw_.size() >= sizeof(sockaddr_in)) ||
      (ss.ss_family == AF_INET6 && raw_.size() >= sizeof(sockaddr_in6))) {
    return win::SockAddrText(reinterpret_cast<const sockaddr*>(&ss), static_cast<int>(raw_.size()));
  }
  return "?";
}

namespace {

// A receive that reaches its deadline reports kTimeout with this text.
Error TimeoutError() { return Error::New("request timeout", ErrorKind::kTimeout); }

class WindowsUdpSocket final : public UdpSocket {
 public:
  // Takes ownership of the socket and the event, and the destructor closes both.
  WindowsUdpSocket(SOCKET s, WSAEVENT ev) : s_(s), event_(ev) {}
  ~WindowsUdpSocket() override {
    closesocket(s_);
    WSACloseEvent(event_);
  }

  Error SendTo(std::span<const uint8_t> data, const SocketAddress& to) override {
    int n = sendto(s_, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0,
                   static_cast<const sockaddr*>(to.Raw()), static_cast<int>(to.Size()));
    // A UDP datagram is sent whole or not at all, so only SOCKET_ERROR is checked.
    if (n == SOCKET_ERROR) return win::LastSocketError(fmt::format("send to {}", to.String()));
    return {};
  }

  Result<Datagram> RecvFrom(std::span<uint8_t> buffer, Clock::time_point deadline,
                            const Context& ctx) override {
    win::ContextEvent wake(ctx);
    while (true) {
      // Checked on every round, so an ended context wins even when a datagram is waiting.
      if (ctx.Done()) return {{}, ctx.Err()};
      // A datagram that is already there is taken without waiting.
      auto d = Receive(buffer);
      // An error or a datagram, truncated ones included, ends the call. kNothing goes on to wait.
      if (d.err || d.value.size != kNothing) return d;
      Error err;
      // The deadline is fixed across rounds, so repeated resets or empty wake-ups cannot stretch
      // the receive past it.
      switch (win::WaitSocket(s_, event_, FD_READ, wake.get(), deadline, &err)) {
        case win::WaitResult::kTimeout:
          return {{}, TimeoutError()};
        case win::WaitResult::kContextEnded:
          return {{}, ctx.Err()};
        case win::WaitResult::kFailed:
          return {{}, err};
        case win::WaitResult::kReady:
          // WSACreateEvent makes a manual-reset event. Without this reset, the next wait would
          // return at once.
          WSAResetEvent(event_);
          break;
      }
    }
  }

  Result<SocketAddress> LocalAddress() const override {
    sockaddr_storage ss{};
    int len = sizeof ss;
    if (getsockname(s_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
      return {{}, win::LastSocketError("getsockname")};
    }
    // len is what getsockname wrote, e.g. 16 for IPv4 or 28 for IPv6, so the address holds only
    // those bytes.
    return {SocketAddress(&ss, static_cast<size_t>(len)), {}};
  }

 private:
  // All bits set, a size that no real datagram can reach.
  static constexpr size_t kNothing = ~size_t{0};

  // One non-blocking recvfrom. A datagram, an error, or size kNothing when there was nothing to
  // take: no datagram yet, or the ICMP error of an earlier send (WSAECONNRESET on Windows), after
  // which the datagram we wait for may still come.
  Result<Datagram> Receive(std::span<uint8_t> buffer) {
    // Selecting the event also keeps the socket non-blocking, so an empty queue makes recvfrom
    // fail with WSAEWOULDBLOCK instead of blocking.
    if (WSAEventSelect(s_, event_, FD_READ) != 0)
      return {{}, win::LastSocketError("WSAEventSelect")};
    sockaddr_storage from{};
    int from_len = sizeof from;
    int n = recvfrom(s_, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                     reinterpret_cast<sockaddr*>(&from), &from_len);
    Datagram d;
    if (n == SOCKET_ERROR) {
      int e = WSAGetLastError();
      if (e == WSAEMSGSIZE) {  // the buffer is full and the rest of the datagram is gone
        // The size reported is the buffer's. For example, a 1500-byte datagram into a 512-byte
        // buffer gives size 512 with truncated set.
        d.size = buffer.size();
        d.truncated = true;
        d.from = SocketAddress(&from, static_cast<size_t>(from_len));
        return {std::move(d), {}};
      }
      // These codes mean there is no datagram now, not that the socket is broken. RecvFrom waits
      // again, up to its deadline.
      if (e == WSAEWOULDBLOCK || e == WSAECONNRESET || e == WSAENETRESET || e == WSAEINTR ||
          e == WSAEHOSTUNREACH || e == WSAENETUNREACH) {
        d.size = kNothing;
        return {std::move(d), {}};
      }
      return {{}, win::SystemError("receive", static_cast<DWORD>(e), ErrorKind::kNetwork)};
    }
    d.size = static_cast<size_t>(n);
    d.from = SocketAddress(&from, static_cast<size_t>(from_len));
    return {std::move(d), {}};
  }

  SOCKET s_;
  WSAEVENT event_;
};

// Starts Winsock before the first socket. After WSASocketW succeeds, each failing step closes the
// socket before returning.
Result<std::unique_ptr<UdpSocket>> MakeSocket(int family, const SocketAddress* bind_to) {
  if (Error err = win::EnsureWinsock()) return {nullptr, err};
  // WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the socket handle.
  SOCKET s = WSASocketW(family, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return {nullptr, win::LastSocketError("socket")};
  if (bind_to != nullptr && bind(s, static_cast<const sockaddr*>(bind_to->Raw()),
                                 static_cast<int>(bind_to->Size())) != 0) {
    Error err = win::LastSocketError(fmt::format("bind {}", bind_to->String()));
    closesocket(s);
    return {nullptr, err};
  }
  WSAEVENT ev = WSACreateEvent();
  if (ev == WSA_INVALID_EVENT) {
    Error err = win::LastSocketError("WSACreateEvent");
    closesocket(s);
    return {nullptr, err};
  }
  return {std::make_unique<WindowsUdpSocket>(s, ev), {}};
}

}  // namespace

namespace sockets {

// family_of always supplies the family. Only when bind is true is it also the local address to
// bind.
Result<std::unique_ptr<UdpSocket>> MakeUdpSocket(const SocketAddress& family_of, bool bind) {
  return MakeSocket(family_of.IsIPv6() ? AF_INET6 : AF_INET, bind ? &family_of : nullptr);
}

}  // namespace sockets

}  // namespace cv::platform
