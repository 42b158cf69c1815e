// Internal to src/platform/: the system calls under the TCP dial (tcp.cc), the host lookups
// (lookup.cc) and the UDP resolution and socket opening (udp.cc). Each backend defines these in
// its tcp_, udp_ and lookup_ files; the logic above them (shared lookups, time limits, error
// texts, address walks) is written once, in those platform-free files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/tcp.h"
#include "platform/udp.h"

namespace cv::platform::sockets {

enum class SocketType { kStream, kDatagram };

// The system resolver's addresses of `host` (empty: the local system) at `port`, in its order:
// IPv4 and IPv6 only, possibly none. `numeric_only` takes address literals only and never asks a
// resolver, so it cannot block. Fails with the resolver's own reason as the whole message, kind
// kNotFound when the name does not exist, kNoDescriptors when the process ran out of them, else
// kDNS.
[[nodiscard]] Result<std::vector<SocketAddress>> Resolve(const std::string& host, uint16_t port,
                                                         SocketType type, bool numeric_only);

// The byte offset of the port, in network order, in the IPv4 and the IPv6 socket address of
// every system we build for (after a 2-byte family); each backend checks it beside its Resolve.
inline constexpr size_t kPortOffset = 2;

// The (IPv4 or IPv6) address with another port.
inline SocketAddress WithPort(const SocketAddress& a, uint16_t port) {
  if (a.Size() < kPortOffset + 2) return a;
  std::vector<uint8_t> raw(static_cast<const uint8_t*>(a.Raw()),
                           static_cast<const uint8_t*>(a.Raw()) + a.Size());
  raw[kPortOffset] = static_cast<uint8_t>(port >> 8);
  raw[kPortOffset + 1] = static_cast<uint8_t>(port & 0xff);
  return SocketAddress(raw.data(), raw.size());
}

// The numeric text of the address without its port ("192.0.2.1", "fe80::1%eth0"); "" when the
// system gives none.
std::string NumericHost(const SocketAddress& a);

// The name the resolver has for the address. Fails with the resolver's reason as the whole
// message, kind kNotFound when it knows for certain there is none, else kDNS.
[[nodiscard]] Result<std::string> NameOf(const SocketAddress& a);

// One TCP connect to `a`, woken at once when ctx ends (its error) and given up at `deadline`
// (ErrDeadlineExceeded: the deadline is the context's). Failures read "socket: WHY" or
// "connect: WHY", kind kNetwork or kNoDescriptors.
[[nodiscard]] Result<std::unique_ptr<TcpConn>> ConnectTcp(const SocketAddress& a,
                                                          Clock::time_point deadline,
                                                          const Context& ctx);

// Makes the socket layer ready before the first resolution or socket (Winsock's start-up).
[[nodiscard]] Error Start();

// A UDP socket of the address family of `family_of`, bound to it when `bind` is true.
[[nodiscard]] Result<std::unique_ptr<UdpSocket>> MakeUdpSocket(const SocketAddress& family_of,
                                                               bool bind);

}  // namespace cv::platform::sockets
