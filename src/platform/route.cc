/*
 * Reads the default gateway from a `route print` printout or the kernel's /proc/net/route table,
 * and the complete neighbour entries from /proc/net/arp. Each parser walks the text with
 * ForEachLine, whose callback returns false to stop at the first match. Each line is split with
 * Fields, and numeric columns are read with ParseHex32. Both gateway parsers share the NoGateway
 * error. GatewayFromRouteCommand only runs the program under its own time limit and hands the
 * output to ParseRoutePrintGateway.
 */
#include "platform/route.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/context.h"
#include "base/text.h"

namespace cv::platform {

namespace {

using text::IsSpace;

// The line's fields, split at runs of white space.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    // The i > start test keeps a blank or all-space line, or trailing spaces, from adding an empty
    // field.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Calls fn with each line of text split at "\n" (the part after the last "\n" too).
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  size_t start = 0;
  while (true) {
    // Text without "\n" gives one line. Text ending in "\n" gives a final empty line, and empty
    // text calls fn once with "".
    size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // A false return from fn stops the walk before the next line is looked for.
    if (!fn(line)) return;
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A hexadecimal number of 1 to 8 digits.
std::optional<uint32_t> ParseHex32(std::string_view s) {
  // The prefix is stripped only when a digit could follow. "0x" alone stays and then fails at 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  // More than 8 digits would overflow 32 bits, so they are rejected rather than wrapped.
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // Each digit shifts in four bits: "1F" gives 0x1, then 0x1F = 31.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

Error NoGateway() { return Error::New("failed to get gateway IP", ErrorKind::kNotFound); }

// Route flags of the kernel's table.
constexpr uint32_t kRouteFlagGateway = 0x0002;
// Neighbour flags: the entry is complete.
constexpr uint32_t kArpFlagComplete = 0x02;

}  // namespace

Result<std::string> ParseRoutePrintGateway(std::string_view printout) {
  int separators = 0;
  std::optional<std::string> gateway;
  ForEachLine(printout, [&](std::string_view line) {
    // Any line whose first 14 characters are "=" counts as a separator, whatever follows them.
    if (line.size() >= kRouteSeparatorWidth &&
        line.substr(0, kRouteSeparatorWidth) == std::string_view("==============")) {
      ++separators;
      return true;
    }
    if (separators < kIPv4TableSeparator) return true;
    std::vector<std::string_view> f = Fields(line);
    if (f.size() < 5) return true;
    if (!EqualFoldAscii(f[0], "0.0.0.0")) return true;
    // Columns are destination, netmask, gateway, interface and metric, so the gateway is the third
    // field.
    gateway = std::string(f[2]);
    return false;  // the first default row decides
  });
  if (!gateway) return {"", NoGateway()};
  return {std::move(*gateway), Error()};
}

Result<std::string> GatewayFromRouteCommand(ProcessRunner& runner) {
  // A fresh context: the caller's deadline does not shorten or lengthen this run.
  auto [ctx, cancel] = WithTimeout(Background(), kRouteCommandTimeout);
  ProcessOptions opts;
  opts.program = "route";
  opts.args = {"print", "0.0.0.0"};
  opts.merge_stderr = true;
  Result<ProcessOutput> run = runner.Run(ctx, opts);
  // The timer is released as soon as the run returns, whether it succeeded or not.
  cancel();
  if (run.err) return {"", Error::Wrap("failed to call route command", run.err)};
  return ParseRoutePrintGateway(run.value.out);
}

Result<std::string> ParseProcNetRouteGateway(std::string_view table) {
  std::optional<std::string> gateway;
  // The kernel's first line is the column header.
  bool header = true;
  ForEachLine(table, [&](std::string_view line) {
    if (header) {
      header = false;
      return true;
    }
    std::vector<std::string_view> f = Fields(line);
    if (f.size() < 4) return true;
    std::optional<uint32_t> dest = ParseHex32(f[1]);
    std::optional<uint32_t> gw = ParseHex32(f[2]);
    std::optional<uint32_t> flags = ParseHex32(f[3]);
    // Destination, gateway and flags are columns 2 to 4, after the interface name. A row is
    // skipped unless its destination is zero and it has the gateway flag.
    if (!dest || !gw || !flags || *dest != 0 || !(*flags & kRouteFlagGateway)) return true;
    // The number's bytes in memory are the address in network order.
    std::array<uint8_t, 4> b{};
    std::memcpy(b.data(), &*gw, b.size());
    gateway = fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
    return false;
  });
  if (!gateway) return {"", NoGateway()};
  return {std::move(*gateway), Error()};
}

ArpTable ParseProcNetArp(std::string_view table) {
  ArpTable out;
  bool header = true;
  ForEachLine(table, [&](std::string_view line) {
    if (header) {
      header = false;
      return true;
    }
    // IP address, HW type, Flags, HW address, Mask, Device.
    std::vector<std::string_view> f = Fields(line);
    if (f.size() < 4) return true;
    std::optional<uint32_t> flags = ParseHex32(f[2]);
    // Entries without the complete flag are dropped: flags 0x0 is skipped, 0x2 is kept.
    if (!flags || !(*flags & kArpFlagComplete)) return true;
    // The key is the IP address column and the value is the hardware address column.
    out.emplace(std::string(f[0]), std::string(f[3]));
    return true;
  });
  return out;
}

}  // namespace cv::platform
