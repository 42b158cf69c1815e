// Name resolution over getaddrinfo and getnameinfo. Both block inside the C library for as long
// as the resolver configuration allows (timeouts, attempts, servers), so each lookup runs on a
// task of its own and the caller waits for it under its context.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/task.h"
#include "platform/lookup.h"

namespace cv::platform {

namespace {

Error LookupError(std::string_view what, int rc, int saved_errno) {
  std::string why = rc == EAI_SYSTEM ? std::strerror(saved_errno) : ::gai_strerror(rc);
  ErrorKind kind = rc == EAI_NONAME ? ErrorKind::kNotFound : ErrorKind::kDNS;
  return Error::New(fmt::format("lookup {}: {}", what, why), kind);
}

// The numeric text of one socket address, with "%zone" for scoped IPv6 addresses.
std::string NumericText(const sockaddr* sa, socklen_t len) {
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return host;
}

Result<std::vector<std::string>> Forward(const std::string& name, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address rather than one per socket type
  hints.ai_flags = flags;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (rc != 0) return {{}, LookupError(name, rc, errno)};
  std::vector<std::string> out;
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    std::string text = NumericText(a->ai_addr, a->ai_addrlen);
    if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) {
      out.push_back(std::move(text));
    }
  }
  ::freeaddrinfo(res);
  if (out.empty()) {
    return {{}, Error::New(fmt::format("lookup {}: no address", name), ErrorKind::kDNS)};
  }
  return {std::move(out), Error()};
}

Result<std::vector<std::string>> Reverse(const std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(address.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    return {{}, Error::New(fmt::format("lookup {}: not an IP address", address), ErrorKind::kDNS)};
  }
  char host[NI_MAXHOST] = {};
  rc = ::getnameinfo(res->ai_addr, res->ai_addrlen, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  int saved_errno = errno;
  ::freeaddrinfo(res);
  if (rc != 0) return {{}, LookupError(address, rc, saved_errno)};
  return {{std::string(host)}, Error()};
}

class SystemLookup final : public HostLookup {
 public:
  Result<std::vector<std::string>> LookupHost(const Context& ctx, std::string_view name) override {
    if (Error err = ctx.Err()) return {{}, err};
    std::string n(name);
    // A literal needs no resolver and cannot block.
    Result<std::vector<std::string>> literal = Forward(n, AI_NUMERICHOST);
    if (!literal.err) return literal;
    return RunWithContext<std::vector<std::string>>(ctx, [n] { return Forward(n, 0); });
  }

  Result<std::vector<std::string>> LookupAddr(const Context& ctx,
                                              std::string_view address) override {
    if (Error err = ctx.Err()) return {{}, err};
    std::string a(address);
    return RunWithContext<std::vector<std::string>>(ctx, [a] { return Reverse(a); });
  }
};

}  // namespace

HostLookup& SystemHostLookup() {
  static SystemLookup* lookup = new SystemLookup();
  return *lookup;
}

}  // namespace cv::platform
