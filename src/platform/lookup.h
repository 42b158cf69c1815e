// Name resolution through the system resolver: a host name to its addresses, an address back to
// its names.
//
// HostLookup is the seam between the checks and the system's resolver (getaddrinfo and
// getnameinfo: the hosts file, DNS and whatever else the system is configured to ask).
// SystemHostLookup() is the real backend; tests use a fake. A lookup cannot be interrupted inside
// the system, so the real backend runs it on a task of its own and returns as soon as the context
// ends; an abandoned lookup finishes in the background and its answer is dropped. Failures carry
// kDNS, or kNotFound when the resolver knows for certain that there is no such name. Every member
// is safe to call from several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace cv::platform {

class HostLookup {
 public:
  virtual ~HostLookup() = default;
  // The addresses of a host name (or of an address literal, which is its own answer) as
  // address texts ("192.0.2.10", "2001:db8::1", "fe80::1%eth0"), in the resolver's order, each
  // once. Fails with "lookup NAME: WHY".
  [[nodiscard]] virtual Result<std::vector<std::string>> LookupHost(const Context& ctx,
                                                                    std::string_view name) = 0;
  // The names registered for an IP address literal, in the resolver's order. Fails with
  // "lookup ADDRESS: WHY", also when the resolver knows no name for it.
  [[nodiscard]] virtual Result<std::vector<std::string>> LookupAddr(const Context& ctx,
                                                                    std::string_view address) = 0;
};

// The process-wide real backend.
HostLookup& SystemHostLookup();

}  // namespace cv::platform
