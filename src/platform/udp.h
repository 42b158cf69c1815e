// A small UDP socket: name resolution for a datagram peer, send to an address, and receive with
// a deadline that also wakes when a context ends.
//
// One socket belongs to one user at a time; the members are not meant to be called from several
// threads at once. Errors carry kDNS (resolution), kNetwork (socket calls), kTimeout (the
// receive deadline passed) or the context's own error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace cv::platform {

// A socket address (IPv4 or IPv6 with its port) in the system's own form.
class SocketAddress {
 public:
  SocketAddress() = default;
  SocketAddress(const void* raw, size_t len);
  const void* Raw() const { return raw_.data(); }
  size_t Size() const { return raw_.size(); }
  bool IsIPv6() const;
  // "127.0.0.1:161", "[::1]:161".
  std::string String() const;
  bool operator==(const SocketAddress& o) const = default;

 private:
  std::vector<uint8_t> raw_;
};

// The addresses of host (an IPv4 or IPv6 literal, optionally in brackets, or a host name) at
// the UDP port, in the resolver's order.
[[nodiscard]] Result<std::vector<SocketAddress>> ResolveUdp(std::string_view host, uint16_t port);

struct Datagram {
  size_t size = 0;         // bytes written into the buffer
  bool truncated = false;  // the datagram was longer than the buffer
  SocketAddress from;
};

class UdpSocket {
 public:
  virtual ~UdpSocket() = default;
  // Sends one datagram.
  [[nodiscard]] virtual Error SendTo(std::span<const uint8_t> data, const SocketAddress& to) = 0;
  // Waits for one datagram until the deadline (kTimeout) or the end of ctx (its error).
  [[nodiscard]] virtual Result<Datagram> RecvFrom(std::span<uint8_t> buffer,
                                                  Clock::time_point deadline,
                                                  const Context& ctx) = 0;
  // The local address the socket is bound to.
  virtual Result<SocketAddress> LocalAddress() const = 0;
};

// An unbound socket of the family of `peer` (it gets an ephemeral port on first send).
[[nodiscard]] Result<std::unique_ptr<UdpSocket>> OpenUdpSocket(const SocketAddress& peer);
// A socket bound to host:port (port 0: an ephemeral one). For servers in tests and tools.
[[nodiscard]] Result<std::unique_ptr<UdpSocket>> BindUdpSocket(std::string_view host,
                                                               uint16_t port);

}  // namespace cv::platform
