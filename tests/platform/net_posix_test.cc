// The real backend on the machine that runs the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/net.h"

namespace cv::platform {
namespace {

TEST(PosixNetTest, ListsTheLoopbackInterfaceWithItsAddress) {
  Result<std::vector<NetInterface>> ifaces = DefaultNet().Interfaces();
  ASSERT_FALSE(ifaces.err) << ifaces.err.Message();
  // The interface flagged loopback must exist with a positive index, and the whole list must be
  // ordered by index.
  auto lo = std::find_if(ifaces.value.begin(), ifaces.value.end(),
                         [](const NetInterface& i) { return i.loopback; });
  ASSERT_NE(lo, ifaces.value.end());
  EXPECT_GT(lo->index, 0);
  EXPECT_TRUE(std::is_sorted(ifaces.value.begin(), ifaces.value.end(),
                             [](auto& a, auto& b) { return a.index < b.index; }));

  // Addresses are fetched before the up check, so this call is exercised even when loopback is
  // down.
  Result<std::vector<InterfaceAddress>> addrs = DefaultNet().InterfaceAddresses(*lo);
  ASSERT_FALSE(addrs.err) << addrs.err.Message();
  if (!lo->up) GTEST_SKIP() << "loopback is down";
  InterfaceAddress want{{127, 0, 0, 1}, {255, 0, 0, 0}};
  EXPECT_TRUE(std::any_of(addrs.value.begin(), addrs.value.end(), [&](const InterfaceAddress& a) {
    return a.ip == want.ip && a.mask == want.mask;
  }));
  for (const InterfaceAddress& a : addrs.value) {
    EXPECT_TRUE(a.ip.size() == 4 || a.ip.size() == 16);
    EXPECT_TRUE(a.mask.empty() || a.mask.size() == a.ip.size());
  }
}

// An index and name that match no interface yield an empty list rather than an error.
TEST(PosixNetTest, UnknownInterfaceHasNoAddresses) {
  Result<std::vector<InterfaceAddress>> addrs =
      DefaultNet().InterfaceAddresses(NetInterface{999999, "no-such-if0", true, false});
  EXPECT_FALSE(addrs.err);
  EXPECT_TRUE(addrs.value.empty());
}

TEST(PosixNetTest, GatewayAndArpAnswerOrFailWithTheKnownTexts) {
  Result<std::string> gw = DefaultNet().DefaultGateway();
  // Whether a default route exists depends on the machine, so both outcomes pass, but a failure
  // must carry exactly this text. The ARP table read must succeed either way.
  if (gw.err) {
    EXPECT_EQ(gw.err.Message(), "failed to get gateway IP");
  } else {
    EXPECT_FALSE(gw.value.empty());
  }
  Result<ArpTable> arp = DefaultNet().ReadArpTable();
  EXPECT_FALSE(arp.err) << arp.err.Message();
}

TEST(PosixNetTest, NoWirelessInterfaceMeansNotConnected) {
  // /proc/net/wireless lists the wireless interfaces after its two header lines.
  std::ifstream w("/proc/net/wireless");
  std::string line;
  int lines = 0;
  while (std::getline(w, line)) ++lines;
  // More than the two header lines means a wireless interface exists, and its connection state
  // cannot be predicted.
  if (lines > 2) GTEST_SKIP() << "this machine has a wireless interface";
  Result<std::string> ssid = DefaultNet().ConnectedSSID();
  EXPECT_EQ(ssid.err.Message(), "not connected to wlan interface");
}

}  // namespace
}  // namespace cv::platform
