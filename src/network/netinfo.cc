/*
 * Gathers the facts for `network info` into one result and prints it as text or JSON. Each fact
 * comes from its own call, and a failure is only logged, so whatever succeeded is still returned.
 * The gateway is looked up twice, once here for its IP and once inside GatewayMacAddress, so the
 * two fields come from separate reads of the routing table.
 */
#include "network/netinfo.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/cvlog.h"
#include "network/info.h"
#include "network/ipaddr.h"

namespace cv::netinfo {

BasicNetworkInfoResult CheckNetworkInfo(const Context& ctx, platform::Net& net,
                                        macresolver::Resolver& resolver) {
  (void)ctx;  // every step is quick or has its own time limit
  BasicNetworkInfoResult r;
  // No step below adds a warning, so this list stays empty.
  r.Warnings = {};

  Result<std::vector<std::string>> addrs = ipaddr::GetIpAddresses(net);
  if (addrs.err) {
    cvlog::Dev("Could not detect IP addresses for the computer. err={}", addrs.err.Message());
  } else {
    // On failure IPAddresses stays unset, which the text form prints as empty brackets.
    r.IPAddresses = std::move(addrs.value);
  }

  Result<ipaddr::IP> gw = GatewayIP(net);
  if (gw.err) {
    cvlog::Dev("Could not detect Gateway IP addresses for the computer. err={}", gw.err.Message());
  } else {
    r.DefaultGatewayIP = ipaddr::IPString(gw.value);
  }

  Result<std::string> mac = GatewayMacAddress(net, resolver);
  if (mac.err) {
    cvlog::Dev("Could not detect Gateway Mac addresses for the computer. err={}",
               mac.err.Message());
  } else {
    r.DefaultGatewayMacAddr = std::move(mac.value);
  }

  Result<std::string> ssid = GetSSID(net);
  if (ssid.err) {
    cvlog::Dev("Error getting WiFi SSID for the computer. err={}", ssid.err.Message());
  } else {
    r.WiFiSSID = std::move(ssid.value);
  }
  return r;
}

BasicNetworkInfoResult CheckNetworkInfo(const Context& ctx) {
  return CheckNetworkInfo(ctx, platform::DefaultNet(), macresolver::DefaultResolver());
}

std::string BasicNetworkInfoResult::String() const {
  std::string out = "--- Basic Network Checks ---\n\n";
  out += "My local IP addresses: [";
  if (IPAddresses) out += fmt::format("{}", fmt::join(*IPAddresses, ", "));
  out += "]\n";
  // Unset gateway fields still get their line, with nothing after the colon.
  out += fmt::format("Default Gateway IP: {}\n", DefaultGatewayIP);
  out += fmt::format("Default Gateway Mac Address: {}\n", DefaultGatewayMacAddr);
  if (!WiFiSSID.empty()) out += fmt::format("WiFi SSID: {}\n", WiFiSSID);
  if (!Warnings.empty()) {
    out += "Warnings:\n";
    for (const std::string& w : Warnings) out += fmt::format("- {}\n", w);
    out += "\n";
  }
  return out;
}

Result<std::string> BasicNetworkInfoResult::MarshalJSON() const {
  std::optional<std::string> text = json::MarshalIndent(*this);
  if (!text) {
    // The marshaller only reports that it failed, so the cause is a fixed text.
    return {"", Error::Wrap("failed to marshal BasicNetworkInfoResult",
                            Error::New("json: unsupported value"))};
  }
  return {std::move(*text), Error()};
}

Error PrintNetworkInfo(const Context& ctx, std::ostream& out, std::string_view format,
                       platform::Net& net, macresolver::Resolver& resolver) {
  BasicNetworkInfoResult r = CheckNetworkInfo(ctx, net, resolver);
  std::string text;
  if (format == "json") {
    Result<std::string> js = r.MarshalJSON();
    if (js.err) return Error::Wrap("failed to marshal result to json", js.err);
    text = std::move(js.value);
  } else {
    text = r.String();
  }
  // The text form already ends with a line break, so this one leaves a blank line after it.
  out << text << "\n";
  out.flush();
  return Error();
}

Error PrintNetworkInfo(const Context& ctx, std::ostream& out, std::string_view format) {
  return PrintNetworkInfo(ctx, out, format, platform::DefaultNet(), macresolver::DefaultResolver());
}

}  // namespace cv::netinfo
