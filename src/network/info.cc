/*
 * Finds the default gateway's address, its MAC address and the connected SSID through a
 * platform::Net backend, and converts MAC text between forms. GatewayMacAddress chains the steps:
 * gateway IP, ARP lookup through the resolver, padding of one-digit groups, strict parsing into
 * bytes, then printing as lower-case colon pairs. Each stage wraps or passes on the error of the
 * one before, so the first failure ends the chain.
 */
#include "network/info.h"

#include <fmt/format.h>

#include "base/cvlog.h"
#include "base/regex.h"
#include "base/text.h"

namespace cv::netinfo {

namespace {

using text::HexValue;

// Compiled on first use, then shared.
const regex::Regex& WholeMacPattern() {
  static const regex::Regex re("^([0-9A-Fa-f]{1,2}[:-]){5}[0-9A-Fa-f]{1,2}$");
  return re;
}
const regex::Regex& MacGroupPattern() {
  static const regex::Regex re("([0-9A-Fa-f]{1,2})([:-])?");
  return re;
}

constexpr size_t kMacGroups = 6;

// The byte written as two hex digits at s[0..1], when the next character (if any) is `sep`.
bool HexPair(std::string_view s, char sep, uint8_t& out) {
  // Fails when fewer than two characters remain or the third one is not sep. At the end of the
  // text no separator is needed.
  if (s.size() < 2 || (s.size() > 2 && s[2] != sep)) return false;
  int hi = HexValue(s[0]), lo = HexValue(s[1]);
  if (hi < 0 || lo < 0) return false;
  out = static_cast<uint8_t>(hi << 4 | lo);
  return true;
}

bool ValidMacLength(size_t n) { return n == 6 || n == 8 || n == 20; }

}  // namespace

Result<ipaddr::IP> GatewayIP(platform::Net& net) {
  Result<std::string> column = net.DefaultGateway();
  if (column.err) return {{}, column.err};
  std::optional<ipaddr::IP> ip = ipaddr::ParseIP(column.value);
  if (!ip) return {{}, Error::New("failed to get gateway IP", ErrorKind::kNotFound)};
  return {std::move(*ip), Error()};
}

Result<std::string> gatewayMacAddress(platform::Net& net, macresolver::Resolver& resolver) {
  Result<ipaddr::IP> gw = GatewayIP(net);
  if (gw.err) return {"", gw.err};
  Result<std::string> mac = resolver.ResolveMacAddress(gw.value);
  if (mac.err) return {"", Error::Wrap("failed to resolve mac address", mac.err)};
  return mac;
}

Result<std::string> GatewayMacAddress(platform::Net& net, macresolver::Resolver& resolver) {
  Result<std::string> raw = gatewayMacAddress(net, resolver);
  if (raw.err) return raw;
  // Padding first lets ARP text such as 0:1b:c:d4:e:f through ParseMAC, which needs two digits per
  // group.
  std::string text = reformatMacAddress(raw.value);
  Result<std::vector<uint8_t>> mac = ParseMAC(text);
  if (mac.err) return {"", Error::Wrap("failed to parse mac address", mac.err)};
  // Parsing and printing again fixes case and delimiter: 00-1A-2B-3C-4D-5E becomes
  // 00:1a:2b:3c:4d:5e.
  return {MACString(mac.value), Error()};
}

std::string reformatMacAddress(std::string_view mac) {
  if (!WholeMacPattern().FullMatch(mac)) {
    cvlog::Support("Re-formatting skipped for {} MAC address", mac);
    return std::string(mac);
  }
  std::vector<regex::Match> groups = MacGroupPattern().FindAll(mac);
  if (groups.size() < kMacGroups) {
    cvlog::Error("Unexpected MAC address pattern when re-formatting  {}", mac);
    return std::string(mac);
  }
  std::string out;
  for (const regex::Match& g : groups) {
    if (g[1].text.size() == 1) out += '0';
    out += g[1].text;
    if (g[2].matched) out += g[2].text;
  }
  return out;
}

Result<std::vector<uint8_t>> ParseMAC(std::string_view s) {
  auto invalid = [&] {
    return Result<std::vector<uint8_t>>{
        {}, Error::New(fmt::format("address {}: invalid MAC address", s))};
  };
  std::vector<uint8_t> out;
  // The dotted 0000.0000.0000 is the shortest accepted text; this check also makes s[2] and s[4]
  // safe to read.
  if (s.size() < 14) return invalid();
  if (s[2] == ':' || s[2] == '-') {
    // Each byte takes two digits and a separator, except the last: 17 characters give (17+1)/3 = 6
    // bytes.
    if ((s.size() + 1) % 3 != 0) return invalid();
    size_t n = (s.size() + 1) / 3;
    if (!ValidMacLength(n)) return invalid();
    out.resize(n);
    for (size_t i = 0, x = 0; i < n; ++i, x += 3) {
      // The separator is the one at s[2], so every later delimiter must match it and mixed text
      // fails.
      if (!HexPair(s.substr(x), s[2], out[i])) return invalid();
    }
  } else if (s[4] == '.') {
    if ((s.size() + 1) % 5 != 0) return invalid();
    // Each four-digit group with its dot holds two bytes: 14 characters give 2*(14+1)/5 = 6 bytes.
    size_t n = 2 * (s.size() + 1) / 5;
    if (!ValidMacLength(n)) return invalid();
    out.resize(n);
    for (size_t i = 0, x = 0; i < n; i += 2, x += 5) {
      // The first pair is cut to two characters, so no separator is checked for it. The second
      // must be followed by a dot or the end of the text.
      if (!HexPair(s.substr(x, 2), 0, out[i]) || !HexPair(s.substr(x + 2), '.', out[i + 1])) {
        return invalid();
      }
    }
  } else {
    return invalid();
  }
  return {std::move(out), Error()};
}

std::string MACString(const std::vector<uint8_t>& mac) {
  std::string out;
  for (size_t i = 0; i < mac.size(); ++i) {
    if (i) out += ':';
    out += fmt::format("{:02x}", mac[i]);
  }
  return out;
}

Result<std::string> GetSSID(platform::Net& net) { return net.ConnectedSSID(); }

}  // namespace cv::netinfo
