// UDP sockets over the POSIX socket calls. A receive waits in poll() on the socket and on a pipe
// that a context's end writes to, so a cancelled caller is woken at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "platform/posix/fd.h"
#include "platform/sockets.h"
#include "platform/udp.h"

namespace cv::platform {

SocketAddress::SocketAddress(const void* raw, size_t len)
    : raw_(static_cast<const uint8_t*>(raw), static_cast<const uint8_t*>(raw) + len) {}

bool SocketAddress::IsIPv6() const {
  if (raw_.size() < sizeof(sa_family_t)) return false;
  sockaddr_storage ss{};
  std::memcpy(&ss, raw_.data(), std::min(raw_.size(), sizeof ss));
  return ss.ss_family == AF_INET6;
}

std::string SocketAddress::String() const {
  sockaddr_storage ss{};
  if (raw_.empty() || raw_.size() > sizeof ss) return "?";
  std::memcpy(&ss, raw_.data(), raw_.size());
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET && raw_.size() >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(in->sin_port));
  }
  if (ss.ss_family == AF_INET6 && raw_.size() >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return fmt::format("[{}]:{}", text, ntohs(in6->sin6_port));
  }
  return "?";
}

namespace {

Error SysError(std::string_view what, int err) {
  return Error::New(fmt::format("{}: {}", what, std::strerror(err)), ErrorKind::kNetwork);
}

class PosixUdpSocket : public UdpSocket {
 public:
  PosixUdpSocket(posix::Fd fd, posix::Fd wakeRead, posix::Fd wakeWrite)
      : fd_(std::move(fd)), wakeRead_(std::move(wakeRead)), wakeWrite_(std::move(wakeWrite)) {}

  Error SendTo(std::span<const uint8_t> data, const SocketAddress& to) override {
    while (true) {
      ssize_t n =
          ::sendto(fd_.get(), data.data(), data.size(), 0, static_cast<const sockaddr*>(to.Raw()),
                   static_cast<socklen_t>(to.Size()));
      if (n >= 0) return {};
      if (errno == EINTR) continue;
      return SysError(fmt::format("send to {}", to.String()), errno);
    }
  }

  Result<Datagram> RecvFrom(std::span<uint8_t> buffer, Clock::time_point deadline,
                            const Context& ctx) override {
    if (!ctx.CanEnd()) return RecvBlocking(buffer, deadline);
    Drain();
    Registration reg;
    int w = wakeWrite_.get();
    reg = ctx.OnDone([w] {
      char b = 1;
      [[maybe_unused]] ssize_t n = ::write(w, &b, 1);
    });
    while (true) {
      if (ctx.Done()) return {{}, ctx.Err()};
      auto now = Clock::now();
      if (now >= deadline) return {{}, TimeoutError()};
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      int r = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
      if (r < 0) {
        if (errno == EINTR) continue;
        return {{}, SysError("poll", errno)};
      }
      if (r == 0) continue;  // the loop head reports the time-out
      if (fds[1].revents != 0) Drain();
      if (!(fds[0].revents & (POLLIN | POLLERR))) continue;
      auto d = Receive(buffer, MSG_DONTWAIT);
      if (d.err || d.value.size != kNothing) return d;
    }
  }

  Result<SocketAddress> LocalAddress() const override {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
      return {{}, SysError("getsockname", errno)};
    }
    return {SocketAddress(&ss, len), {}};
  }

 private:
  static constexpr size_t kNothing = ~size_t{0};

  static Error TimeoutError() { return Error::New("request timeout", ErrorKind::kTimeout); }

  // One recvmsg. A datagram, an error, or size kNothing when there was nothing to take: no
  // datagram yet, an interruption, or the ICMP error of an earlier send (ECONNREFUSED and the
  // like), after which the datagram we wait for may still come.
  Result<Datagram> Receive(std::span<uint8_t> buffer, int flags) {
    sockaddr_storage from{};
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n = ::recvmsg(fd_.get(), &msg, flags);
    Datagram d;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED ||
          errno == EHOSTUNREACH || errno == ENETUNREACH) {
        d.size = kNothing;
        return {std::move(d), {}};
      }
      return {{}, SysError("receive", errno)};
    }
    d.size = static_cast<size_t>(n);
    d.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    d.from = SocketAddress(&from, msg.msg_namelen);
    return {std::move(d), {}};
  }

  // Without a context that can end, a blocking receive under the socket's receive time-out: one
  // system call per datagram. The time-out is set again only when it differs from what is left
  // by more than kSlack, so a wait may end up to kSlack late.
  Result<Datagram> RecvBlocking(std::span<uint8_t> buffer, Clock::time_point deadline) {
    constexpr auto kSlack = std::chrono::milliseconds(10);
    while (true) {
      auto now = Clock::now();
      if (now >= deadline) return {{}, TimeoutError()};
      auto left = std::max<Clock::duration>(deadline - now, std::chrono::milliseconds(1));
      if (rcvTimeout_ < left || rcvTimeout_ > left + kSlack) {
        auto us = std::chrono::ceil<std::chrono::microseconds>(left).count();
        timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
        if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
          return {{}, SysError("setsockopt", errno)};
        }
        rcvTimeout_ = std::chrono::microseconds(us);
      }
      auto d = Receive(buffer, 0);
      if (d.err || d.value.size != kNothing) return d;
    }
  }

  void Drain() {
    char buf[64];
    while (::read(wakeRead_.get(), buf, sizeof buf) > 0) {
    }
  }
  posix::Fd fd_;
  posix::Fd wakeRead_;
  posix::Fd wakeWrite_;
  Clock::duration rcvTimeout_{};  // the SO_RCVTIMEO now set; zero: none (blocks for ever)
};

Result<std::unique_ptr<UdpSocket>> MakeSocket(int family, const SocketAddress* bindTo) {
  posix::Fd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {nullptr, SysError("socket", errno)};
  if (bindTo != nullptr && ::bind(fd.get(), static_cast<const sockaddr*>(bindTo->Raw()),
                                  static_cast<socklen_t>(bindTo->Size())) != 0) {
    return {nullptr, SysError(fmt::format("bind {}", bindTo->String()), errno)};
  }
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return {nullptr, SysError("pipe", errno)};
  return {std::make_unique<PosixUdpSocket>(std::move(fd), posix::Fd(p[0]), posix::Fd(p[1])), {}};
}

}  // namespace

namespace sockets {

Result<std::unique_ptr<UdpSocket>> MakeUdpSocket(const SocketAddress& family_of, bool bind) {
  return MakeSocket(family_of.IsIPv6() ? AF_INET6 : AF_INET, bind ? &family_of : nullptr);
}

}  // namespace sockets

}  // namespace cv::platform
