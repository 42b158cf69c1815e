// The resolver calls under the dial, the host lookups and the UDP resolution: GetAddrInfoW and
// GetNameInfoW, which block inside the system for as long as its resolver allows (the callers
// run them on tasks of their own).
#include <cstddef>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "platform/windows/sockutil.h"

namespace cv::platform::sockets {

// Checks at compile time that IPv4 and IPv6 socket addresses both keep their port at kPortOffset.
static_assert(offsetof(sockaddr_in, sin_port) == kPortOffset &&
                  offsetof(sockaddr_in6, sin6_port) == kPortOffset,
              "WithPort writes the port where the system keeps it");

Result<std::vector<SocketAddress>> Resolve(const std::string& host, uint16_t port, SocketType type,
                                           bool numeric_only) {
  if (Error err = win::EnsureWinsock()) return {{}, err};
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type == SocketType::kStream ? SOCK_STREAM : SOCK_DGRAM;
  // AI_NUMERICSERV because the service is always the port in decimal, for example 443 as "443".
  // AI_NUMERICHOST makes a host name fail instead of going to the resolver.
  hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0);
  std::wstring whost = win::Widen(host);
  std::wstring service = std::to_wstring(port);
  ADDRINFOW* res = nullptr;
  // An empty host passes no node name. Because AI_PASSIVE is not set, the system then returns the
  // loopback addresses.
  int rc = GetAddrInfoW(host.empty() ? nullptr : whost.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) {
    return {{},
            Error::New(win::SystemMessage(static_cast<DWORD>(rc)),
                       rc == WSAHOST_NOT_FOUND ? ErrorKind::kNotFound : ErrorKind::kDNS)};
  }
  std::vector<SocketAddress> out;
  for (ADDRINFOW* a = res; a != nullptr; a = a->ai_next) {
    // Only IPv4 and IPv6 entries are kept, and the system list is freed afterwards whatever their
    // number.
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) {
      out.emplace_back(a->ai_addr, a->ai_addrlen);
    }
  }
  FreeAddrInfoW(res);
  return {std::move(out), Error()};
}

std::string NumericHost(const SocketAddress& a) {
  std::string text =
      win::SockAddrText(static_cast<const sockaddr*>(a.Raw()), static_cast<int>(a.Size()), false);
  // SockAddrText returns "?" for an address it cannot format; callers get an empty string instead.
  return text == "?" ? std::string() : text;
}

Result<std::string> NameOf(const SocketAddress& a) {
  wchar_t host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes the call fail when the address has no name, instead of returning its numeric
  // form.
  int rc = GetNameInfoW(static_cast<const sockaddr*>(a.Raw()), static_cast<socklen_t>(a.Size()),
                        host, NI_MAXHOST, nullptr, 0, NI_NAMEREQD);
  if (rc != 0) {
    // The Winsock last error is preferred over the return code when it is set.
    int e = WSAGetLastError();
    return {{},
            Error::New(win::SystemMessage(static_cast<DWORD>(e != 0 ? e : rc)),
                       e == WSAHOST_NOT_FOUND ? ErrorKind::kNotFound : ErrorKind::kDNS)};
  }
  return {win::Narrow(host), Error()};
}

Error Start() { return win::EnsureWinsock(); }

}  // namespace cv::platform::sockets
