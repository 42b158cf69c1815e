/*
 * Tests FortinetProber, which turns the gateway MAC returned by an injected function into one
 * "fortinet_oui" finding, and the OUI helpers it uses. The first test covers colon, dash and
 * dotted MACs, a non-matching prefix, empty text, wrong lengths and a failing MAC source, and
 * checks that each outcome becomes a row rather than an error. The other tests pin the OUI table
 * and the delimiter stripping.
 */
#include "network/fortinet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace cv::fortinet {
namespace {

using gateway::WebGatewayStatus;

TEST(FortinetProber, FindingForEachGatewayAddress) {
  struct Case {
    Result<std::string> mac;
    WebGatewayStatus want;
  } cases[] = {
      {{"00:09:0f:aa:bb:cc", Error()},
       {"fortinet_oui", "DETECTED OUI=00090F via gateway", "ACTIVE", ""}},
      {{"e8-ed-d6-00-00-01", Error()},
       {"fortinet_oui", "DETECTED OUI=E8EDD6 via gateway", "ACTIVE", ""}},
      {{"0009.0fAA.BBCC", Error()},
       {"fortinet_oui", "DETECTED OUI=00090F via gateway", "ACTIVE", ""}},
      {{"00:1a:2b:3c:4d:5e", Error()}, {"fortinet_oui", "NONE", "NONE", ""}},
      {{"", Error()}, {"fortinet_oui", "NONE", "NONE", ""}},
      {{"00:09:0f:aa:bb", Error()}, {"fortinet_oui", "invalid mac: 00:09:0f:aa:bb", "UNKNOWN", ""}},
      {{"00:09:0f:aa:bb:cc:dd:ee", Error()},
       {"fortinet_oui", "invalid mac: 00:09:0f:aa:bb:cc:dd:ee", "UNKNOWN", ""}},
      {{"", Error::New("failed to get gateway IP")},
       {"fortinet_oui", "gateway mac err: failed to get gateway IP", "UNKNOWN", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac.value);
    // The prober calls this function to get the MAC. The lambda returns the case's Result, error
    // included.
    FortinetProber prober([&] { return c.mac; });
    EXPECT_EQ(prober.Name(), "Fortinet");
    Result<gateway::Findings> got = prober.Status(Background());
    // A failing MAC source still yields a row, "gateway mac err: ..." with UNKNOWN, and never an
    // error result.
    EXPECT_FALSE(got.err);
    EXPECT_THAT(got.value, ::testing::ElementsAre(c.want));
  }
}

TEST(FortinetProber, KnowsTwentyFourDistinctOUIs) {
  std::set<std::string_view> distinct(kFortinetOUIs.begin(), kFortinetOUIs.end());
  EXPECT_EQ(distinct.size(), 24u);
  for (std::string_view oui : kFortinetOUIs) {
    EXPECT_EQ(oui.size(), 6u);
    EXPECT_EQ(normalizeMAC(oui), oui);  // already upper-case hex
    EXPECT_TRUE(isFortinetOUI(oui));
  }
  // Matching is case-sensitive, so input must go through normalizeMAC first. Lower-case "00090f"
  // stays unmatched.
  EXPECT_FALSE(isFortinetOUI("00090f"));
}

TEST(FortinetProber, NormalizeMACRemovesDelimitersOnly) {
  EXPECT_EQ(normalizeMAC("aa:bb-cc.dd"), "AABBCCDD");
  // ':', '-' and '.' are stripped, but a space is kept. Letters are upper-cased.
  EXPECT_EQ(normalizeMAC("a b"), "A B");
}

}  // namespace
}  // namespace cv::fortinet
