/*
 * Tests the adapter-record layer. WriteAdapterRecords lays out adapter records, then DNS server
 * entries, then socket addresses in one byte buffer, linked by absolute addresses. AdapterWalker
 * follows those links and yields AdapterEntry values, or throws AdapterRecordFault with a readable
 * position. The Records helper builds an aligned buffer and lets cases overwrite single pointer or
 * length fields to produce damaged input. The file also checks ParseIpText and FormatIpText on
 * canonical, mapped, zoned and malformed addresses.
 */
#include "platform/adapters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace cv::platform {
namespace {

namespace a = adapters;

// An 8-byte aligned buffer of records, with helpers to patch fields in place.
struct Records {
  // Called with an empty span, WriteAdapterRecords writes nothing and only returns the size it
  // needs. The words are rounded up, but size stays exact. For example, need 100 with no extra
  // gives 13 words (104 bytes), yet the span is still 100 bytes, so a record reaching past the end
  // is caught.
  explicit Records(const std::vector<AdapterFields>& list, size_t extra = 0) {
    size_t need = WriteAdapterRecords({}, list);
    words.resize((need + extra + 7) / 8);
    size = need + extra;
    EXPECT_EQ(WriteAdapterRecords(Bytes(), list), need);
  }
  std::span<std::byte> Bytes() { return {reinterpret_cast<std::byte*>(words.data()), size}; }
  // This is the absolute address of byte off, which is the form the record link fields hold.
  uint64_t Address(size_t off) { return reinterpret_cast<uintptr_t>(Bytes().data() + off); }
  // memcpy allows writing at offsets that are not aligned for a uint64_t.
  void Put64(size_t off, uint64_t v) { std::memcpy(Bytes().data() + off, &v, 8); }
  void Put32(size_t off, uint32_t v) { std::memcpy(Bytes().data() + off, &v, 4); }
  uint64_t Get64(size_t off) {
    uint64_t v;
    std::memcpy(&v, Bytes().data() + off, 8);
    return v;
  }
  // Walk collects entries until Next returns nullopt. Any AdapterRecordFault passes through to the
  // caller.
  std::vector<AdapterEntry> Walk() {
    AdapterWalker w(Bytes());
    std::vector<AdapterEntry> out;
    while (std::optional<AdapterEntry> e = w.Next()) out.push_back(std::move(*e));
    return out;
  }
  std::vector<uint64_t> words;
  size_t size = 0;
};

// If parsing fails, the test is marked failed but gets all-zero bytes so it can continue.
std::array<uint8_t, 16> V6(std::string_view text) {
  std::optional<IpText> ip = ParseIpText(text);
  EXPECT_TRUE(ip && !ip->is_v4) << text;
  return ip ? ip->bytes : std::array<uint8_t, 16>{};
}

// Offsets of the records WriteAdapterRecords lays out: adapters, then servers, then sockaddrs.
size_t ServerOffset(size_t adapters, size_t n) {
  // Example: with 2 adapters, server 1 starts at 2*kAdapterSize + kDnsServerSize. Server 3 is the
  // first byte past all three servers, which is where the socket addresses begin.
  return adapters * a::kAdapterSize + n * a::kDnsServerSize;
}

TEST(AdapterWalkerTest, ReadsWhatWasWritten) {
  SocketAddressFields wrong_family = SocketAddressFields::Inet4({1, 1, 1, 1});
  wrong_family.family = 17;
  SocketAddressFields short_v4 = SocketAddressFields::Inet4({2, 2, 2, 2});
  short_v4.length = 15;
  SocketAddressFields short_v6 = SocketAddressFields::Inet6(V6("2001:db8::2"));
  short_v6.length = 27;  // long enough for IPv4, not for IPv6
  SocketAddressFields negative = SocketAddressFields::Inet4({3, 3, 3, 3});
  negative.length = -1;
  SocketAddressFields long_v4 = SocketAddressFields::Inet4({4, 4, 4, 4});
  long_v4.length = 64;

  // Of the first adapter's seven addresses, only the plain IPv4, the IPv6 and the over-long IPv4
  // survive. A wrong family, a length below the family's size, and a negative length are skipped
  // without a fault.
  Records r({{7,
              25,
              30,
              {SocketAddressFields::Inet4({10, 0, 0, 1}), wrong_family, short_v4,
               SocketAddressFields::Inet6(V6("fe80::1"), 7), short_v6, negative, long_v4}},
             {0, 0, 0, {}},
             {3, 5, 6, {SocketAddressFields::Inet6(V6("2001:db8::53"))}}});
  std::vector<AdapterEntry> got = r.Walk();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].ipv6_if_index, 7u);
  EXPECT_EQ(got[0].ipv4_metric, 25u);
  EXPECT_EQ(got[0].ipv6_metric, 30u);
  // Adapters lie one after another from offset 0, so the second starts at kAdapterSize.
  EXPECT_EQ(got[0].offset, 0u);
  ASSERT_EQ(got[0].dns_servers.size(), 3u);
  EXPECT_EQ(got[0].dns_servers[0].family, a::kFamilyInet);
  // An IPv4 server is held in the first four bytes of the 16-byte addr.
  EXPECT_EQ(FormatIPv4(std::span<const uint8_t, 16>(got[0].dns_servers[0].addr).subspan<0, 4>()),
            "10.0.0.1");
  EXPECT_EQ(got[0].dns_servers[1].family, a::kFamilyInet6);
  EXPECT_EQ(FormatIPv6(got[0].dns_servers[1].addr), "fe80::1");
  EXPECT_EQ(FormatIPv4(std::span<const uint8_t, 16>(got[0].dns_servers[2].addr).subspan<0, 4>()),
            "4.4.4.4");
  EXPECT_TRUE(got[1].dns_servers.empty());
  EXPECT_EQ(got[1].index, 1u);
  EXPECT_EQ(got[1].offset, a::kAdapterSize);
  ASSERT_EQ(got[2].dns_servers.size(), 1u);
  EXPECT_EQ(FormatIPv6(got[2].dns_servers[0].addr), "2001:db8::53");
}

