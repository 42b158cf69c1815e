/*
 * Reads and writes the chain of Windows adapter-address records in a plain byte buffer, with the
 * record layout pinned at compile time. Mirror structs are checked against the offset constants,
 * and on 64-bit Windows the real headers are checked too, so a layout change fails the build.
 * AdapterWalker::Next follows each absolute pointer only after Locate shows the target range lies
 * inside the buffer, and reads fields with little-endian helpers instead of casting.
 * WriteAdapterRecords lays out the same chain starting at the buffer's first byte, so
 * AdapterWalker can read back a buffer it fills.
 */
#include "platform/adapters.h"

#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#if defined(_WIN64)
// <iphlpapi.h> declares IP_ADAPTER_ADDRESSES only after the socket headers.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#endif

namespace cv::platform {
namespace {

// Mirrors of the 64-bit records, only to pin the offsets above. Pointers are 64-bit integers.
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
// The 8-byte pointer plus the 4-byte length make 12 bytes, padded to 16 by the pointer's
// alignment.
struct SocketAddress {
  uint64_t lpSockaddr;
  int32_t iSockaddrLength;
};
// Natural alignment gives the pinned offsets: Length 0, IfIndex 4, Next 8, then the seven pointers
// from 16, FirstDnsServerAddress at 48, PhysicalAddress 80, four uint32 fields from 88,
// Ipv6IfIndex 108, ZoneIndices 112 to 176, then six 8-byte fields, Ipv4Metric 216.
struct AdapterAddresses {
  uint32_t Length;
  uint32_t IfIndex;
  uint64_t Next;
  uint64_t AdapterName;
  uint64_t FirstUnicastAddress;
  uint64_t FirstAnycastAddress;
  uint64_t FirstMulticastAddress;
  uint64_t FirstDnsServerAddress;
  uint64_t DnsSuffix;
  uint64_t Description;
  uint64_t FriendlyName;
  uint8_t PhysicalAddress[8];
  uint32_t PhysicalAddressLength;
  uint32_t Flags;
  uint32_t Mtu;
  uint32_t IfType;
  uint32_t OperStatus;
  uint32_t Ipv6IfIndex;
  uint32_t ZoneIndices[16];
  uint64_t FirstPrefix;
  uint64_t TransmitLinkSpeed;
  uint64_t ReceiveLinkSpeed;
  uint64_t FirstWinsServerAddress;
  uint64_t FirstGatewayAddress;
  uint32_t Ipv4Metric;
  uint32_t Ipv6Metric;
  uint64_t Luid;
  SocketAddress Dhcpv4Server;
  uint32_t CompartmentId;
  Guid NetworkGuid;
  uint32_t ConnectionType;
  uint32_t TunnelType;
  SocketAddress Dhcpv6Server;
  uint8_t Dhcpv6ClientDuid[130];
  uint32_t Dhcpv6ClientDuidLength;
  uint32_t Dhcpv6Iaid;
  uint64_t FirstDnsSuffix;
};
// Length 0, Reserved 4, Next 8, Address 16 (its length at 24), 32 bytes in all.
struct DnsServerAddress {
  uint32_t Length;
  uint32_t Reserved;
  uint64_t Next;
  SocketAddress Address;
};

namespace a = adapters;
// offsetof is only well-defined on standard-layout types.
static_assert(std::is_standard_layout_v<AdapterAddresses>);
static_assert(sizeof(SocketAddress) == 16);
static_assert(sizeof(AdapterAddresses) == a::kAdapterSize);
static_assert(offsetof(AdapterAddresses, Next) == a::kAdapterNextOffset);
static_assert(offsetof(AdapterAddresses, FirstDnsServerAddress) == a::kAdapterFirstDnsServerOffset);
static_assert(offsetof(AdapterAddresses, Ipv6IfIndex) == a::kAdapterIpv6IfIndexOffset);
static_assert(offsetof(AdapterAddresses, Ipv4Metric) == a::kAdapterIpv4MetricOffset);
static_assert(offsetof(AdapterAddresses, Ipv6Metric) == a::kAdapterIpv6MetricOffset);
static_assert(sizeof(DnsServerAddress) == a::kDnsServerSize);
static_assert(offsetof(DnsServerAddress, Next) == a::kDnsServerNextOffset);
static_assert(offsetof(DnsServerAddress, Address) == a::kDnsServerSockaddrOffset);
static_assert(offsetof(DnsServerAddress, Address) + offsetof(SocketAddress, iSockaddrLength) ==
              a::kDnsServerSockaddrLengthOffset);

#if defined(_WIN64)
static_assert(sizeof(IP_ADAPTER_ADDRESSES_LH) == a::kAdapterSize);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, Next) == a::kAdapterNextOffset);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, FirstDnsServerAddress) ==
              a::kAdapterFirstDnsServerOffset);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, Ipv6IfIndex) == a::kAdapterIpv6IfIndexOffset);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, Ipv4Metric) == a::kAdapterIpv4MetricOffset);
