/*
 * Tests CheckNetworkInfo, which collects local addresses, gateway IP, gateway MAC and Wi-Fi SSID
 * from FakeNet, and the text and JSON renderings of its result. A failing step logs a "DEV:" line
 * and leaves its field empty, while the other steps still run. Two scripted machines, one
 * connected and one isolated, fix the exact output of both forms and the log lines each must
 * produce.
 */
#include "network/netinfo.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fakes/fake_net.h"
#include "fakes/log_capture.h"

namespace cv::netinfo {
namespace {

using fakes::FakeNet;

// A computer with two adapters, a gateway in the ARP table and Wi-Fi.
void Connected(FakeNet& net) {
  net.interfaces = {
      {FakeNet::Iface(1, "lo", true, true), FakeNet::Iface(2, "eth0"), FakeNet::Iface(3, "wlan0")},
      Error()};
  net.addresses["lo"] = {{FakeNet::V4(127, 0, 0, 1, 8)}, Error()};
  net.addresses["eth0"] = {{FakeNet::V4(192, 168, 1, 20), FakeNet::V4(9, 9, 9, 9)}, Error()};
  net.addresses["wlan0"] = {{FakeNet::V4(10, 0, 0, 5), FakeNet::V4(172, 16, 0, 9)}, Error()};
  net.gateway = {"192.168.1.1", Error()};
  // The ARP text is in unpadded dash form, so the MAC line shows that reformatting and parsing
  // ran.
  net.SetArp({{"192.168.1.1", "0-1b-c-d4-e-f"}});
  net.ssid = {"Office <5G> & more", Error()};
}

// A computer with only loopback and link-local addresses, an On-link default route and no
// Wi-Fi.
void Isolated(FakeNet& net) {
  net.interfaces = {{FakeNet::Iface(1, "lo", true, true), FakeNet::Iface(2, "eth0")}, Error()};
  // With only a link-local address and an "On-link" route, there is no usable IP and no gateway.
  // Both gateway steps fail with the same message, and no SSID is set.
  net.addresses["eth0"] = {{FakeNet::V4(169, 254, 3, 4, 16)}, Error()};
  net.gateway = {"On-link", Error()};
}

// setup is a function rather than a ready FakeNet, so each run builds its own backend with fresh
// counters and an empty resolver cache.
struct Case {
  std::string name;
  void (*setup)(FakeNet&);
  std::string text;
  std::string json;
  std::vector<std::string> log;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"connected",
       Connected,
       "--- Basic Network Checks ---\n"
       "\n"
       "My local IP addresses: [10.0.0.5, 172.16.0.9, 192.168.1.20, 9.9.9.9]\n"
       "Default Gateway IP: 192.168.1.1\n"
       "Default Gateway Mac Address: 00:1b:0c:d4:0e:0f\n"
       "WiFi SSID: Office <5G> & more\n",
       "{\n"
       "  \"ipAddresses\": [\n"
       "    \"10.0.0.5\",\n"
       "    \"172.16.0.9\",\n"
       "    \"192.168.1.20\",\n"
       "    \"9.9.9.9\"\n"
       "  ],\n"
       "  \"defaultGatewayIP\": \"192.168.1.1\",\n"
       "  \"DefaultGatewayMacAddr\": \"00:1b:0c:d4:0e:0f\",\n"
       "  \"wifiSSID\": \"Office \\u003c5G\\u003e \\u0026 more\",\n"
       "  \"warnings\": []\n"
       "}",
       {}},
      {"isolated",
       Isolated,
       "--- Basic Network Checks ---\n"
       "\n"
       "My local IP addresses: []\n"
       "Default Gateway IP: \n"
       "Default Gateway Mac Address: \n",
       "{\n"
       "  \"ipAddresses\": null,\n"
       "  \"defaultGatewayIP\": \"\",\n"
       "  \"DefaultGatewayMacAddr\": \"\",\n"
       "  \"wifiSSID\": \"\",\n"
       "  \"warnings\": []\n"
       "}",
       {"DEV: Could not detect IP addresses for the computer. err=did not detect any network "
        "addresses",
        "DEV: Could not detect Gateway IP addresses for the computer. err=failed to get gateway IP",
        "DEV: Could not detect Gateway Mac addresses for the computer. err=failed to get gateway "
        "IP",
        "DEV: Error getting WiFi SSID for the computer. err=not connected to wlan interface"}},
  };
  return cases;
}

