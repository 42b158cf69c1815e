// The system's host lookups over the backend's resolver calls (sockets.h). Both block inside the
// system for as long as its resolver allows, so each lookup that may ask a resolver runs on a
// task of its own and the caller waits for it under its context.
#include "platform/lookup.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/task.h"
#include "platform/sockets.h"

namespace cv::platform {

namespace {

using sockets::SocketType;

Error LookupError(std::string_view what, const Error& why) {
  return Error::New(fmt::format("lookup {}: {}", what, why.Message()),
                    why.Is(ErrorKind::kNotFound) ? ErrorKind::kNotFound : ErrorKind::kDNS);
}

Result<std::vector<std::string>> Forward(const std::string& name, bool numeric_only) {
  auto r = sockets::Resolve(name, 0, SocketType::kStream, numeric_only);
  if (r.err) return {{}, LookupError(name, r.err)};
  std::vector<std::string> out;
  for (const SocketAddress& a : r.value) {
    std::string text = sockets::NumericHost(a);
    if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) {
      out.push_back(std::move(text));
    }
  }
  if (out.empty()) {
    return {{}, Error::New(fmt::format("lookup {}: no address", name), ErrorKind::kDNS)};
  }
  return {std::move(out), Error()};
}

Result<std::vector<std::string>> Reverse(const std::string& address) {
  auto r = sockets::Resolve(address, 0, SocketType::kStream, true);
  if (r.err || r.value.empty()) {
    return {{}, Error::New(fmt::format("lookup {}: not an IP address", address), ErrorKind::kDNS)};
  }
  Result<std::string> name = sockets::NameOf(r.value.front());
  if (name.err) return {{}, LookupError(address, name.err)};
  return {{std::move(name.value)}, Error()};
}

class SystemLookup final : public HostLookup {
 public:
  Result<std::vector<std::string>> LookupHost(const Context& ctx, std::string_view name) override {
    if (Error err = ctx.Err()) return {{}, err};
    std::string n(name);
    // A literal needs no resolver and cannot block.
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
