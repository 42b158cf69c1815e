/*
 * Tests the gateway helpers that read the default route and ARP table through FakeNet: GatewayIP,
 * the MAC padding and parsing steps, the lookup that chains them, and GetSSID. GatewayMacAddress
 * runs gateway IP, resolver lookup, reformatMacAddress and ParseMAC in turn, then prints the bytes
 * in lower-case colon form. Its error messages show which stage failed. A log capture checks which
 * steps log and which only return errors.
 */
#include "network/info.h"

#include <gtest/gtest.h>

#include "fakes/fake_net.h"
#include "fakes/log_capture.h"

namespace cv::netinfo {
namespace {

using fakes::FakeNet;

// net is declared before resolver because the resolver is built from it, and members are
// initialised in declaration order.
class GatewayInfoTest : public ::testing::Test {
 protected:
  fakes::ScopedLogCapture log;
  FakeNet net;
  macresolver::Resolver resolver{net};
};

// Flattens a Result into "OK value" or "ERR message", so each case compares a single string.
std::string Outcome(const Result<std::string>& r) {
  return r.err ? "ERR " + r.err.Message() : "OK " + r.value;
}

TEST_F(GatewayInfoTest, GatewayIP) {
  struct Case {
    Result<std::string> column;
    std::string want;
  };
  for (const Case& c : {
           Case{{"192.168.1.1", Error()}, "OK 192.168.1.1"},
           Case{{"On-link", Error()}, "ERR failed to get gateway IP"},
           Case{{"", Error()}, "ERR failed to get gateway IP"},
           Case{{"", Error::New("failed to call route command: exit status 1")},
                "ERR failed to call route command: exit status 1"},
       }) {
    // "On-link" and empty route text are both refused with the same message. A backend error
    // passes through unchanged.
    net.gateway = c.column;
    Result<ipaddr::IP> ip = GatewayIP(net);
    EXPECT_EQ(ip.err ? "ERR " + ip.err.Message() : "OK " + ipaddr::IPString(ip.value), c.want);
  }
  EXPECT_TRUE(log.lines.empty());  // errors are returned, never logged
}

TEST_F(GatewayInfoTest, ReformatMacAddress) {
  struct Case {
    const char* in;
    const char* out;
    const char* log;  // expected log line, or nullptr
  };
  for (const Case& c : {
           // Exactly six groups split by ':' or '-' are each padded to two digits, keeping letter
           // case and each delimiter as it was. For example, "0:1b:c:d4:e:f" becomes
           // "00:1b:0c:d4:0e:0f". Anything else, including a trailing newline or the dotted form,
           // comes back unchanged with a SUPPORT log line.
           Case{"0:1b:c:d4:e:f", "00:1b:0c:d4:0e:0f", nullptr},
           Case{"0-1b-c-d4-e-f", "00-1b-0c-d4-0e-0f", nullptr},
           Case{"00-1A-2B-3C-4D-5E", "00-1A-2B-3C-4D-5E", nullptr},
           Case{"a:B:c:D:e:F", "0a:0B:0c:0D:0e:0F", nullptr},
           Case{"1:2-3:4-5:6", "01:02-03:04-05:06", nullptr},  // delimiters stay as they were
           Case{"0:1b:c:d4:e", "0:1b:c:d4:e",
                "SUPPORT: Re-formatting skipped for 0:1b:c:d4:e MAC address"},
           Case{"001b.0cd4.0e0f", "001b.0cd4.0e0f",
                "SUPPORT: Re-formatting skipped for 001b.0cd4.0e0f MAC address"},
           Case{"", "", "SUPPORT: Re-formatting skipped for  MAC address"},
           Case{"0:1b:c:d4:e:f\n", "0:1b:c:d4:e:f\n",
                "SUPPORT: Re-formatting skipped for 0:1b:c:d4:e:f\n MAC address"},
       }) {
    // Clearing per case means each expectation sees only that call's log output.
    log.lines.clear();
    EXPECT_EQ(reformatMacAddress(c.in), c.out) << c.in;
    if (c.log) {
      EXPECT_EQ(log.lines, std::vector<std::string>{c.log}) << c.in;
    } else {
      EXPECT_TRUE(log.lines.empty()) << c.in;
    }
  }
}

TEST_F(GatewayInfoTest, ParseMAC) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: refused
  };
  for (const Case& c : {
           // Colon, dash and dotted forms parse, and MACString prints lower-case colon form. The
           // 6-, 8- and 20-byte rows are accepted, while 5 and 7 bytes, mixed delimiters, non-hex
           // digits and short dotted groups are refused with "address <text>: invalid MAC
           // address".
           Case{"00:1a:2b:3c:4d:5e", "00:1a:2b:3c:4d:5e"},
           Case{"00-1A-2B-3C-4D-5E", "00:1a:2b:3c:4d:5e"},
           Case{"001a.2b3c.4d5e", "00:1a:2b:3c:4d:5e"},
           Case{"02:00:5e:10:00:00:00:01", "02:00:5e:10:00:00:00:01"},
           Case{"00:00:00:00:fe:80:00:00:00:00:00:00:02:00:5e:10:00:00:00:01",
                "00:00:00:00:fe:80:00:00:00:00:00:00:02:00:5e:10:00:00:00:01"},
           Case{"0:1b:c:d4:e", nullptr},
           Case{"00:1a:2b:3c:4d", nullptr},
           Case{"00:1a:2b:3c:4d:5e:6f", nullptr},  // 7 bytes
           Case{"00:1a-2b:3c:4d:5e", nullptr},     // mixed delimiters
           Case{"00:1a:2b:3c:4d:5g", nullptr},
           Case{"001a.2b3c.4d5", nullptr},
           Case{"001a.2b3c:4d5e", nullptr},
           Case{"", nullptr},
       }) {
    Result<std::vector<uint8_t>> mac = ParseMAC(c.in);
    if (c.want == nullptr) {
      EXPECT_EQ(mac.err.Message(), std::string("address ") + c.in + ": invalid MAC address");
    } else {
      ASSERT_FALSE(mac.err) << c.in << ": " << mac.err.Message();
      EXPECT_EQ(MACString(mac.value), c.want);
    }
  }
}

