/*
 * Reports, as one finding, whether the default gateway's MAC address begins with one of the OUIs
 * in kFortinetOUIs. FortinetProber gets the address from its MacSource, normalizeMAC strips the
 * separators and upper-cases it, and isFortinetOUI compares the first six characters against the
 * list.
 */
#include "network/fortinet.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "network/info.h"

namespace cv::fortinet {

namespace {
constexpr std::string_view kFindingName = "fortinet_oui";
}  // namespace

bool isFortinetOUI(std::string_view oui) {
  return std::find(kFortinetOUIs.begin(), kFortinetOUIs.end(), oui) != kFortinetOUIs.end();
}

// Only ASCII a–z are upper-cased. Characters other than the three separators are kept, so they
// count toward the 12-character check in Status.
std::string normalizeMAC(std::string_view mac) {
  std::string out;
  out.reserve(mac.size());
  for (char c : mac) {
    if (c == ':' || c == '-' || c == '.') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(c);
  }
  return out;
}

FortinetProber::FortinetProber(MacSource gateway_mac) : gateway_mac_(std::move(gateway_mac)) {
  // A null source falls back to netinfo::GatewayMacAddress.
  if (!gateway_mac_) gateway_mac_ = [] { return netinfo::GatewayMacAddress(); };
}

// A source error, or an address that is not 12 characters long after normalising, gives kUnknown
// with the reason in raw. An empty address or a prefix that is not listed gives kNone, and a
// listed prefix gives kActive. For example, "00:09:0f:aa:bb:cc" normalises to "00090FAABBCC",
// whose prefix "00090F" is listed.
Result<gateway::Findings> FortinetProber::Status(const Context&) {
  auto finding = [](std::string raw, std::string_view status) {
    return Result<gateway::Findings>{
        {{std::string(kFindingName), std::move(raw), std::string(status), ""}}, Error()};
  };
  Result<std::string> mac = gateway_mac_();
  if (mac.err)
    return finding(fmt::format("gateway mac err: {}", mac.err.Message()), gateway::kUnknown);
  if (mac.value.empty()) return finding(std::string(gateway::kNone), gateway::kNone);
  std::string norm = normalizeMAC(mac.value);
  if (norm.size() != 12)
    return finding(fmt::format("invalid mac: {}", mac.value), gateway::kUnknown);
  std::string oui = norm.substr(0, 6);
  if (isFortinetOUI(oui)) {
    return finding(fmt::format("DETECTED OUI={} via gateway", oui), gateway::kActive);
  }
  return finding(std::string(gateway::kNone), gateway::kNone);
}

}  // namespace cv::fortinet