TEST(AdapterWalkerTest, WriteReportsTheSizeNeededAndLeavesASmallBufferAlone) {
  std::vector<AdapterFields> list = {{0, 1, 1, {SocketAddressFields::Inet4({9, 9, 9, 9})}}};
  size_t need = WriteAdapterRecords({}, list);
  // One adapter record, one server entry and 32 bytes for its socket address.
  EXPECT_EQ(need, a::kAdapterSize + a::kDnsServerSize + 32);
  // The buffer is filled with a pattern and made one byte too short. Any change to a word would
  // show that the writer touched a buffer it could not fill.
  std::vector<uint64_t> words(need / 8, 0x5a5a5a5a5a5a5a5aull);
  std::span<std::byte> small(reinterpret_cast<std::byte*>(words.data()), need - 1);
  EXPECT_EQ(WriteAdapterRecords(small, list), need);
  for (uint64_t w : words) EXPECT_EQ(w, 0x5a5a5a5a5a5a5a5aull);
}

TEST(AdapterWalkerTest, StopsAfterTheLargestNumberOfAdapters) {
  Records r({{0, 1, 1, {SocketAddressFields::Inet4({8, 8, 8, 8})}}});
  // The adapter links back to itself. The walk must stop at kMaxAdapters entries instead of
  // looping forever.
  r.Put64(a::kAdapterNextOffset, r.Address(0));  // the adapter points back at itself
  std::vector<AdapterEntry> got = r.Walk();
  EXPECT_EQ(got.size(), a::kMaxAdapters);
}

