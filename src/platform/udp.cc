// UDP name resolution and socket opening over the backend's calls (sockets.h); the sockets
// themselves (send, the receive that wakes when a context ends) are the backend's.
#include "platform/udp.h"

#include <fmt/format.h>

#include "platform/sockets.h"

namespace cv::platform {

namespace {

std::string StripBrackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

}  // namespace

Result<std::vector<SocketAddress>> ResolveUdp(std::string_view host, uint16_t port) {
  std::string name = StripBrackets(host);
  if (name.empty()) return {{}, Error::New("lookup: empty host name", ErrorKind::kDNS)};
  if (Error err = sockets::Start()) return {{}, err};
  auto r = sockets::Resolve(name, port, sockets::SocketType::kDatagram, false);
  if (r.err) {
    return {{}, Error::New(fmt::format("lookup {}: {}", name, r.err.Message()), ErrorKind::kDNS)};
  }
  if (r.value.empty()) {
    return {{}, Error::New(fmt::format("lookup {}: no address", name), ErrorKind::kDNS)};
  }
  return r;
}

Result<std::unique_ptr<UdpSocket>> OpenUdpSocket(const SocketAddress& peer) {
  if (Error err = sockets::Start()) return {nullptr, err};
  return sockets::MakeUdpSocket(peer, false);
}

Result<std::unique_ptr<UdpSocket>> BindUdpSocket(std::string_view host, uint16_t port) {
  auto addrs = ResolveUdp(host, port);
  if (addrs.err) return {nullptr, addrs.err};
  return sockets::MakeUdpSocket(addrs.value.front(), true);
}

}  // namespace cv::platform