static_assert(offsetof(IP_ADAPTER_ADDRESSES_LH, Ipv6Metric) == a::kAdapterIpv6MetricOffset);
static_assert(sizeof(IP_ADAPTER_DNS_SERVER_ADDRESS_XP) == a::kDnsServerSize);
static_assert(offsetof(IP_ADAPTER_DNS_SERVER_ADDRESS_XP, Next) == a::kDnsServerNextOffset);
static_assert(offsetof(IP_ADAPTER_DNS_SERVER_ADDRESS_XP, Address) == a::kDnsServerSockaddrOffset);
// The walker reads socket addresses byte by byte, so their family values, sizes and field offsets
// are pinned as well.
static_assert(AF_INET == a::kFamilyInet && AF_INET6 == a::kFamilyInet6);
static_assert(sizeof(sockaddr_in) == a::kInet4MinLength);
static_assert(sizeof(sockaddr_in6) == a::kInet6MinLength);
static_assert(offsetof(sockaddr_in6, sin6_addr) == a::kInet6AddrOffset);
static_assert(offsetof(sockaddr_in6, sin6_scope_id) == a::kInet6ScopeOffset);
#endif

// Little-endian readers and writers over a byte span; the caller has checked the bounds.
uint16_t Get16(const std::byte* p) {
  return static_cast<uint16_t>(std::to_integer<uint16_t>(p[0]) |
                               (std::to_integer<uint16_t>(p[1]) << 8));
}
uint32_t Get32(const std::byte* p) {
  uint32_t v = 0;
  // Going from the last byte down leaves p[0] least significant: bytes 01 02 03 04 give
  // 0x04030201.
  for (int i = 3; i >= 0; --i) v = (v << 8) | std::to_integer<uint32_t>(p[i]);
  return v;
}
uint64_t Get64(const std::byte* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | std::to_integer<uint64_t>(p[i]);
  return v;
}
// Writes the low `bytes` bytes of v, least significant first: Put(p, 448, 4) writes C0 01 00 00.
void Put(std::byte* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::byte>((v >> (8 * i)) & 0xff);
}

// Addresses as integers, so record pointers and buffer positions compare with plain arithmetic.
uint64_t AddressOf(const std::byte* p) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

// Compares against the space left instead of computing off + size, which could wrap. With 1000
// bytes at base B, address B+990 with size 16 leaves 10 bytes, so the result is nullopt.
std::optional<size_t> AdapterWalker::Locate(uint64_t address, size_t size) const {
  uint64_t base = AddressOf(buffer_.data());
  if (address < base) return std::nullopt;
  uint64_t off = address - base;
  if (off > buffer_.size() || size > buffer_.size() - off) return std::nullopt;
  return static_cast<size_t>(off);
}