// Each case damages a valid buffer of two adapters (the first with two servers) and expects the
// walk to stop with a fault naming the place.
TEST(AdapterWalkerTest, DamagedRecordsAreFaults) {
  struct Case {
    std::string name;
    std::function<void(Records&)> damage;
    std::string what;      // a fragment of the description
    std::string position;  // the whole position
  };
  // s0 and s1 are the two server entries of the first adapter. sa0 is just past all three servers,
  // which is the first socket address.
  const size_t s0 = ServerOffset(2, 0), s1 = ServerOffset(2, 1);
  const size_t sa0 = ServerOffset(2, 3);
  std::vector<Case> cases = {
      {"next adapter past the end",
       [](Records& r) { r.Put64(a::kAdapterNextOffset, r.Address(r.size)); }, "adapter record at",
       "adapter 1"},
      {"next adapter overlapping the end",
       [](Records& r) { r.Put64(a::kAdapterNextOffset, r.Address(r.size - a::kAdapterSize + 8)); },
       "does not lie inside the buffer", "adapter 1"},
      {"next adapter before the buffer",
       [](Records& r) { r.Put64(a::kAdapterNextOffset, r.Address(0) - 8); }, "adapter record at",
       "adapter 1"},
      {"next adapter at a wild address",
       [](Records& r) { r.Put64(a::kAdapterNextOffset, ~uint64_t{0}); }, "adapter record at",
       "adapter 1"},
      {"first server outside", [](Records& r) { r.Put64(a::kAdapterFirstDnsServerOffset, 16); },
       "DNS server entry at", "adapter 0 at offset 0, DNS server 0"},
      {"second server overlapping the end",
       [s0](Records& r) { r.Put64(s0 + a::kDnsServerNextOffset, r.Address(r.size - 16)); },
       "DNS server entry at", "adapter 0 at offset 0, DNS server 1"},
      {"socket address outside",
       [s1](Records& r) { r.Put64(s1 + a::kDnsServerSockaddrOffset, 4096); },
       "socket address at 0x1000 of 28 bytes",
       "adapter 0 at offset 0, DNS server 1 at offset " + std::to_string(s1)},
      {"socket address longer than the rest of the buffer",
       [s0, sa0](Records& r) {
         // The length is set to one byte more than remains from the first socket address to the
         // end of the buffer.
         r.Put32(s0 + a::kDnsServerSockaddrLengthOffset, static_cast<uint32_t>(r.size - sa0 + 1));
       },
       "does not lie inside the buffer",
       "adapter 0 at offset 0, DNS server 0 at offset " + std::to_string(s0)},
      {"server list that never ends",
       [s1](Records& r) { r.Put64(s1 + a::kDnsServerNextOffset, r.Address(s1)); },
       "DNS server list has more than 1000 entries", "adapter 0 at offset 0, DNS server 1000"},
  };
  for (const Case& c : cases) {
    Records r({{0,
                1,
                1,
                {SocketAddressFields::Inet4({1, 0, 0, 1}),
                 SocketAddressFields::Inet6(V6("2001:db8::1"))}},
               {0, 2, 2, {SocketAddressFields::Inet4({1, 0, 0, 2})}}});
    c.damage(r);
    // Walk must throw. Reaching ADD_FAILURE means the damage went unnoticed.
    try {
      r.Walk();
      ADD_FAILURE() << c.name << ": no fault";
    } catch (const AdapterRecordFault& f) {
      EXPECT_NE(std::string(f.what()).find(c.what), std::string::npos)
          << c.name << ": " << f.what();
      EXPECT_EQ(f.Position(), c.position) << c.name;
    }
  }
}

// A buffer one byte shorter than a single adapter record, and an empty buffer, both fault on the
// first Next instead of returning nullopt.
TEST(AdapterWalkerTest, BufferTooSmallForOneRecordIsAFault) {
  std::vector<uint64_t> words(a::kAdapterSize / 8);
  std::span<const std::byte> b(reinterpret_cast<const std::byte*>(words.data()),
                               a::kAdapterSize - 1);
  AdapterWalker w(b);
  EXPECT_THROW(w.Next(), AdapterRecordFault);
  AdapterWalker empty({});
  EXPECT_THROW(empty.Next(), AdapterRecordFault);
}

