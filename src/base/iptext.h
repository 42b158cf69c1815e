// IP addresses as text: parsing with an optional zone, canonical formatting.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cv::iptext {

// An IP address parsed from text.
struct IpText {
  bool is_v4 = false;
  std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4
  std::string zone;                 // IPv6 only; empty when there is none
};

// Dotted decimal IPv4 (four parts 0 to 255, no leading zeros) or IPv6 in any RFC 4291 text form,
// with an optional embedded IPv4 tail and an optional non-empty zone after "%".
[[nodiscard]] std::optional<IpText> ParseIpText(std::string_view text);

// "a.b.c.d".
std::string FormatIPv4(std::span<const uint8_t, 4> a);
// The RFC 5952 form: lower-case, the longest run of two or more zero groups (the first of equal
// runs) written as "::", IPv4-mapped addresses as "::ffff:a.b.c.d".
std::string FormatIPv6(std::span<const uint8_t, 16> a);
// Canonical text: IPv4-mapped IPv6 becomes plain IPv4 (dropping any zone), IPv6 keeps "%zone".
std::string FormatIpText(const IpText& ip);

// An RFC 1123 host name: dot-separated labels of 1 to 63 letters, digits and hyphens (and
// underscores, when allowed), neither starting nor ending with a hyphen, 253 characters at most,
// one trailing dot allowed. A name whose last label is all digits is not one (RFC 3696:
// "192.168.1.300" is a mistyped address, and resolvers read "10.1" as an address).
bool IsHostName(std::string_view name, bool underscores = false);

bool IsIPv4Mapped(std::span<const uint8_t, 16> a);
// fe80::/10.
bool IsLinkLocalUnicast(std::span<const uint8_t, 16> a);

}  // namespace cv::iptext