class NetworkInfoTest : public ::testing::Test {
 protected:
  fakes::ScopedLogCapture log;
};

TEST_F(NetworkInfoTest, CollectsAndRendersBothForms) {
  for (const Case& c : Cases()) {
    FakeNet net;
    c.setup(net);
    macresolver::Resolver resolver(net);
    log.lines.clear();
    BasicNetworkInfoResult r = CheckNetworkInfo(Background(), net, resolver);
    EXPECT_EQ(log.lines, c.log) << c.name;
    EXPECT_EQ(r.String(), c.text) << c.name;
    Result<std::string> js = r.MarshalJSON();
    ASSERT_FALSE(js.err) << c.name;
    EXPECT_EQ(js.value, c.json) << c.name;

    // Only the exact string "json" selects JSON, while "JSON", "" and "text" print the text form.
    // Either form gets one extra trailing newline.
    for (const char* format : {"json", "text", "JSON", ""}) {
      // A fresh backend and resolver keep the earlier call's cache and counters from carrying
      // over.
      FakeNet again;
      c.setup(again);
      macresolver::Resolver resolver2(again);
      std::ostringstream out;
      EXPECT_FALSE(PrintNetworkInfo(Background(), out, format, again, resolver2));
      EXPECT_EQ(out.str(), (std::string(format) == "json" ? c.json : c.text) + "\n")
          << c.name << " " << format;
    }
  }
}

TEST_F(NetworkInfoTest, EndedContextDoesNotCutTheCollectionShort) {
  FakeNet net;
  Connected(net);
  macresolver::Resolver resolver(net);
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  // The cancelled context stops none of the steps.
  BasicNetworkInfoResult r = CheckNetworkInfo(ctx, net, resolver);
  EXPECT_EQ(r.DefaultGatewayMacAddr, "00:1b:0c:d4:0e:0f");
  EXPECT_EQ(r.WiFiSSID, "Office <5G> & more");
  EXPECT_EQ(net.gateway_calls, 2);  // the gateway step and the MAC step each ask
}

TEST_F(NetworkInfoTest, OneFailedStepLeavesTheOthers) {
  FakeNet net;
  Connected(net);
  // An empty ARP table makes only the MAC step fail. The gateway IP and SSID still come through.
  net.SetArp({});
  macresolver::Resolver resolver(net);
  BasicNetworkInfoResult r = CheckNetworkInfo(Background(), net, resolver);
  EXPECT_EQ(r.DefaultGatewayIP, "192.168.1.1");
  EXPECT_EQ(r.DefaultGatewayMacAddr, "");
  EXPECT_EQ(r.WiFiSSID, "Office <5G> & more");
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "DEV: Could not detect Gateway Mac addresses for the computer. "
                           "err=failed to resolve mac address: Failed to determine mac address "
                           "from arp lookup"});
}

// Warnings are listed one per "- " line and closed by a blank line. An empty SSID drops its line.
TEST_F(NetworkInfoTest, WarningsSection) {
  BasicNetworkInfoResult r;
  r.IPAddresses = std::vector<std::string>{"10.0.0.5"};
  r.Warnings = {"first", "second"};
  EXPECT_EQ(r.String(),
            "--- Basic Network Checks ---\n\nMy local IP addresses: [10.0.0.5]\n"
            "Default Gateway IP: \nDefault Gateway Mac Address: \n"
            "Warnings:\n- first\n- second\n\n");
}

}  // namespace
}  // namespace cv::netinfo
