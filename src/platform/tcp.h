// A TCP client connect under a time limit that also wakes the moment a context ends.
//
// Errors read like "dial tcp 127.0.0.1:9263: connect: Connection refused", with the system's own
// description of the failure, and carry kDNS (the name did not resolve), kNetwork (the connect
// or a socket call failed), kTimeout (the time limit passed first) or, when the context ended
// first, wrap the context's error. Every member is safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/context.h"
#include "base/error.h"

namespace cv::platform {

// An open TCP connection; the destructor closes it.
class TcpConn {
 public:
  virtual ~TcpConn() = default;
  // The peer's address: "127.0.0.1:9263", "[::1]:9263".
  virtual std::string RemoteAddress() const = 0;
};

// The host and the port of "host:port", "[v6 literal]:port" or ":port" (empty host). Fails with
// "address X: missing port in address", "address X: too many colons in address" and the like.
struct HostPort {
  std::string host;
  std::string port;
};
[[nodiscard]] inline Result<HostPort> SplitHostPort(std::string_view address) {
  auto fail = [&](std::string_view why) {
    std::string msg = "address ";
    msg.append(address).append(": ").append(why);
    return Result<HostPort>{{}, Error::New(std::move(msg))};
  };
  std::string_view host, port;
  size_t open_from = 0, close_from = 0;  // where stray brackets are looked for
  if (!address.empty() && address.front() == '[') {
    size_t end = address.find(']');
    if (end == std::string_view::npos) return fail("missing ']' in address");
    if (end + 1 == address.size()) return fail("missing port in address");
    if (address[end + 1] != ':') {
      return fail(address[end + 1] == ']' ? "unexpected ']' in address"
                                          : "missing port in address");
    }
    host = address.substr(1, end - 1);
    port = address.substr(end + 2);
    open_from = 1;
    close_from = end + 1;
  } else {
    size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return fail("missing port in address");
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return fail("too many colons in address");
  }
  if (address.find('[', open_from) != std::string_view::npos) {
    return fail("unexpected '[' in address");
  }
  if (address.find(']', close_from) != std::string_view::npos) {
    return fail("unexpected ']' in address");
  }
  return {{std::string(host), std::string(port)}, Error()};
}

// Connects to "host:port" (a host name, an IPv4 literal or a bracketed IPv6 literal; a decimal
// port). The resolved addresses are tried in order until one accepts; the first failure is
// reported when none does. The attempt gives up when `timeout` has passed (kTimeout) or when the
// context ends (the context's error), whichever comes first; a zero timeout means no limit of
// its own. Name resolution is bounded by the same limits.
[[nodiscard]] Result<std::unique_ptr<TcpConn>> DialTcp(const Context& ctx, std::string_view address,
                                                       Clock::duration timeout);

// Makes room for `count` connects in flight at once, raising the process's limit of open files
// towards its hard limit when needed. False when the system does not allow that many; connects
// beyond the limit then fail one by one with the system's "too many open files" error.
bool ReserveConcurrentDials(size_t count);

}  // namespace cv::platform
