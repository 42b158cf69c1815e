// Fortinet gateway detection: whether the default gateway's MAC address carries one of the
// organisationally unique identifiers of Fortinet devices.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "network/gateway.h"

namespace cv::fortinet {

// The first three bytes of Fortinet devices' MAC addresses, as six upper-case hex digits.
inline constexpr std::array<std::string_view, 24> kFortinetOUIs = {
    "00090F", "000CE6", "0401A1", "04D590", "085B0E", "1CD11A", "38C0EA", "483A02",
    "68CCAE", "704CA5", "7478A6", "7818EC", "80802C", "84398F", "906CAC", "94F392",
    "94FF3C", "AC712E", "B4B2E9", "D476A0", "D4B4C0", "E023FF", "E81CBA", "E8EDD6",
};

bool isFortinetOUI(std::string_view oui);

// The address without ":", "-" and ".", in upper case.
std::string normalizeMAC(std::string_view mac);

class FortinetProber final : public gateway::WebGatewayStatusProber {
 public:
  using MacSource = std::function<Result<std::string>()>;
  // By default the gateway's address comes from netinfo::GatewayMacAddress.
  explicit FortinetProber(MacSource gateway_mac = nullptr);

  std::string Name() const override { return "Fortinet"; }
  // Exactly one "fortinet_oui" finding; never fails.
  Result<gateway::Findings> Status(const Context& ctx) override;

 private:
  MacSource gateway_mac_;
};

}  // namespace cv::fortinet
