// Adapter-address records and resolv.conf texts.
//
// The first input byte picks the decoder. Even: the rest is an adapter-record buffer. A record
// buffer holds absolute addresses, which fuzz input cannot know, so every 8-byte word of the form
// 0x0000C0DE'xxxxxxxx is rewritten to the buffer's address plus xxxxxxxx (offsets past the end
// included) before the walk; any other word is left as it is, a wild pointer. The walk must end,
// or stop with AdapterRecordFault, without reading outside the buffer. Odd: the rest is a
// resolv.conf text; its servers, written as records and walked back, must come out as they went
// in, and every canonical address text must parse back to the same address.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "network/dnsresolvers.h"
#include "platform/adapters.h"
#include "platform/resolvers.h"

namespace {

constexpr uint64_t kOffsetTag = 0x0000C0DEull;

void WalkRecords(const uint8_t* data, size_t size) {
  std::vector<uint64_t> words((size + 7) / 8);
  if (size > 0) std::memcpy(words.data(), data, size);
  auto base = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(words.data()));
  for (size_t i = 0; i < size / 8; ++i) {
    if ((words[i] >> 32) == kOffsetTag) words[i] = base + (words[i] & 0xffffffffu);
  }
  std::span<const std::byte> buffer(reinterpret_cast<const std::byte*>(words.data()), size);
  try {
    (void)cv::dnsresolvers::processWindowsAddresses(cv::Background(), buffer);
  } catch (const cv::platform::AdapterRecordFault&) {
  }
}

void RoundTripResolvConf(std::string_view text) {
  using namespace cv::platform;
  std::vector<IpText> servers = ParseResolvConf(text, SIZE_MAX);
  AdapterFields adapter;
  for (const IpText& ip : servers) {
    std::string canonical = FormatIpText(ip);
    std::optional<IpText> again = ParseIpText(canonical);
    if (!again || FormatIpText(*again) != canonical) __builtin_trap();
    if (ip.is_v4) {
      adapter.dns_servers.push_back(
          SocketAddressFields::Inet4({ip.bytes[0], ip.bytes[1], ip.bytes[2], ip.bytes[3]}));
    } else {
      adapter.dns_servers.push_back(SocketAddressFields::Inet6(ip.bytes));
    }
  }
  size_t need = WriteAdapterRecords({}, {adapter});
  std::vector<uint64_t> words((need + 7) / 8);
  std::span<std::byte> buffer(reinterpret_cast<std::byte*>(words.data()), need);
  WriteAdapterRecords(buffer, {adapter});
  AdapterWalker walker(buffer);
  std::optional<AdapterEntry> e = walker.Next();
  if (!e || walker.Next() || e->dns_servers.size() != servers.size()) __builtin_trap();
  for (size_t i = 0; i < servers.size(); ++i) {
    size_t n = servers[i].is_v4 ? 4 : 16;
    if (std::memcmp(e->dns_servers[i].addr.data(), servers[i].bytes.data(), n) != 0)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    WalkRecords(data + 1, size - 1);
  } else {
    RoundTripResolvConf(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  return 0;
}
