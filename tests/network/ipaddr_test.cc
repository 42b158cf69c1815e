/*
 * Tests address parsing and printing, the filter that decides which addresses are usable, and the
 * discovery that walks interfaces through FakeNet. ParseIP yields 4 bytes for dotted IPv4 and 16
 * for IPv6. IPString prints ::ffff-mapped addresses in dotted form and other IPv6 addresses in
 * compressed lower-case hex. GetExternalInterfaceIPNet keeps interface order and duplicates, and
 * GetIpAddresses sorts the same addresses as text and wraps its errors.
 */
#include "network/ipaddr.h"

#include <gtest/gtest.h>

#include "fakes/fake_net.h"

namespace cv::ipaddr {
namespace {

using fakes::FakeNet;

// Parses a literal for table rows. On bad text it fails the test and returns an empty IP, so the
// row still builds.
IP V6(std::string_view text) {
  std::optional<IP> ip = ParseIP(text);
  EXPECT_TRUE(ip.has_value()) << text;
  return ip.value_or(IP{});
}

TEST(IPTest, ParseAndPrint) {
  struct Case {
    const char* text;
    const char* printed;  // nullptr: not an address
    size_t bytes = 0;
  };
  for (const Case& c : {
           Case{"192.168.1.1", "192.168.1.1", 4},
           Case{"0.0.0.0", "0.0.0.0", 4},
           Case{"255.255.255.255", "255.255.255.255", 4},
           Case{"::ffff:10.0.0.1", "10.0.0.1", 16},
           Case{"::1", "::1", 16},
           Case{"::", "::", 16},
           Case{"fe80::1", "fe80::1", 16},
           Case{"2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1", 16},     // first of equal runs
           Case{"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", 16},  // one zero group stays
           Case{"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0", 16},
           Case{"::ffff:1.2.3.4", "1.2.3.4", 16},
           Case{"64:ff9b::192.0.2.33", "64:ff9b::c000:221", 16},
           Case{"On-link", nullptr},
           Case{"", nullptr},
           Case{"256.1.1.1", nullptr},
           Case{"1.2.3", nullptr},
           Case{"1.2.3.4.5", nullptr},
           Case{"01.2.3.4", nullptr},  // leading zeros are refused
           Case{"1.2.3.4 ", nullptr},
           Case{"1::2::3", nullptr},
           Case{"12345::", nullptr},
           Case{"1:2:3:4:5:6:7:8:9", nullptr},
           Case{"1:2:3:4:5:6:7:8::", nullptr},
           Case{":1::", nullptr},
           Case{"1:", nullptr},
           Case{"fe80::1%eth0", nullptr},
           Case{"1:2:3:4:5:6:7:1.2.3.4", nullptr},
       }) {
    std::optional<IP> ip = ParseIP(c.text);
    if (c.printed == nullptr) {
      EXPECT_FALSE(ip.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(ip.has_value()) << c.text;
    EXPECT_EQ(ip->size(), c.bytes) << c.text;
    EXPECT_EQ(IPString(*ip), c.printed) << c.text;
  }
  // An empty IP prints "<nil>". One of invalid length prints "?" followed by its bytes in hex.
  EXPECT_EQ(IPString(IP{}), "<nil>");
  EXPECT_EQ(IPString(IP{1, 2, 3}), "?010203");
}

TEST(IPTest, IsGoodIP) {
  struct Case {
    IP ip;
    bool good;
  };
  for (const Case& c : {
           Case{{10, 0, 0, 5}, true},
           Case{{192, 168, 1, 20}, true},
           Case{V6("::ffff:172.16.0.9"), true},  // IPv4 in its 16-byte form
           Case{{}, false},
           Case{{127, 0, 0, 1}, false},
           Case{{127, 255, 1, 2}, false},
           Case{V6("::ffff:127.0.0.1"), false},
           Case{V6("::1"), false},
           Case{{169, 254, 0, 1}, false},
           Case{{169, 254, 255, 255}, false},
           Case{{169, 253, 255, 255}, true},
           Case{{169, 255, 0, 0}, true},
           Case{V6("::ffff:169.254.3.4"), false},
           Case{V6("fe80::1"), false},
           Case{V6("2001:db8::1"), false},
           Case{V6("::10.0.0.1"), false},  // IPv4-compatible is not the mapped form
           Case{{1, 2, 3}, false},
       }) {
    EXPECT_EQ(isGoodIP(c.ip), c.good) << IPString(c.ip);
  }
}

class LocalAddressesTest : public ::testing::Test {
 protected:
  FakeNet net;
};

// lo and the eth1 built with false are skipped and never queried, as address_queries shows. On the
// queried interfaces, IPv6, link-local and mask-less addresses are dropped.
TEST_F(LocalAddressesTest, UpNonLoopbackGoodAddressesInInterfaceOrder) {
  net.interfaces = {{FakeNet::Iface(1, "lo", true, true), FakeNet::Iface(2, "eth0"),
                     FakeNet::Iface(3, "eth1", false), FakeNet::Iface(4, "wlan0")},
                    Error()};
  platform::InterfaceAddress bare{{10, 9, 9, 9}, {}};  // no mask: not counted
  platform::InterfaceAddress v6{V6("2001:db8::5"), IP(16, 0xff)};
  net.addresses["lo"] = {{FakeNet::V4(127, 0, 0, 1, 8)}, Error()};
  net.addresses["eth0"] = {{FakeNet::V4(192, 168, 1, 20), v6, FakeNet::V4(169, 254, 7, 7, 16), bare,
                            FakeNet::V4(10, 0, 0, 5, 8)},
                           Error()};
  net.addresses["eth1"] = {{FakeNet::V4(172, 16, 5, 5)}, Error()};
  net.addresses["wlan0"] = {{FakeNet::V4(9, 9, 9, 9), FakeNet::V4(10, 0, 0, 5, 8)}, Error()};

  Result<std::vector<IPNet>> nets = GetExternalInterfaceIPNet(net);
  ASSERT_FALSE(nets.err);
  EXPECT_EQ(getStringList(nets.value),
            (std::vector<std::string>{"192.168.1.20", "10.0.0.5", "9.9.9.9", "10.0.0.5"}));
  EXPECT_EQ(nets.value[1].mask, (IP{255, 0, 0, 0}));
  EXPECT_EQ(net.address_queries, (std::vector<std::string>{"eth0", "wlan0"}));

  // Sorted as text, duplicates kept.
  Result<std::vector<std::string>> sorted = GetIpAddresses(net);
  ASSERT_FALSE(sorted.err);
  EXPECT_EQ(sorted.value,
            (std::vector<std::string>{"10.0.0.5", "10.0.0.5", "192.168.1.20", "9.9.9.9"}));
}

TEST_F(LocalAddressesTest, Errors) {
  net.interfaces = {{}, Error::New("route ip+net: netlinkrib: permission denied")};
  // Discovery returns the interface error unchanged. GetIpAddresses adds its own prefix.
  EXPECT_EQ(GetExternalInterfaceIPNet(net).err.Message(),
            "route ip+net: netlinkrib: permission denied");
  EXPECT_EQ(GetIpAddresses(net).err.Message(),
            "failed to get network addresses: route ip+net: netlinkrib: permission denied");

  // An address error ends the whole discovery, even after good addresses.
  net.interfaces = {{FakeNet::Iface(1, "eth0"), FakeNet::Iface(2, "eth1")}, Error()};
  net.addresses["eth0"] = {{FakeNet::V4(10, 0, 0, 5)}, Error()};
  net.addresses["eth1"] = {{}, Error::New("address query failed")};
  EXPECT_EQ(GetIpAddresses(net).err.Message(),
            "failed to get network addresses: address query failed");

  // Only loopback, link-local and IPv6: nothing usable.
  net.interfaces = {{FakeNet::Iface(1, "lo", true, true), FakeNet::Iface(2, "eth0")}, Error()};
  net.addresses["lo"] = {{FakeNet::V4(127, 0, 0, 1, 8)}, Error()};
  net.addresses["eth0"] = {
      {FakeNet::V4(169, 254, 10, 1, 16), platform::InterfaceAddress{V6("fe80::1"), IP(16, 0xff)}},
      Error()};
  Result<std::vector<std::string>> none = GetIpAddresses(net);
  // Finding nothing usable is an error with an empty list, not an empty success.
  EXPECT_EQ(none.err.Message(), "did not detect any network addresses");
  EXPECT_TRUE(none.value.empty());
}

}  // namespace
}  // namespace cv::ipaddr
