#include "platform/lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cv::platform {
namespace {

using ::testing::ElementsAre;

// Only literals here: names and reverse lookups would ask the machine's resolver. Those are
// covered inside a private network namespace with its own hosts file (deviceinfo_test.sh).
TEST(SystemHostLookup, LiteralsAnswerThemselves) {
  HostLookup& l = SystemHostLookup();
  Result<std::vector<std::string>> v4 = l.LookupHost(Background(), "192.0.2.10");
  ASSERT_FALSE(v4.err) << v4.err.Message();
  EXPECT_THAT(v4.value, ElementsAre("192.0.2.10"));
  Result<std::vector<std::string>> v6 = l.LookupHost(Background(), "2001:DB8:0::1");
  ASSERT_FALSE(v6.err) << v6.err.Message();
  EXPECT_THAT(v6.value, ElementsAre("2001:db8::1"));
}

TEST(SystemHostLookup, Refusals) {
  HostLookup& l = SystemHostLookup();
  Result<std::vector<std::string>> r = l.LookupAddr(Background(), "printer.example");
  EXPECT_EQ(r.err.Message(), "lookup printer.example: not an IP address");
  EXPECT_TRUE(r.err.Is(ErrorKind::kDNS));

  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  EXPECT_TRUE(l.LookupHost(ctx, "printer.example").err.Is(ErrorKind::kCanceled));
  EXPECT_TRUE(l.LookupAddr(ctx, "192.0.2.10").err.Is(ErrorKind::kCanceled));
}

}  // namespace
}  // namespace cv::platform
