/*
 * Tests Resolver, which answers IP-to-MAC lookups from a cached copy of the ARP table read through
 * FakeNet. A hit is served from the cache. A miss rereads the table once and fails with a fixed
 * message if the address is still absent or its text is empty. A failed reread leaves the old
 * cache in place, and lookups may run from several threads at once.
 */
#include "network/macresolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fakes/fake_net.h"

namespace cv::macresolver {
namespace {

const ipaddr::IP kGateway = {192, 168, 1, 1};
const ipaddr::IP kOther = {192, 168, 1, 2};
const std::string kNotFound = "Failed to determine mac address from arp lookup";

TEST(MacResolverTest, CachesTheTableAndRereadsOnceOnAMiss) {
  fakes::FakeNet net;
  net.SetArp({{"192.168.1.1", "00-1a-2b-3c-4d-5e"}});
  Resolver r(net);
  EXPECT_EQ(r.ResolveMacAddress(kGateway).value, "00-1a-2b-3c-4d-5e");
  EXPECT_EQ(net.arp_reads, 1);
  EXPECT_EQ(r.ResolveMacAddress(kGateway).value, "00-1a-2b-3c-4d-5e");
  EXPECT_EQ(net.arp_reads, 1);  // a hit reads nothing

  // kOther is absent, so the miss costs one reread and then fails.
  Result<std::string> miss = r.ResolveMacAddress(kOther);
  EXPECT_EQ(miss.err.Message(), kNotFound);
  EXPECT_EQ(net.arp_reads, 2);  // exactly one re-read per miss

  net.SetArp({{"192.168.1.2", "00:1a:2b:3c:4d:5f"}});
  // The newly set table is picked up by the reread that this miss triggers.
  EXPECT_EQ(r.ResolveMacAddress(kOther).value, "00:1a:2b:3c:4d:5f");
  EXPECT_EQ(net.arp_reads, 3);
}

TEST(MacResolverTest, EmptyTextCountsAsMissing) {
  fakes::FakeNet net;
  net.SetArp({{"192.168.1.1", ""}});
  Resolver r(net);
  EXPECT_EQ(r.ResolveMacAddress(kGateway).err.Message(), kNotFound);
  EXPECT_EQ(r.ResolveMacAddress(ipaddr::IP{}).err.Message(), kNotFound);
}

TEST(MacResolverTest, FailedReadKeepsTheCache) {
  fakes::FakeNet net;
  net.SetArp({{"192.168.1.1", "00:1a:2b:3c:4d:5e"}});
  Resolver r(net);
  ASSERT_FALSE(r.ResolveMacAddress(kGateway).err);
  net.SetArpError(Error::New("open /proc/net/arp: permission denied"));
  // The read error is appended to the not-found message after ": ".
  EXPECT_EQ(r.ResolveMacAddress(kOther).err.Message(),
            kNotFound + ": open /proc/net/arp: permission denied");
  // The earlier cache still answers kGateway after the failed read.
  EXPECT_EQ(r.ResolveMacAddress(kGateway).value, "00:1a:2b:3c:4d:5e");
}

TEST(MacResolverTest, ConcurrentLookups) {
  fakes::FakeNet net;
  net.SetArp({{"192.168.1.1", "00:1a:2b:3c:4d:5e"}});
  Resolver r(net);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (t % 2) {
          if (r.ResolveMacAddress(kGateway).value != "00:1a:2b:3c:4d:5e") ++wrong;
        } else if (!r.ResolveMacAddress(kOther).err) {
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  // One re-read per miss; a hit can only miss before the first fill.
  EXPECT_GE(net.arp_reads, 4 * 200);
  EXPECT_LE(net.arp_reads, 4 * 200 + 4);
}

}  // namespace
}  // namespace cv::macresolver