TEST(IpTextTest, ParsesAndFormatsCanonically) {
  struct Case {
    std::string_view in;
    std::string_view want;  // empty: does not parse
  };
  for (Case c : {
           Case{"8.8.8.8", "8.8.8.8"},
           Case{"0.0.0.0", "0.0.0.0"},
           Case{"255.255.255.255", "255.255.255.255"},
           Case{"2001:4860:4860:0000:0000:0000:0000:8888", "2001:4860:4860::8888"},
           Case{"2001:DB8::A", "2001:db8::a"},
           Case{"::", "::"},
           Case{"::1", "::1"},
           Case{"1::", "1::"},
           Case{"1:0:0:2:0:0:0:3", "1:0:0:2::3"},       // the longest run
           Case{"1:0:0:2:3:0:0:4", "1::2:3:0:0:4"},     // the first of equal runs
           Case{"1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},  // a single zero group stays
           Case{"0001:0db8::0001", "1:db8::1"},
           Case{"::ffff:8.8.4.4", "8.8.4.4"},  // mapped: plain IPv4
           Case{"::FFFF:0808:0404", "8.8.4.4"},
           Case{"::ffff:1.2.3.4%eth0", "1.2.3.4"},
           Case{"::1.2.3.4", "::102:304"},  // compatible form is not mapped
           Case{"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
           Case{"fe80::1%12", "fe80::1%12"},
           Case{"FE80::ABCD%Ethernet 2", "fe80::abcd%Ethernet 2"},
           Case{"", ""},
           Case{"1.2.3", ""},
           Case{"1.2.3.4.5", ""},
           Case{"1.2.3.256", ""},
           Case{"01.2.3.4", ""},
           Case{"1.2.3.4%eth0", ""},
           Case{" 1.2.3.4", ""},
           Case{"1:2:3:4:5:6:7", ""},
           Case{"1:2:3:4:5:6:7:8:9", ""},
           Case{"1:2:3:4:5:6:7::8", ""},
           Case{"1:2:3:4::5:6:7:8", ""},
           Case{"1::2::3", ""},
           Case{":1::2", ""},
           Case{"1::2:", ""},
           Case{"12345::", ""},
           Case{"fe80::1%", ""},
           Case{"::ffff:1.2.3", ""},
           Case{"1:2:3:4:5:6:7:1.2.3.4", ""},
           Case{"g::1", ""},
           Case{"dns.example", ""},
       }) {
    // An IPv4-mapped address formats as plain IPv4 and drops its zone. An IPv6 zone after "%" is
    // kept as written. An IPv4 address with a zone does not parse.
    std::optional<IpText> ip = ParseIpText(c.in);
    if (c.want.empty()) {
      EXPECT_FALSE(ip) << c.in;
      continue;
    }
    ASSERT_TRUE(ip) << c.in;
    EXPECT_EQ(FormatIpText(*ip), c.want) << c.in;
  }
}

TEST(IpTextTest, RawIPv6FormKeepsMappedAddressesAsIPv6) {
  // FormatIPv6 works on raw bytes, so a mapped address stays IPv6 in the dotted-tail form.
  EXPECT_EQ(FormatIPv6(V6("::ffff:8.8.4.4")), "::ffff:8.8.4.4");
  EXPECT_EQ(FormatIPv6(V6("0:0:0:0:0:0:0:0")), "::");
  // fe80::/10 runs up to febf. fec0 is outside it.
  EXPECT_TRUE(IsLinkLocalUnicast(V6("febf::1")));
  EXPECT_FALSE(IsLinkLocalUnicast(V6("fec0::1")));
}

}  // namespace
}  // namespace cv::platform
