// The resolver source of Linux and other Unix-like systems.
//
// There is no adapter-address query here, so the query is answered from the configuration the C
// library's resolver reads: the nameserver lines of /etc/resolv.conf, of which it uses the first
// three. When that file points only at systemd-resolved's local stub (127.0.0.53, or 127.0.0.54
// in proxy mode), the servers really asked are resolved's upstream list, which it publishes in
// /run/systemd/resolve/resolv.conf; that list is used whole, since resolved uses all of it. A
// missing resolved file (resolved not running) leaves the stub addresses, which is what the C
// library then really asks.
//
// The servers are written as adapter records with metric 0, in file order; a new record starts
// wherever the zone of an IPv6 server changes, so that the record's IPv6 interface index carries
// the zone. A file that cannot be read, or one larger than kMaxFileSize, fails the query.
#include <net/if.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/error.h"
#include "platform/resolvers.h"

namespace cv::platform {
namespace {

// The resolver library's limit on servers taken from resolv.conf (MAXNS).
constexpr size_t kResolvConfMaxServers = 3;
constexpr size_t kMaxFileSize = size_t{1} << 20;
// The code reported for a failed query: ERROR_GEN_FAILURE, a failure with a description.
constexpr uint32_t kQueryFailed = 31;

Result<std::string> ReadSmallFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return {"",
            Error::New(fmt::format("open {}: {}", path, std::generic_category().message(errno)))};
  }
  std::string out;
  char chunk[4096];
  Error err;
  for (;;) {
    size_t n = std::fread(chunk, 1, sizeof chunk, f);
    out.append(chunk, n);
    if (out.size() > kMaxFileSize) {
      err = Error::New(fmt::format("read {}: larger than {} bytes", path, kMaxFileSize));
      break;
    }
    if (n < sizeof chunk) {
      if (std::ferror(f)) {
        err = Error::New(fmt::format("read {}: {}", path, std::generic_category().message(errno)));
      }
      break;
    }
  }
  std::fclose(f);
  if (err) return {"", err};
  return {std::move(out), Error()};
}

bool IsStub(const IpText& ip) {
  return ip.is_v4 && ip.bytes[0] == 127 && ip.bytes[1] == 0 && ip.bytes[2] == 0 &&
         (ip.bytes[3] == 53 || ip.bytes[3] == 54);
}

uint32_t SystemInterfaceIndex(std::string_view zone) {
  std::string name(zone);
  if (unsigned idx = if_nametoindex(name.c_str()); idx != 0) return idx;
  // A numeric zone is the index itself.
  uint64_t v = 0;
  for (char c : zone) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > std::numeric_limits<uint32_t>::max()) return 0;
  }
  return static_cast<uint32_t>(v);
}

class ResolvConfSystem final : public ResolverSystem {
 public:
  ResolvConfSystem(ResolvConfPaths paths, std::function<uint32_t(std::string_view)> index)
      : paths_(std::move(paths)), index_(std::move(index)) {
    if (!index_) index_ = SystemInterfaceIndex;
  }

  AdapterQueryStatus GetAdaptersAddresses(uint32_t family, uint32_t /*flags*/,
                                          std::span<std::byte> buffer) override {
    Result<std::string> text = ReadSmallFile(paths_.system);
    if (text.err) return {kQueryFailed, 0, text.err.Message()};
    std::vector<IpText> servers = ParseResolvConf(text.value, kResolvConfMaxServers);
    bool all_stub = !servers.empty();
    for (const IpText& s : servers) all_stub = all_stub && IsStub(s);
    if (all_stub) {
      Result<std::string> resolved = ReadSmallFile(paths_.resolved);
      if (!resolved.err) servers = ParseResolvConf(resolved.value, SIZE_MAX);
    }

    std::vector<AdapterFields> list(1);
    bool has_v6 = false;  // whether the last record's interface index is taken
    for (const IpText& s : servers) {
      if (s.is_v4) {
        if (family != kAdapterFamilyUnspecified && family != adapters::kFamilyInet) continue;
        std::array<uint8_t, 4> a{s.bytes[0], s.bytes[1], s.bytes[2], s.bytes[3]};
        list.back().dns_servers.push_back(SocketAddressFields::Inet4(a));
        continue;
      }
      if (family != kAdapterFamilyUnspecified && family != adapters::kFamilyInet6) continue;
      uint32_t idx = s.zone.empty() ? 0 : index_(s.zone);
      if (has_v6 && list.back().ipv6_if_index != idx) list.emplace_back();
      has_v6 = true;
      list.back().ipv6_if_index = idx;
      list.back().dns_servers.push_back(SocketAddressFields::Inet6(s.bytes, idx));
    }
    size_t need = WriteAdapterRecords(buffer, list);
    if (need > buffer.size()) {
      return {kAdapterQueryBufferOverflow, static_cast<uint32_t>(need), ""};
    }
    return {};
  }

  std::optional<std::string> LookupEnv(std::string_view name) override {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }

 private:
  ResolvConfPaths paths_;
  std::function<uint32_t(std::string_view)> index_;
};

}  // namespace

std::vector<IpText> ParseResolvConf(std::string_view text, size_t max_servers) {
  constexpr std::string_view kKeyword = "nameserver";
  std::vector<IpText> out;
  while (!text.empty() && out.size() < max_servers) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.size() <= kKeyword.size() || line.substr(0, kKeyword.size()) != kKeyword) continue;
    line.remove_prefix(kKeyword.size());
    if (line[0] != ' ' && line[0] != '\t') continue;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    std::string_view word = line.substr(0, line.find_first_of(" \t\r"));
    if (std::optional<IpText> ip = ParseIpText(word)) out.push_back(std::move(*ip));
  }
  return out;
}

std::unique_ptr<ResolverSystem> NewResolvConfSystem(
    ResolvConfPaths paths, std::function<uint32_t(std::string_view)> interface_index) {
  return std::make_unique<ResolvConfSystem>(std::move(paths), std::move(interface_index));
}

ResolverSystem& DefaultResolverSystem() {
  static ResolverSystem* system = NewResolvConfSystem(ResolvConfPaths{}).release();
  return *system;
}

}  // namespace cv::platform
