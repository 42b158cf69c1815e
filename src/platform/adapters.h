// Adapter-address records as the Windows adapter query writes them, read from a plain byte buffer.
//
// GetAdaptersAddresses fills a caller's buffer with a chain of IP_ADAPTER_ADDRESSES records linked
// through absolute pointers into that same buffer; each record points to a list of
// IP_ADAPTER_DNS_SERVER_ADDRESS entries, each of which points to a socket address. Nothing here
// calls the system: AdapterWalker reads such a buffer on any platform, checking that every pointer
// it follows and every record it reads lies entirely inside the buffer before touching it, so a
// damaged buffer ends in an AdapterRecordFault instead of a read past its end. WriteAdapterRecords
// writes the same layout (tests, fuzzing, and the backends that have no such system call).
//
// The offsets are those of the 64-bit Windows headers and are pinned by static_asserts against a
// mirror of the records (and against the real headers when built for 64-bit Windows). Integers are
// little-endian and pointers 8 bytes wide, whatever the build platform.
//
// Also here: IP address text, parsed and formatted without the system's inet functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/iptext.h"

namespace cv::platform {

namespace adapters {

// IP_ADAPTER_ADDRESSES_LH.
inline constexpr size_t kAdapterSize = 448;
inline constexpr size_t kAdapterNextOffset = 8;
inline constexpr size_t kAdapterFirstDnsServerOffset = 48;
inline constexpr size_t kAdapterIpv6IfIndexOffset = 108;
inline constexpr size_t kAdapterIpv4MetricOffset = 216;
inline constexpr size_t kAdapterIpv6MetricOffset = 220;

// IP_ADAPTER_DNS_SERVER_ADDRESS_XP; its Address member is a SOCKET_ADDRESS (pointer, INT length).
inline constexpr size_t kDnsServerSize = 32;
inline constexpr size_t kDnsServerNextOffset = 8;
inline constexpr size_t kDnsServerSockaddrOffset = 16;
inline constexpr size_t kDnsServerSockaddrLengthOffset = 24;

// Windows socket addresses: the family is the first 16-bit field.
inline constexpr uint16_t kFamilyInet = 2;
inline constexpr uint16_t kFamilyInet6 = 23;
inline constexpr size_t kInet4AddrOffset = 4;    // sockaddr_in.sin_addr
inline constexpr size_t kInet4MinLength = 16;    // sizeof(sockaddr_in)
inline constexpr size_t kInet6AddrOffset = 8;    // sockaddr_in6.sin6_addr
inline constexpr size_t kInet6ScopeOffset = 24;  // sockaddr_in6.sin6_scope_id
inline constexpr size_t kInet6MinLength = 28;    // sizeof(sockaddr_in6)

// Bounds of a walk. A real system lists a handful of servers per adapter; a longer list can only
// be a cycle or garbage.
inline constexpr size_t kMaxAdapters = 1000;
inline constexpr size_t kMaxDnsServersPerAdapter = 1000;

}  // namespace adapters

// One DNS server entry of an adapter whose socket address is IPv4 or IPv6 and long enough.
struct AdapterDnsServer {
  uint16_t family = 0;             // adapters::kFamilyInet or adapters::kFamilyInet6
  std::array<uint8_t, 16> addr{};  // the first 4 bytes for IPv4
};

// The fields of one adapter record that the resolver discovery reads.
struct AdapterEntry {
  size_t index = 0;   // position in the chain, from 0
  size_t offset = 0;  // offset of the record in the buffer
  uint32_t ipv6_if_index = 0;
  uint32_t ipv4_metric = 0;
  uint32_t ipv6_metric = 0;
  // In list order; entries of another family or with too short a socket address are left out.
  std::vector<AdapterDnsServer> dns_servers;
};

// A record or pointer that does not lie inside the buffer, or a list that does not end.
// what() describes the fault, Position() where the walk was ("adapter 2 at offset 896, DNS server
// 1 at offset 1376").
class AdapterRecordFault : public std::runtime_error {
 public:
  AdapterRecordFault(const std::string& what, std::string position)
      : std::runtime_error(what), position_(std::move(position)) {}
  const std::string& Position() const { return position_; }

 private:
  std::string position_;
};

// Walks the adapter chain that starts at the first byte of the buffer. The buffer must stay where
// it is while the walk runs, since the records point into it by address. Not thread-safe.
class AdapterWalker {
 public:
  explicit AdapterWalker(std::span<const std::byte> buffer) : buffer_(buffer) {}

  // The next record; nullopt at the end of the chain or once kMaxAdapters records were read.
  // Throws AdapterRecordFault.
  std::optional<AdapterEntry> Next();

 private:
  // The offset of [address, address + size) in the buffer, or nullopt when it is not inside.
  std::optional<size_t> Locate(uint64_t address, size_t size) const;
  std::span<const std::byte> buffer_;
  uint64_t next_ = 0;  // address of the next record
  size_t index_ = 0;
  bool started_ = false;
};

// A socket address to write: the family, the address bytes and the length the entry claims.
struct SocketAddressFields {
  uint16_t family = 0;
  std::array<uint8_t, 16> addr{};
  int32_t length = 0;
  uint32_t scope_id = 0;  // IPv6 only

  static SocketAddressFields Inet4(std::array<uint8_t, 4> a);
  static SocketAddressFields Inet6(const std::array<uint8_t, 16>& a, uint32_t scope_id = 0);
};

struct AdapterFields {
  uint32_t ipv6_if_index = 0;
  uint32_t ipv4_metric = 0;
  uint32_t ipv6_metric = 0;
  std::vector<SocketAddressFields> dns_servers;
};

// Writes the adapters into the buffer in the system's layout: the adapter records first, then
// the DNS server entries, then the socket addresses, every pointer an absolute address into the
// buffer. Returns the number of bytes the records need; when that exceeds the buffer, nothing is
// written. The buffer must be 8-byte aligned.
size_t WriteAdapterRecords(std::span<std::byte> buffer, const std::vector<AdapterFields>& adapters);

// IP text forms (shared with the rest of the program).
using iptext::FormatIpText;
using iptext::FormatIPv4;
using iptext::FormatIPv6;
using iptext::IpText;
using iptext::IsIPv4Mapped;
using iptext::IsLinkLocalUnicast;
using iptext::ParseIpText;

}  // namespace cv::platform
