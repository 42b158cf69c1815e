/*
 * Tests reading nameserver lines from resolv.conf-style text, and the adapter-query system built
 * on those files. ParseResolvConf is checked against a table of texts, each with a cap on the
 * number of servers. The fixture class writes files into a private temporary directory, runs
 * GetAdaptersAddresses from NewResolvConfSystem into a caller-sized buffer, and walks the records
 * with AdapterWalker. A lambda maps zone names to interface indexes. Further cases cover the stub
 * resolver that points to a second file, family filtering, the size reported on overflow and
 * failures to read. Path join and absolute-path checks close the file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/adapters.h"
#include "platform/resolvers.h"

namespace cv::platform {
namespace {

// Turns each parsed address back into text, so cases can state expected servers as strings; IPv6
// comes back in lower case, as the plain case shows.
std::vector<std::string> Texts(const std::vector<IpText>& ips) {
  std::vector<std::string> out;
  for (const IpText& ip : ips) out.push_back(FormatIpText(ip));
  return out;
}

TEST(ResolvConfTest, ReadsNameserverLinesAsTheResolverLibraryDoes) {
  struct Case {
    std::string name;
    std::string text;
    size_t max;
    std::vector<std::string> want;
  };
  // Only lines that begin with the lowercase keyword followed by a blank count, words after the
  // address are ignored, and unparseable addresses are skipped without ending the read. The binary
  // case passes an explicit length of 45, the whole literal, because constructing from a plain
  // pointer would stop at the first NUL.
  std::vector<Case> cases = {
      {"plain", "nameserver 10.0.0.1\nnameserver 2001:DB8::1\n", 3, {"10.0.0.1", "2001:db8::1"}},
      {"other keywords and comments",
       "# nameserver 1.1.1.1\n; nameserver 1.1.1.2\nsearch example.com\noptions ndots:2\n"
       "domain example\nnameserver 1.1.1.3",
       3,
       {"1.1.1.3"}},
      {"blanks, tabs, trailing words and CRLF",
       "nameserver\t 9.9.9.9   # quad nine\r\nnameserver 8.8.8.8\r\n",
       3,
       {"9.9.9.9", "8.8.8.8"}},
      {"keyword must start the line and be followed by a blank",
       " nameserver 1.0.0.1\nnameservers 1.0.0.2\nnameserver:1.0.0.3\nnameserver\nnameserver \n"
       "NAMESERVER 1.0.0.4\n",
       3,
       {}},
      {"addresses that do not parse are skipped",
       "nameserver dns.example\nnameserver 1.2.3.4#x\nnameserver 300.1.1.1\nnameserver fe80::1%\n"
       "nameserver 4.3.2.1\n",
       3,
       {"4.3.2.1"}},
      {"zones",
       "nameserver fe80::53%eth0\nnameserver fe80::54%3\n",
       3,
       {"fe80::53%eth0", "fe80::54%3"}},
      {"at most max servers",
       "nameserver 1.1.1.1\nnameserver 1.1.1.2\nnameserver 1.1.1.3\n"
       "nameserver 1.1.1.4\n",
       3,
       {"1.1.1.1", "1.1.1.2", "1.1.1.3"}},
      {"binary garbage",
       std::string("\0\xff\xfe"
                   "nameserver\0 1.1.1.1\nnameserver 1.1.1.1\0x\n\n",
                   45),
       3,
       {}},
      {"empty", "", 3, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Texts(ParseResolvConf(c.text, c.max)), c.want) << c.name;
  }
}

// Files in a private temporary directory.
class ResolvConfSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, so afterwards tmpl holds the name of the directory it
    // created.
    char tmpl[] = "/tmp/resolvers_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    paths_.system = dir_ + "/resolv.conf";
    paths_.resolved = dir_ + "/resolved.conf";
  }
  // Removes the directory and every file a test wrote into it.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  // Runs the query into a buffer of the given size and walks the records.
  struct Answer {
    AdapterQueryStatus status;
    std::vector<AdapterEntry> adapters;
  };
  Answer Query(size_t size = 15360, uint32_t family = kAdapterFamilyUnspecified) {
    // Maps eth0 to 2, wlan0 to 3 and any other zone to 0, so tests can see how zones become
    // interface indexes.
    auto system = NewResolvConfSystem(paths_, [](std::string_view zone) -> uint32_t {
      return zone == "eth0" ? 2 : zone == "wlan0" ? 3 : 0;
    });
    // Backing the buffer with uint64_t words gives it 8-byte alignment; (size + 7) / 8 rounds up,
    // so 64 bytes take 8 words and 15 bytes take 2.
    std::vector<uint64_t> words((size + 7) / 8);
    std::span<std::byte> buf(reinterpret_cast<std::byte*>(words.data()), size);
    Answer a;
    a.status = system->GetAdaptersAddresses(family, kAdapterFlagIncludeAllInterfaces, buf);
    // Records are walked only on success; otherwise the answer carries just the status.
    if (a.status.code == kAdapterQuerySuccess) {
      AdapterWalker w(buf);
      while (std::optional<AdapterEntry> e = w.Next()) a.adapters.push_back(std::move(*e));
    }
    return a;
  }
  // "address/if-index" per server, in walk order.
  static std::vector<std::string> Servers(const Answer& a) {
    std::vector<std::string> out;
    for (const AdapterEntry& e : a.adapters) {
      for (const AdapterDnsServer& d : e.dns_servers) {
        // addr holds 16 bytes for either family; an IPv4 server uses only the first four.
        std::span<const uint8_t, 16> b(d.addr);
        std::string text =
            d.family == adapters::kFamilyInet ? FormatIPv4(b.subspan<0, 4>()) : FormatIPv6(b);
        // Each server is labelled with its adapter's ipv6_if_index, for IPv4 servers too, and both
        // metrics are expected to be zero.
        out.push_back(text + "/" + std::to_string(e.ipv6_if_index));
        EXPECT_EQ(e.ipv4_metric, 0u);
        EXPECT_EQ(e.ipv6_metric, 0u);
      }
    }
    return out;
  }

  std::string dir_;
  ResolvConfPaths paths_;
};

TEST_F(ResolvConfSystemTest, ServersInFileOrderWithZonesAsInterfaceIndexes) {
  Write(paths_.system, "nameserver 192.0.2.1\nnameserver fe80::1%eth0\nnameserver fe80::2%wlan0\n");
  Answer a = Query();
  ASSERT_EQ(a.status.code, kAdapterQuerySuccess) << a.status.message;
  // Three servers, two adapters: the unzoned IPv4 server is expected under index 2 with fe80::1,
  // and the wlan0 server under index 3 on an adapter of its own.
  EXPECT_EQ(Servers(a), (std::vector<std::string>{"192.0.2.1/2", "fe80::1/2", "fe80::2/3"}));
  EXPECT_EQ(a.adapters.size(), 2u);
}

TEST_F(ResolvConfSystemTest, FamilyFilter) {
  Write(paths_.system, "nameserver 192.0.2.1\nnameserver 2001:db8::1\n");
  // Servers of the other family are dropped; without a zone the index is 0.
  EXPECT_EQ(Servers(Query(15360, adapters::kFamilyInet)),
            (std::vector<std::string>{"192.0.2.1/0"}));
  EXPECT_EQ(Servers(Query(15360, adapters::kFamilyInet6)),
            (std::vector<std::string>{"2001:db8::1/0"}));
}

TEST_F(ResolvConfSystemTest, StubResolverIsReplacedByItsUpstreamList) {
  Write(paths_.system, "# managed by systemd-resolved\nnameserver 127.0.0.53\noptions edns0\n");
  Write(paths_.resolved,
        "nameserver 10.1.1.1\nnameserver 10.1.1.2\nnameserver 10.1.1.3\n"
        "nameserver 10.1.1.4\n");
  EXPECT_EQ(Servers(Query()),
            (std::vector<std::string>{"10.1.1.1/0", "10.1.1.2/0", "10.1.1.3/0", "10.1.1.4/0"}));

  // Resolved not running: the stub is what the resolver library asks.
  std::filesystem::remove(paths_.resolved);
  EXPECT_EQ(Servers(Query()), (std::vector<std::string>{"127.0.0.53/0"}));

  // A stub among other servers is taken as it stands.
  Write(paths_.resolved, "nameserver 10.1.1.1\n");
  Write(paths_.system, "nameserver 127.0.0.53\nnameserver 192.0.2.9\n");
  EXPECT_EQ(Servers(Query()), (std::vector<std::string>{"127.0.0.53/0", "192.0.2.9/0"}));
}

TEST_F(ResolvConfSystemTest, NoServersIsOneAdapterWithoutServers) {
  // A file with no nameserver lines still succeeds, with one adapter that has no servers.
  Write(paths_.system, "search example.com\n");
  Answer a = Query();
  ASSERT_EQ(a.status.code, kAdapterQuerySuccess);
  ASSERT_EQ(a.adapters.size(), 1u);
  EXPECT_TRUE(a.adapters[0].dns_servers.empty());
}

TEST_F(ResolvConfSystemTest, SmallBufferAsksForTheSizeNeeded) {
  Write(paths_.system, "nameserver 192.0.2.1\nnameserver 192.0.2.2\n");
  Answer a = Query(64);
  EXPECT_EQ(a.status.code, kAdapterQueryBufferOverflow);
  // Sixty-four bytes is too small; the size asked for is one adapter record, two server records
  // and 32 bytes more per server, and a second query with exactly that size succeeds.
  EXPECT_EQ(a.status.size, adapters::kAdapterSize + 2 * adapters::kDnsServerSize + 2 * 32);
  EXPECT_EQ(Query(a.status.size).status.code, kAdapterQuerySuccess);
}

TEST_F(ResolvConfSystemTest, UnreadableOrHugeFileFailsTheQuery) {
  // No file has been written yet, so the open fails: the status must be neither success nor
  // overflow, and it carries the open error.
  Answer missing = Query();
  EXPECT_NE(missing.status.code, kAdapterQuerySuccess);
  EXPECT_NE(missing.status.code, kAdapterQueryBufferOverflow);
  EXPECT_EQ(missing.status.message, "open " + paths_.system + ": No such file or directory");

  // One byte over 1048576 is refused because of its size.
  Write(paths_.system, std::string((1 << 20) + 1, '#'));
  EXPECT_EQ(Query().status.message, "read " + paths_.system + ": larger than 1048576 bytes");

  // A directory at the configured path must also fail the query; only the failure is checked.
  std::filesystem::create_directory(paths_.system + ".d");
  paths_.system += ".d";
  EXPECT_NE(Query().status.code, kAdapterQuerySuccess);
}

TEST(PathTest, JoinAndAbsolute) {
  std::string sep(1, kPathSeparator);
  // Empty parts are dropped, a part that already ends in a slash gets no second separator, and an
  // empty first part leaves a relative result.
  EXPECT_EQ(JoinPath({"/win", "System32", "", "x.exe"}), "/win" + sep + "System32" + sep + "x.exe");
  EXPECT_EQ(JoinPath({"/win/", "x"}), "/win/x");
  EXPECT_EQ(JoinPath({"", "a"}), "a");
#if !defined(_WIN32)
  EXPECT_TRUE(IsAbsolutePath("/usr"));
  EXPECT_FALSE(IsAbsolutePath("usr/bin"));
  EXPECT_FALSE(IsAbsolutePath(""));
#endif
}

}  // namespace
}  // namespace cv::platform
