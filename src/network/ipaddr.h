// The computer's usable local IPv4 addresses, and the IP address value used by the network
// checks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/net.h"

namespace cv::ipaddr {

// An IP address: 4 bytes (IPv4) or 16 bytes (IPv6, IPv4 also in its mapped form ::ffff:a.b.c.d).
// Empty means no address.
using IP = std::vector<uint8_t>;

// An address with its network mask (of the same length).
struct IPNet {
  IP ip;
  IP mask;
};

// The link-local network 169.254.0.0/16.
inline constexpr std::array<uint8_t, 4> kLinkLocalNet = {169, 254, 0, 0};
inline constexpr std::array<uint8_t, 4> kLinkLocalMask = {255, 255, 0, 0};

// Parses dotted-decimal IPv4 (4 bytes; no leading zeros) or IPv6 text (16 bytes; "::"
// shortening and a trailing dotted IPv4 part allowed, no zone). Nothing for any other text.
[[nodiscard]] std::optional<IP> ParseIP(std::string_view text);
// Dotted decimal for an address with an IPv4 form, RFC 5952 text for other IPv6 addresses,
// "<nil>" for none, "?" and the hex bytes for any other length.
std::string IPString(const IP& ip);
// The 4-byte IPv4 form: 4 bytes as they are, or the last 4 of an IPv4-mapped 16-byte address.
std::optional<std::array<uint8_t, 4>> To4(const IP& ip);

// Whether an address is usable: not empty, not loopback (127.0.0.0/8, ::1), not inside
// 169.254.0.0/16, and with an IPv4 form.
bool isGoodIP(const IP& ip);

// The usable addresses of the interfaces that are up and not loopback, in interface order.
// Listing errors are returned unchanged.
Result<std::vector<IPNet>> GetExternalInterfaceIPNet(platform::Net& net = platform::DefaultNet());

// The addresses of the entries as text, in the same order.
std::vector<std::string> getStringList(const std::vector<IPNet>& nets);

// The usable addresses as dotted-decimal text sorted byte-wise (10.1.1.1 before 9.1.1.1),
// duplicates kept. Errors: "failed to get network addresses: %v", "did not detect any network
// addresses".
Result<std::vector<std::string>> GetIpAddresses(platform::Net& net = platform::DefaultNet());

}  // namespace cv::ipaddr
