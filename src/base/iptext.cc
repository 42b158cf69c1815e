/*
 * Parses and formats IP address text and checks host names. ParseIpText treats text without a
 * colon as IPv4; otherwise it splits off a "%zone" suffix and parses IPv6, which may end in a
 * dotted IPv4 tail. When formatting, the longest run of zero groups is compressed, and IPv4-mapped
 * addresses are written in dotted form.
 */
#include "base/iptext.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace cv::iptext {

namespace {

std::optional<std::array<uint8_t, 4>> ParseIPv4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
    size_t start = i;
    unsigned v = 0;
    // At most three digits are read per part, so "1234.0.0.0" stops after 123 and then fails
    // because '4' is not a dot.
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) {
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
      ++i;
    }
    size_t digits = i - start;
    // A leading zero is rejected in a multi-digit part: "0" is accepted, but "01" and "010" are
    // not.
    if (digits == 0 || v > 255 || (digits > 1 && s[start] == '0')) return std::nullopt;
    out[part] = static_cast<uint8_t>(v);
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

std::optional<std::array<uint8_t, 16>> ParseIPv6(std::string_view s) {
  uint16_t groups[8] = {};
  int n = 0;
  int ellipsis = -1;
  size_t i = 0;
  // A leading "::" marks the ellipsis at group 0; a lone leading colon is an error.
  if (s.substr(0, 2) == "::") {
    ellipsis = 0;
    i = 2;
  } else if (!s.empty() && s[0] == ':') {
    return std::nullopt;
  }
  while (i < s.size()) {
    size_t start = i;
    unsigned v = 0;
    // Up to five hex digits are read so that an over-long group is rejected by the length check
    // below instead of being split.
    while (i < s.size() && text::HexValue(s[i]) >= 0 && i - start < 5) {
      v = (v << 4) | static_cast<unsigned>(text::HexValue(s[i]));
      ++i;
    }
    if (i < s.size() && s[i] == '.') {
      // An IPv4 tail takes the last two groups and ends the text.
      if (n > 6) return std::nullopt;
      // The run just read is parsed again from its start as decimal IPv4, which must reach the end
      // of the text.
      std::optional<std::array<uint8_t, 4>> v4 = ParseIPv4(s.substr(start));
      if (!v4) return std::nullopt;
      groups[n++] = static_cast<uint16_t>(((*v4)[0] << 8) | (*v4)[1]);
      groups[n++] = static_cast<uint16_t>(((*v4)[2] << 8) | (*v4)[3]);
      i = s.size();
      break;
    }
    size_t digits = i - start;
    if (digits == 0 || digits > 4 || n >= 8) return std::nullopt;
    groups[n++] = static_cast<uint16_t>(v);
    if (i == s.size()) break;
    if (s[i] != ':') return std::nullopt;
    ++i;
    if (i < s.size() && s[i] == ':') {
      // A second "::" is rejected.
      if (ellipsis >= 0) return std::nullopt;
      ellipsis = n;
      ++i;
    } else if (i == s.size()) {
      return std::nullopt;  // a trailing single colon
    }
  }
  // Without an ellipsis there must be exactly 8 groups; with one there can be at most 7, so it
  // stands for at least one zero group.
  if (ellipsis < 0 ? n != 8 : n > 7) return std::nullopt;
  std::array<uint8_t, 16> out{};
  int zeros = 8 - n;
  int g = 0;
  for (int k = 0; k < n; ++k) {
    // For "fe80::1" the groups are [fe80, 1], ellipsis is 1 and zeros is 6, so g jumps from 1 to 7
    // and the 1 lands in the last group.
    if (k == ellipsis) g += zeros;
    out[2 * g] = static_cast<uint8_t>(groups[k] >> 8);
    out[2 * g + 1] = static_cast<uint8_t>(groups[k] & 0xff);
    ++g;
  }
  return out;
}

}  // namespace

std::optional<IpText> ParseIpText(std::string_view text) {
  IpText ip;
  if (text.find(':') == std::string_view::npos) {
    std::optional<std::array<uint8_t, 4>> v4 = ParseIPv4(text);
    if (!v4) return std::nullopt;
    ip.is_v4 = true;
    // An IPv4 address fills only the first four bytes and is marked with is_v4.
    std::memcpy(ip.bytes.data(), v4->data(), 4);
    return ip;
  }
  std::string_view addr = text;
  size_t pct = text.find('%');
  if (pct != std::string_view::npos) {
    // "fe80::1%" fails; any non-empty zone text is kept as it is, without checks.
    if (pct + 1 == text.size()) return std::nullopt;  // an empty zone
    ip.zone = std::string(text.substr(pct + 1));
    addr = text.substr(0, pct);
  }
  std::optional<std::array<uint8_t, 16>> v6 = ParseIPv6(addr);
  if (!v6) return std::nullopt;
  ip.bytes = *v6;
  return ip;
}

std::string FormatIPv4(std::span<const uint8_t, 4> a) {
  return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]);
}

bool IsIPv4Mapped(std::span<const uint8_t, 16> a) {
  // IPv4-mapped means ten zero bytes, then ff ff, then the four IPv4 bytes.
  for (int i = 0; i < 10; ++i) {
    if (a[i] != 0) return false;
  }
  return a[10] == 0xff && a[11] == 0xff;
}

bool IsLinkLocalUnicast(std::span<const uint8_t, 16> a) {
  // Matches fe80::/10: the first byte is fe and the top two bits of the second byte are 10.
  return a[0] == 0xfe && (a[1] & 0xc0) == 0x80;
}

std::string FormatIPv6(std::span<const uint8_t, 16> a) {
  if (IsIPv4Mapped(a)) return "::ffff:" + FormatIPv4(a.subspan<12, 4>());
  uint16_t g[8];
  for (int i = 0; i < 8; ++i) g[i] = static_cast<uint16_t>((a[2 * i] << 8) | a[2 * i + 1]);
  int best = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    // Strict comparison, so among equally long zero runs the first one wins.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  // A single zero group is written as "0", not compressed to "::".
  if (best_len < 2) best = -1;
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // The run is skipped; the next group adds no ':' because out already ends with one. So
      // 2001:db8:0:0:0:0:0:1 becomes "2001:db8::1", and a leading run gives "::1".
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += fmt::format("{:x}", g[i]);
  }
  return out;
}

std::string FormatIpText(const IpText& ip) {
  std::span<const uint8_t, 16> b(ip.bytes);
  if (ip.is_v4) return FormatIPv4(b.subspan<0, 4>());
  // Unlike FormatIPv6, which adds the "::ffff:" prefix, a mapped address is written here as plain
  // dotted IPv4 with no zone.
  if (IsIPv4Mapped(b)) return FormatIPv4(b.subspan<12, 4>());
  std::string out = FormatIPv6(b);
  if (!ip.zone.empty()) out += "%" + ip.zone;
  return out;
}

bool IsHostName(std::string_view name, bool underscores) {
  // One trailing dot is allowed and removed before the 253-character limit is checked.
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  const std::vector<std::string_view> labels = text::Split(name, '.');
  for (std::string_view label : labels) {
    // Each label must have 1 to 63 characters and must not start or end with a hyphen.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || (underscores && c == '_');
      if (!ok) return false;
    }
  }
  const std::string_view last = labels.back();
  return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace cv::iptext
