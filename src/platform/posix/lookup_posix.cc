// The resolver calls under the dial, the host lookups and the UDP resolution: getaddrinfo and
// getnameinfo, which block inside the C library for as long as the resolver configuration allows
// (the callers run them on tasks of their own).
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sockets.h"

namespace cv::platform::sockets {

namespace {

// Codes meaning the process or system ran out of descriptors or buffer space, reported apart from
// other resolver failures.
bool OutOfDescriptors(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS; }

// EAI_SYSTEM carries its cause in errno, so its text comes from strerror and the others from
// gai_strerror. EAI_SYSTEM with EMFILE gives kNoDescriptors, EAI_NONAME gives kNotFound, and
// anything else gives kDNS.
Error ResolverError(int rc, int saved_errno) {
  std::string why = rc == EAI_SYSTEM ? std::strerror(saved_errno) : ::gai_strerror(rc);
  ErrorKind kind = rc == EAI_NONAME ? ErrorKind::kNotFound : ErrorKind::kDNS;
  if (rc == EAI_SYSTEM && OutOfDescriptors(saved_errno)) kind = ErrorKind::kNoDescriptors;
  return Error::New(why, kind);
}

}  // namespace

// Both address families must keep the port at kPortOffset so that one offset serves either, and
// the build stops if they do not.
static_assert(offsetof(sockaddr_in, sin_port) == kPortOffset &&
                  offsetof(sockaddr_in6, sin6_port) == kPortOffset,
              "WithPort writes the port where the system keeps it");

Result<std::vector<SocketAddress>> Resolve(const std::string& host, uint16_t port, SocketType type,
                                           bool numeric_only) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type == SocketType::kStream ? SOCK_STREAM : SOCK_DGRAM;
  hints.ai_protocol = type == SocketType::kStream ? IPPROTO_TCP : IPPROTO_UDP;
  // The port goes in as decimal text, so AI_NUMERICSERV skips the services lookup; AI_NUMERICHOST
  // refuses hosts that would need DNS.
  hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0);
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  // An empty host passes null, which getaddrinfo answers with loopback addresses because
  // AI_PASSIVE is not set.
  int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) return {{}, ResolverError(rc, errno)};
  std::vector<SocketAddress> out;
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    // Other families are dropped, so an empty list can come back with no error.
    if (a->ai_family == AF_INET || a->ai_family == AF_INET6) {
      out.emplace_back(a->ai_addr, a->ai_addrlen);
    }
  }
  ::freeaddrinfo(res);
  return {std::move(out), Error()};
}

std::string NumericHost(const SocketAddress& a) {
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(static_cast<const sockaddr*>(a.Raw()), static_cast<socklen_t>(a.Size()), host,
                    sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
    // An empty string when the address cannot be formatted.
    return {};
  }
  return host;
}

Result<std::string> NameOf(const SocketAddress& a) {
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes a missing reverse name an error instead of falling back to the numeric form.
  int rc = ::getnameinfo(static_cast<const sockaddr*>(a.Raw()), static_cast<socklen_t>(a.Size()),
                         host, sizeof host, nullptr, 0, NI_NAMEREQD);
  if (rc != 0) return {{}, ResolverError(rc, errno)};
  return {std::string(host), Error()};
}

// Nothing to set up here; this always succeeds.
Error Start() { return Error(); }

}  // namespace cv::platform::sockets