TEST_F(GatewayInfoTest, GatewayMacAddress) {
  struct Case {
    std::string name;
    Result<std::string> gateway;
    platform::ArpTable arp;
    std::string want;
  };
  // In "padded and lower-cased", "0-1b-c-d4-e-f" is padded to "00-1b-0c-d4-0e-0f", then parsed and
  // printed as "00:1b:0c:d4:0e:0f". A missing table entry gets the "failed to resolve mac address:
  // " prefix, and a malformed MAC gets "failed to parse mac address: ".
  for (const Case& c : std::vector<Case>{
           {"padded and lower-cased",
            {"192.168.1.1", Error()},
            {{"192.168.1.1", "0-1b-c-d4-e-f"}},
            "OK 00:1b:0c:d4:0e:0f"},
           {"dash form",
            {"10.0.0.1", Error()},
            {{"10.0.0.1", "00-1A-2B-3C-4D-5E"}},
            "OK 00:1a:2b:3c:4d:5e"},
           {"gateway error unchanged",
            {"", Error::New("failed to get gateway IP")},
            {},
            "ERR failed to get gateway IP"},
           {"On-link gateway", {"On-link", Error()}, {}, "ERR failed to get gateway IP"},
           {"not in the table",
            {"10.0.0.1", Error()},
            {{"10.0.0.2", "00:1a:2b:3c:4d:5e"}},
            "ERR failed to resolve mac address: Failed to determine mac address from arp lookup"},
           {"five groups",
            {"10.0.0.1", Error()},
            {{"10.0.0.1", "0:1b:c:d4:e"}},
            "ERR failed to parse mac address: address 0:1b:c:d4:e: invalid MAC address"},
       }) {
    net.gateway = c.gateway;
    net.SetArp(c.arp);
    // The resolver caches the ARP table, so a fresh one per case keeps an earlier table from
    // answering.
    macresolver::Resolver fresh(net);  // no cache carried between cases
    EXPECT_EQ(Outcome(GatewayMacAddress(net, fresh)), c.want) << c.name;
  }
}

TEST_F(GatewayInfoTest, RawGatewayMacAddressIsTheTableText) {
  net.gateway = {"192.168.1.1", Error()};
  net.SetArp({{"192.168.1.1", "0-1b-c-d4-e-f"}});
  // The lower-case gatewayMacAddress returns the table text as stored, with no padding or parsing.
  EXPECT_EQ(Outcome(gatewayMacAddress(net, resolver)), "OK 0-1b-c-d4-e-f");
  // Each call looks the gateway up again.
  EXPECT_EQ(Outcome(GatewayMacAddress(net, resolver)), "OK 00:1b:0c:d4:0e:0f");
  // Two gateway calls show that the gateway IP is not cached between lookups.
  EXPECT_EQ(net.gateway_calls, 2);
}

TEST_F(GatewayInfoTest, GetSSIDPassesTheBackendAnswerOn) {
  // With no SSID set, the "not connected to wlan interface" error is returned unchanged. Once set,
  // its text comes back as is.
  EXPECT_EQ(Outcome(GetSSID(net)), "ERR not connected to wlan interface");
  net.ssid = {"Office", Error()};
  EXPECT_EQ(Outcome(GetSSID(net)), "OK Office");
}

}  // namespace
}  // namespace cv::netinfo
