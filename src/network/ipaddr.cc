#include "network/ipaddr.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace cv::ipaddr {

namespace {

constexpr std::array<uint8_t, 12> kV4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::optional<std::array<uint8_t, 4>> ParseIPv4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  size_t pos = 0;
  for (size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= s.size() || s[pos] != '.') return std::nullopt;
      ++pos;
    }
    size_t start = pos;
    unsigned v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 3) {
      v = v * 10 + static_cast<unsigned>(s[pos] - '0');
      ++pos;
    }
    size_t digits = pos - start;
    if (digits == 0 || v > 255 || (digits > 1 && s[start] == '0')) return std::nullopt;
    out[part] = static_cast<uint8_t>(v);
  }
  if (pos != s.size()) return std::nullopt;
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<IP> ParseIPv6(std::string_view s) {
  IP out(16, 0);
  int ellipsis = -1;  // byte index where "::" stands
  size_t i = 0;       // bytes written
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) return out;
  }
  while (i < 16) {
    size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && n < 4 && HexDigit(s[n]) >= 0) {
      v = v * 16 + static_cast<unsigned>(HexDigit(s[n]));
      ++n;
    }
    if (n == 0) return std::nullopt;
    // A trailing dotted IPv4 part takes the last four bytes.
    if (n < s.size() && s[n] == '.') {
      if (ellipsis < 0 && i != 12) return std::nullopt;
      if (i + 4 > 16) return std::nullopt;
      std::optional<std::array<uint8_t, 4>> v4 = ParseIPv4(s);
      if (!v4) return std::nullopt;
      std::copy(v4->begin(), v4->end(), out.begin() + static_cast<long>(i));
      i += 4;
      s = {};
      break;
    }
    if (n < s.size() && HexDigit(s[n]) >= 0) return std::nullopt;  // more than four digits
    out[i] = static_cast<uint8_t>(v >> 8);
    out[i + 1] = static_cast<uint8_t>(v);
    i += 2;
    s.remove_prefix(n);
    if (s.empty()) break;
    if (s[0] != ':' || s.size() == 1) return std::nullopt;
    s.remove_prefix(1);
    if (s[0] == ':') {
      if (ellipsis >= 0) return std::nullopt;  // a second "::"
      ellipsis = static_cast<int>(i);
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }
  if (!s.empty()) return std::nullopt;
  if (i < 16) {
    if (ellipsis < 0) return std::nullopt;
    size_t gap = 16 - i;
    for (size_t j = i; j-- > static_cast<size_t>(ellipsis);) out[j + gap] = out[j];
    std::fill(out.begin() + ellipsis, out.begin() + ellipsis + static_cast<long>(gap), 0);
  } else if (ellipsis >= 0) {
    return std::nullopt;  // "::" must stand for at least one group
  }
  return out;
}

}  // namespace

std::optional<IP> ParseIP(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return ParseIPv6(text);
  std::optional<std::array<uint8_t, 4>> v4 = ParseIPv4(text);
  if (!v4) return std::nullopt;
  return IP(v4->begin(), v4->end());
}

std::optional<std::array<uint8_t, 4>> To4(const IP& ip) {
  if (ip.size() == 4) return std::array<uint8_t, 4>{ip[0], ip[1], ip[2], ip[3]};
  if (ip.size() == 16 && std::equal(kV4MappedPrefix.begin(), kV4MappedPrefix.end(), ip.begin())) {
    return std::array<uint8_t, 4>{ip[12], ip[13], ip[14], ip[15]};
  }
  return std::nullopt;
}

std::string IPString(const IP& ip) {
  if (ip.empty()) return "<nil>";
  if (auto v4 = To4(ip)) return fmt::format("{}.{}.{}.{}", (*v4)[0], (*v4)[1], (*v4)[2], (*v4)[3]);
  if (ip.size() != 16) {
    std::string out = "?";
    for (uint8_t b : ip) out += fmt::format("{:02x}", b);
    return out;
  }
  // The longest run of two or more zero groups (the first of equals) becomes "::".
  int best = -1, best_len = 0;
  for (int g = 0; g < 8;) {
    int run = 0;
    while (g + run < 8 && ip[2 * (g + run)] == 0 && ip[2 * (g + run) + 1] == 0) ++run;
    if (run >= 2 && run > best_len) {
      best = g;
      best_len = run;
    }
    g += run > 0 ? run : 1;
  }
  std::string out;
  for (int g = 0; g < 8; ++g) {
    if (g == best) {
      out += "::";
      g += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += fmt::format("{:x}", (ip[2 * g] << 8) | ip[2 * g + 1]);
  }
  return out;
}

bool isGoodIP(const IP& ip) {
  if (ip.empty()) return false;
  std::optional<std::array<uint8_t, 4>> v4 = To4(ip);
  if (!v4) return false;  // also drops ::1 and every other IPv6 address
  if ((*v4)[0] == 127) return false;
  bool link_local = ((*v4)[0] & kLinkLocalMask[0]) == kLinkLocalNet[0] &&
                    ((*v4)[1] & kLinkLocalMask[1]) == kLinkLocalNet[1];
  return !link_local;
}

Result<std::vector<IPNet>> GetExternalInterfaceIPNet(platform::Net& net) {
  Result<std::vector<platform::NetInterface>> ifaces = net.Interfaces();
  if (ifaces.err) return {{}, ifaces.err};
  std::vector<IPNet> out;
  for (const platform::NetInterface& iface : ifaces.value) {
    if (!iface.up || iface.loopback) continue;
    Result<std::vector<platform::InterfaceAddress>> addrs = net.InterfaceAddresses(iface);
    if (addrs.err) return {{}, addrs.err};
    for (platform::InterfaceAddress& a : addrs.value) {
      if (a.mask.empty()) continue;  // only address-with-mask entries count
      if (!isGoodIP(a.ip)) continue;
      out.push_back(IPNet{std::move(a.ip), std::move(a.mask)});
    }
  }
  return {std::move(out), Error()};
}

std::vector<std::string> getStringList(const std::vector<IPNet>& nets) {
  std::vector<std::string> out;
  out.reserve(nets.size());
  for (const IPNet& n : nets) out.push_back(IPString(n.ip));
  return out;
}

Result<std::vector<std::string>> GetIpAddresses(platform::Net& net) {
  Result<std::vector<IPNet>> nets = GetExternalInterfaceIPNet(net);
  if (nets.err) return {{}, Error::Wrap("failed to get network addresses", nets.err)};
  std::vector<std::string> out = getStringList(nets.value);
  if (out.empty()) return {{}, Error::New("did not detect any network addresses")};
  std::sort(out.begin(), out.end());
  return {std::move(out), Error()};
}

}  // namespace cv::ipaddr