// Each call reads one record and its DNS server list, then keeps the record's Next for the
// following call.
std::optional<AdapterEntry> AdapterWalker::Next() {
  // The first record is the start of the buffer, whatever its address.
  bool first = !started_;
  if (first) {
    started_ = true;
    next_ = AddressOf(buffer_.data());
  }
  // Only after the first record does a zero Next end the chain. The count cap stops a chain that
  // loops back.
  if ((!first && next_ == 0) || index_ >= adapters::kMaxAdapters) return std::nullopt;

  // The whole record must lie in the buffer before any of its fields is read.
  std::optional<size_t> off = Locate(next_, adapters::kAdapterSize);
  if (!off) {
    throw AdapterRecordFault(
        fmt::format("adapter record at {:#x} does not lie inside the buffer of {} bytes", next_,
                    buffer_.size()),
        fmt::format("adapter {}", index_));
  }
  const std::byte* rec = buffer_.data() + *off;
  AdapterEntry e;
  e.index = index_;
  e.offset = *off;
  e.ipv6_if_index = Get32(rec + adapters::kAdapterIpv6IfIndexOffset);
  e.ipv4_metric = Get32(rec + adapters::kAdapterIpv4MetricOffset);
  e.ipv6_metric = Get32(rec + adapters::kAdapterIpv6MetricOffset);

  uint64_t server = Get64(rec + adapters::kAdapterFirstDnsServerOffset);
  // n counts every entry, skipped ones too, and is the number Position reports.
  for (size_t n = 0; server != 0; ++n) {
    auto where = [&](std::optional<size_t> server_off) {
      std::string pos = fmt::format("adapter {} at offset {}, DNS server {}", index_, *off, n);
      if (server_off) pos += fmt::format(" at offset {}", *server_off);
      return pos;
    };
    if (n >= adapters::kMaxDnsServersPerAdapter) {
      throw AdapterRecordFault(fmt::format("DNS server list has more than {} entries",
                                           adapters::kMaxDnsServersPerAdapter),
                               where(std::nullopt));
    }
    std::optional<size_t> soff = Locate(server, adapters::kDnsServerSize);
    if (!soff) {
      throw AdapterRecordFault(
          fmt::format("DNS server entry at {:#x} does not lie inside the buffer of {} bytes",
                      server, buffer_.size()),
          where(std::nullopt));
    }
    const std::byte* srv = buffer_.data() + *soff;
    uint64_t sa = Get64(srv + adapters::kDnsServerSockaddrOffset);
    // The length is a signed INT. A negative value fails the check below, so the entry is skipped.
    int32_t len = static_cast<int32_t>(Get32(srv + adapters::kDnsServerSockaddrLengthOffset));
    // Too short for any family we read: skipped without looking at the pointer.
    if (len >= static_cast<int32_t>(adapters::kInet4MinLength)) {
      // The whole claimed length must lie inside the buffer, not only the bytes read.
      std::optional<size_t> aoff = Locate(sa, static_cast<size_t>(len));
      if (!aoff) {
        throw AdapterRecordFault(
            fmt::format("socket address at {:#x} of {} bytes does not lie inside the buffer of "
                        "{} bytes",
                        sa, len, buffer_.size()),
            where(soff));
      }
      const std::byte* p = buffer_.data() + *aoff;
      uint16_t family = Get16(p);
      AdapterDnsServer d;
      d.family = family;
      // IPv4 needs only the 16 bytes already checked. IPv6 also needs 28, since its address runs
      // to byte 24. Other families are dropped, but the list goes on.
      if (family == adapters::kFamilyInet) {
        std::memcpy(d.addr.data(), p + adapters::kInet4AddrOffset, 4);
        e.dns_servers.push_back(d);
      } else if (family == adapters::kFamilyInet6 &&
                 static_cast<size_t>(len) >= adapters::kInet6MinLength) {
        std::memcpy(d.addr.data(), p + adapters::kInet6AddrOffset, 16);
        e.dns_servers.push_back(d);
      }
    }
    // The next entry is followed even when this entry's address was skipped.
    server = Get64(srv + adapters::kDnsServerNextOffset);
  }

  // State advances only after the record was read in full. A fault leaves index_ on the failing
  // adapter.
  next_ = Get64(rec + adapters::kAdapterNextOffset);
  ++index_;
  return e;
}

SocketAddressFields SocketAddressFields::Inet4(std::array<uint8_t, 4> a) {
  SocketAddressFields s;
  s.family = adapters::kFamilyInet;
  std::memcpy(s.addr.data(), a.data(), 4);
  // The length of sockaddr_in, the least the walker accepts.
  s.length = static_cast<int32_t>(adapters::kInet4MinLength);
  return s;
}

