// Where the computer's DNS resolver configuration comes from.
//
// ResolverSystem is the seam between the resolver discovery and the operating system: the
// adapter-address query and the environment that locates the fallback program. On Windows the
// query is GetAdaptersAddresses itself. The Unix-like backend answers the same query from the
// resolver configuration the C library really uses (systemd-resolved's upstream list when
// /etc/resolv.conf points at its local stub, else the nameserver lines of /etc/resolv.conf),
// written as adapter records (platform/adapters.h), so one code path reads both.
// DefaultResolverSystem() keeps no state and is safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/adapters.h"

namespace cv::platform {

// Arguments and status codes of the adapter-address query.
inline constexpr uint32_t kAdapterFamilyUnspecified = 0;  // AF_UNSPEC: IPv4 and IPv6
inline constexpr uint32_t kAdapterFlagIncludeAllInterfaces =
    0x100;                                                    // GAA_FLAG_INCLUDE_ALL_INTERFACES
inline constexpr uint32_t kAdapterQuerySuccess = 0;           // ERROR_SUCCESS
inline constexpr uint32_t kAdapterQueryBufferOverflow = 111;  // ERROR_BUFFER_OVERFLOW

struct AdapterQueryStatus {
  uint32_t code = kAdapterQuerySuccess;
  // With kAdapterQueryBufferOverflow: the buffer size the system needs.
  uint32_t size = 0;
  // With any other failing code: the system's description of it.
  std::string message;
};

class ResolverSystem {
 public:
  virtual ~ResolverSystem() = default;
  // Fills the buffer (8-byte aligned) with adapter records whose pointers are absolute addresses
  // into it; the first record starts at the buffer's first byte.
  virtual AdapterQueryStatus GetAdaptersAddresses(uint32_t family, uint32_t flags,
                                                  std::span<std::byte> buffer) = 0;
  // The value of an environment variable; nullopt when it is not set.
  virtual std::optional<std::string> LookupEnv(std::string_view name) = 0;
};

// The process-wide real backend.
ResolverSystem& DefaultResolverSystem();

// The answer of QueryAdapterAddresses: the records in a buffer of 8-byte words (which keeps their
// pointers aligned). Empty when the system reported no adapters and that was allowed.
struct AdapterAddresses {
  std::vector<uint64_t> words;
  size_t size = 0;  // bytes of `words` that the system was given
  std::span<const std::byte> Bytes() const {
    return {reinterpret_cast<const std::byte*>(words.data()), size};
  }
};

inline constexpr uint32_t kAdapterQueryNoData = 232;  // ERROR_NO_DATA

struct AdapterQueryLimits {
  size_t initial_size = 0;        // bytes of the first buffer
  int attempts = 1;               // calls at most
  uint32_t max_size = 0;          // the largest buffer the system may ask for
  bool no_data_is_empty = false;  // kAdapterQueryNoData answers with no records, not a failure
};

// The adapter query with a buffer that grows to the size the system asks for, at most
// limits.attempts calls. `on_attempt(attempt, size)` hears of each call before it is made (for a
// caller's trace of a fault the call throws). Fails with the context's error when it has ended
// before a call, "GetAdaptersAddresses: buffer size N too large", "GetAdaptersAddresses failed:
// WHY" and "GetAdaptersAddresses: buffer overflow after N retries".
[[nodiscard]] Result<AdapterAddresses> QueryAdapterAddresses(
    const Context& ctx, ResolverSystem& system, uint32_t family, uint32_t flags,
    const AdapterQueryLimits& limits,
    const std::function<void(int attempt, size_t size)>& on_attempt = nullptr);

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The elements joined by kPathSeparator; empty elements are left out and a separator that ends an
// element is not doubled.
inline std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string out;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!out.empty() && out.back() != kPathSeparator && out.back() != '/') out += kPathSeparator;
    out += e;
  }
  return out;
}

// True for a path that does not depend on the working directory: "C:\..." or "\\server\..." on
// Windows, "/..." elsewhere.
inline bool IsAbsolutePath(std::string_view p) {
#if defined(_WIN32)
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' && sep(p[2]))
    return true;
  return p.size() >= 2 && sep(p[0]) && sep(p[1]);
#else
  return !p.empty() && p[0] == '/';
#endif
}

// ---- The Unix-like backend (defined only there) ----

// The usable nameserver lines of a resolv.conf text, in file order, at most max_servers: a line
// that starts with "nameserver" and a blank, whose first word is an IP address (IPv6 with an
// optional "%zone"). Comment lines, other keywords and lines whose address does not parse are
// ignored, as the C library's resolver ignores them.
std::vector<IpText> ParseResolvConf(std::string_view text, size_t max_servers);

struct ResolvConfPaths {
  std::string system = "/etc/resolv.conf";
  std::string resolved = "/run/systemd/resolve/resolv.conf";  // systemd-resolved's upstream list
};

// A backend reading the given files. interface_index maps a zone name to an interface index (0
// when unknown); by default the system's own lookup.
std::unique_ptr<ResolverSystem> NewResolvConfSystem(
    ResolvConfPaths paths, std::function<uint32_t(std::string_view)> interface_index = nullptr);

}  // namespace cv::platform
