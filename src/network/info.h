// The default gateway, its MAC address and the Wi-Fi SSID, which the `network info` result
// (netinfo.h) is made of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "network/ipaddr.h"
#include "network/macresolver.h"
#include "platform/net.h"

namespace cv::netinfo {

// The default gateway of the IPv4 routing table. The table's error is passed on unchanged; a
// gateway column that is not an address (such as "On-link") gives "failed to get gateway IP".
Result<ipaddr::IP> GatewayIP(platform::Net& net = platform::DefaultNet());

// The gateway's MAC address as the ARP lookup gives it. The gateway's error is passed on
// unchanged; a failed lookup is "failed to resolve mac address: %v".
Result<std::string> gatewayMacAddress(
    platform::Net& net = platform::DefaultNet(),
    macresolver::Resolver& resolver = macresolver::DefaultResolver());

// The gateway's MAC address as lower-case two-digit hex pairs joined by ":"
// (00:1a:2b:3c:4d:5e). A text that is not a MAC address after re-formatting gives
// "failed to parse mac address: %v".
Result<std::string> GatewayMacAddress(
    platform::Net& net = platform::DefaultNet(),
    macresolver::Resolver& resolver = macresolver::DefaultResolver());

// Pads the single-digit hex groups of a six-group MAC text with a "0" (0:1b:c:d4:e:f becomes
// 00:1b:0c:d4:0e:0f), keeping delimiters and letter case. Any other text is logged and
// returned unchanged.
std::string reformatMacAddress(std::string_view mac);

// Parses hex pairs separated by ":" or "-", or groups of four hex digits separated by ".", for
// 6, 8 or 20 bytes. Failure: "address <text>: invalid MAC address".
[[nodiscard]] Result<std::vector<uint8_t>> ParseMAC(std::string_view text);
// Lower-case two-digit hex pairs joined by ":".
std::string MACString(const std::vector<uint8_t>& mac);

// The SSID of the connected Wi-Fi network.
Result<std::string> GetSSID(platform::Net& net = platform::DefaultNet());

}  // namespace cv::netinfo
