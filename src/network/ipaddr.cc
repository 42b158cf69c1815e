/*
 * Converts between address text and byte vectors and picks the computer's usable local IPv4
 * addresses. Interface entries that carry a mask are filtered by isGoodIP, turned into text by
 * IPString and sorted. To4 lets both of those treat an IPv4-mapped 16-byte address like its 4-byte
 * form.
 */
#include "network/ipaddr.h"

#include "base/iptext.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace cv::ipaddr {

namespace {

// The first 12 bytes of every IPv4-mapped address.
constexpr std::array<uint8_t, 12> kV4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::optional<IP> ParseIP(std::string_view text) {
  std::optional<iptext::IpText> t = iptext::ParseIpText(text);
  // Text with a zone suffix is refused instead of having the zone dropped.
  if (!t || !t->zone.empty()) return std::nullopt;
  // Only the first four parsed bytes are kept for IPv4, giving a 4-byte IP.
  if (t->is_v4) return IP(t->bytes.begin(), t->bytes.begin() + 4);
  return IP(t->bytes.begin(), t->bytes.end());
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
  if (auto v4 = To4(ip)) return iptext::FormatIPv4(*v4);
  // Other lengths are shown as raw hex: the 3 bytes 0a 00 01 give "?0a0001".
  if (ip.size() != 16) {
    std::string out = "?";
    for (uint8_t b : ip) out += fmt::format("{:02x}", b);
    return out;
  }
  std::array<uint8_t, 16> a{};
  std::copy(ip.begin(), ip.end(), a.begin());
  return iptext::FormatIPv6(a);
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
    // One interface whose addresses cannot be read fails the whole listing; entries gathered
    // before it are not returned.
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
  // An empty result is an error, so success never comes with an empty list.
  if (out.empty()) return {{}, Error::New("did not detect any network addresses")};
  std::sort(out.begin(), out.end());
  return {std::move(out), Error()};
}

}  // namespace cv::ipaddr
