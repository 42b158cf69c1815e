// The `network info` result: local addresses, default gateway, its MAC address and the Wi-Fi
// SSID, with the text and JSON forms of the command's output.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "network/macresolver.h"
#include "platform/net.h"

namespace cv::netinfo {

struct BasicNetworkInfoResult {
  std::optional<std::vector<std::string>> IPAddresses;  // absent when discovery failed
  std::string DefaultGatewayIP;
  std::string DefaultGatewayMacAddr;
  std::string WiFiSSID;
  std::vector<std::string> Warnings;  // always a list, so the JSON form is [] and never null

  static constexpr std::string_view kTypeName = "checks.BasicNetworkInfoResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("IPAddresses", "ipAddresses", IPAddresses);
    v.Field("DefaultGatewayIP", "defaultGatewayIP", DefaultGatewayIP);
    v.Field("DefaultGatewayMacAddr", "DefaultGatewayMacAddr", DefaultGatewayMacAddr);
    v.Field("WiFiSSID", "wifiSSID", WiFiSSID);
    v.Field("Warnings", "warnings", Warnings);
  }

  // "--- Basic Network Checks ---", a blank line, then one line per fact; the SSID line only
  // when there is an SSID and the warnings section only when there are warnings.
  std::string String() const;
  // Indented JSON without a trailing line break.
  Result<std::string> MarshalJSON() const;
};

// Collects the facts one after another on the calling thread. Never fails: each failed step is
// logged at DEV level and leaves its field empty. The context is not consulted.
BasicNetworkInfoResult CheckNetworkInfo(const Context& ctx);
BasicNetworkInfoResult CheckNetworkInfo(const Context& ctx, platform::Net& net,
                                        macresolver::Resolver& resolver);

// Collects and prints the result followed by a line break: the JSON form when `format` is
// "json", the text form for any other format. The caller passes the run configuration's format
// ("text" when there is no run configuration). Fails only when the JSON form cannot be made:
// "failed to marshal result to json: %w".
Error PrintNetworkInfo(const Context& ctx, std::ostream& out, std::string_view format);
Error PrintNetworkInfo(const Context& ctx, std::ostream& out, std::string_view format,
                       platform::Net& net, macresolver::Resolver& resolver);

}  // namespace cv::netinfo
