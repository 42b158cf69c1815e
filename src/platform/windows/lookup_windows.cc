// Name resolution over GetAddrInfoW and GetNameInfoW. Both block inside the system for as long
// as its resolver allows, so each lookup runs on a task of its own and the caller waits for it
// under its context.
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/task.h"
#include "platform/lookup.h"
#include "platform/windows/sockutil.h"

namespace cv::platform {

namespace {

Result<std::vector<std::string>> Forward(const std::string& name, bool numeric_only) {
  auto r = win::Resolve(name, 0, SOCK_STREAM, numeric_only);
  if (r.err) {
    return {{}, Error::New(fmt::format("lookup {}: {}", name, r.err.Message()), r.err.Kind())};
  }
  std::vector<std::string> out;
  for (const win::SockAddr& a : r.value) {
    std::string text = win::SockAddrText(reinterpret_cast<const sockaddr*>(&a.raw), a.len, false);
    if (text != "?" && std::find(out.begin(), out.end(), text) == out.end()) {
      out.push_back(std::move(text));
    }
  }
  if (out.empty()) {
    return {{}, Error::New(fmt::format("lookup {}: no address", name), ErrorKind::kDNS)};
  }
  return {std::move(out), Error()};
}

Result<std::vector<std::string>> Reverse(const std::string& address) {
  auto r = win::Resolve(address, 0, SOCK_STREAM, true);
  if (r.err) {
    return {{}, Error::New(fmt::format("lookup {}: not an IP address", address), ErrorKind::kDNS)};
  }
  const win::SockAddr& a = r.value.front();
  wchar_t host[NI_MAXHOST] = {};
  int rc = GetNameInfoW(reinterpret_cast<const sockaddr*>(&a.raw), a.len, host, NI_MAXHOST,
                        nullptr, 0, NI_NAMEREQD);
  if (rc != 0) {
    int e = WSAGetLastError();
    return {{}, Error::New(fmt::format("lookup {}: {}", address,
                                       win::SystemMessage(static_cast<DWORD>(e != 0 ? e : rc))),
                           e == WSAHOST_NOT_FOUND ? ErrorKind::kNotFound : ErrorKind::kDNS)};
  }
  return {{win::Narrow(host)}, Error()};
}

class SystemLookup final : public HostLookup {
 public:
  Result<std::vector<std::string>> LookupHost(const Context& ctx, std::string_view name) override {
    if (Error err = ctx.Err()) return {{}, err};
    std::string n(name);
    Result<std::vector<std::string>> literal = Forward(n, true);
    if (!literal.err) return literal;
    return RunWithContext<std::vector<std::string>>(ctx, [n] { return Forward(n, false); });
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