SocketAddressFields SocketAddressFields::Inet6(const std::array<uint8_t, 16>& a,
                                               uint32_t scope_id) {
  SocketAddressFields s;
  s.family = adapters::kFamilyInet6;
  s.addr = a;
  // The length of sockaddr_in6, which the walker needs for an IPv6 entry.
  s.length = static_cast<int32_t>(adapters::kInet6MinLength);
  s.scope_id = scope_id;
  return s;
}

// Sizes the whole layout first, then fills three consecutive areas (records, server entries,
// socket addresses) with running offsets.
size_t WriteAdapterRecords(std::span<std::byte> buffer, const std::vector<AdapterFields>& list) {
  // Room for a socket address: its claimed length, at least a whole sockaddr_in6, 8-aligned.
  auto room = [](const SocketAddressFields& s) {
    // Each entry gets room for at least 28 bytes, rounded up to a multiple of 8. A length of 16
    // gives 32, 28 gives 32, and 40 gives 40. A zero or negative length gives 32.
    size_t n = adapters::kInet6MinLength;
    if (s.length > 0 && static_cast<size_t>(s.length) > n) n = static_cast<size_t>(s.length);
    return (n + 7) & ~size_t{7};
  };
  size_t servers = 0, sockaddrs = 0;
  for (const AdapterFields& ad : list) {
    servers += ad.dns_servers.size();
    for (const SocketAddressFields& s : ad.dns_servers) sockaddrs += room(s);
  }
  // Two adapters, one of them with one IPv4 server, need 2*448 + 32 + 32 = 960 bytes.
  size_t need =
      list.size() * adapters::kAdapterSize + servers * adapters::kDnsServerSize + sockaddrs;
  // A buffer that is too small is left untouched. An empty span is one way to learn the size.
  if (need > buffer.size()) return need;

  // Zeroing ends both chains: the last record's Next and the last server's Next stay 0, as do all
  // fields not written.
  std::memset(buffer.data(), 0, need);
  std::byte* base = buffer.data();
  size_t server_off = list.size() * adapters::kAdapterSize;
  size_t sa_off = server_off + servers * adapters::kDnsServerSize;
  for (size_t i = 0; i < list.size(); ++i) {
    const AdapterFields& ad = list[i];
    std::byte* rec = base + i * adapters::kAdapterSize;
    Put(rec, adapters::kAdapterSize, 4);  // Length
    // Only records before the last get a Next.
    if (i + 1 < list.size())
      Put(rec + adapters::kAdapterNextOffset, AddressOf(rec + adapters::kAdapterSize), 8);
    Put(rec + adapters::kAdapterIpv6IfIndexOffset, ad.ipv6_if_index, 4);
    Put(rec + adapters::kAdapterIpv4MetricOffset, ad.ipv4_metric, 4);
    Put(rec + adapters::kAdapterIpv6MetricOffset, ad.ipv6_metric, 4);
    // link is the pointer slot to fill next: first the record's FirstDnsServerAddress, then each
    // entry's Next.
    std::byte* link = rec + adapters::kAdapterFirstDnsServerOffset;
    for (const SocketAddressFields& s : ad.dns_servers) {
      std::byte* srv = base + server_off;
      server_off += adapters::kDnsServerSize;
      Put(link, AddressOf(srv), 8);
      link = srv + adapters::kDnsServerNextOffset;
      Put(srv, adapters::kDnsServerSize, 4);  // Length
      std::byte* sa = base + sa_off;
      sa_off += room(s);
      Put(srv + adapters::kDnsServerSockaddrOffset, AddressOf(sa), 8);
      // The claimed length is written as given, even when it is below 16. The walker then skips
      // that entry, although its bytes are written.
      Put(srv + adapters::kDnsServerSockaddrLengthOffset, static_cast<uint32_t>(s.length), 4);
      Put(sa, s.family, 2);
      // Any family other than IPv6 gets the IPv4 layout.
      if (s.family == adapters::kFamilyInet6) {
        std::memcpy(sa + adapters::kInet6AddrOffset, s.addr.data(), 16);
        Put(sa + adapters::kInet6ScopeOffset, s.scope_id, 4);
      } else {
        std::memcpy(sa + adapters::kInet4AddrOffset, s.addr.data(), 4);
      }
    }
  }
  return need;
}

// ---- IP address text ----

}  // namespace cv::platform
