/*
 * Reads the SSID of the connected Wi-Fi network through the WlanApi interface. GetSSID loads the
 * library and resolves its functions, then opens a handle and enumerates the interfaces. It passes
 * that list to LastConnectedInterface, asks for the available networks of the GUID it returns, and
 * passes that list to ConnectedNetworkSSID. Each list walk reads only whole entries, found by
 * EntryCount and Entry, and decodes them with ReadLE32. ScopeExit guards release the handle and
 * the lists in reverse order on every return path.
 */
#include "platform/wlan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/scope_exit.h"
#include "base/utf8.h"

namespace cv::platform::wlan {

namespace {

// One interface entry plus the header is 8 + 532 = 540 bytes.
static_assert(ListSize(1, kInterfaceInfoSize) == 540);
// The state word is the last four bytes of an interface entry.
static_assert(kInterfaceStateOffset + 4 == kInterfaceInfoSize);
// An SSID of at most 32 bytes (516..548) ends before the flags at 620.
static_assert(kSsidOffset + kMaxSsidLength <= kNetworkFlagsOffset);
static_assert(kNetworkFlagsOffset + 8 == kAvailableNetworkSize);  // flags, then one reserved word

// Reads little-endian on any host: bytes 01 02 00 00 give 0x0201. The caller keeps at + 3 inside
// the span.
uint32_t ReadLE32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The entries that the header announces and that lie wholly inside the list.
size_t EntryCount(std::span<const uint8_t> list, size_t entry_size) {
  if (list.size() < kListHeaderSize) return 0;
  // Example: a 1000-byte list of 532-byte entries fits (1000 - 8) / 532 = 1 entry, so a header
  // count of 5 yields 1.
  size_t fit = (list.size() - kListHeaderSize) / entry_size;
  return std::min<size_t>(ReadLE32(list, 0), fit);
}

std::span<const uint8_t> Entry(std::span<const uint8_t> list, size_t i, size_t entry_size) {
  return list.subspan(kListHeaderSize + i * entry_size, entry_size);
}

Error CallError(std::string_view what, WlanApi& api, uint32_t code) {
  return Error::New(fmt::format("{}, [{}]:{}", what, code, api.ErrorMessage(code)));
}

}  // namespace

Result<Guid> LastConnectedInterface(std::span<const uint8_t> list) {
  bool found = false;
  Guid guid{};
  size_t n = EntryCount(list, kInterfaceInfoSize);
  for (size_t i = 0; i < n; ++i) {
    std::span<const uint8_t> e = Entry(list, i, kInterfaceInfoSize);
    // No break here, so a later connected interface overwrites an earlier one.
    if (ReadLE32(e, kInterfaceStateOffset) & 1u) {
      std::copy_n(e.begin(), guid.size(), guid.begin());
      found = true;
    }
  }
  if (!found) return {Guid{}, Error::New("not connected to wlan interface")};
  return {guid, Error()};
}

Result<std::string> ConnectedNetworkSSID(std::span<const uint8_t> list) {
  size_t n = EntryCount(list, kAvailableNetworkSize);
  for (size_t i = 0; i < n; ++i) {
    std::span<const uint8_t> e = Entry(list, i, kAvailableNetworkSize);
    if (!(ReadLE32(e, kNetworkFlagsOffset) & 1u)) continue;
    // Clamping to 32 keeps the read inside the SSID field even if the length word is larger.
    size_t len = std::min<size_t>(ReadLE32(e, kSsidLengthOffset), kMaxSsidLength);
    std::string_view raw(reinterpret_cast<const char*>(e.data() + kSsidOffset), len);
    return {utf8::RemoveInvalid(raw), Error()};
  }
  return {"", Error::New("not connected to wlan network")};
}

Result<std::string> GetSSID(WlanApi& api) {
  if (!api.Load()) return {"", Error::New("wlanapi.dll not found")};
  for (std::string_view fn : {"WlanOpenHandle", "WlanCloseHandle", "WlanGetAvailableNetworkList",
                              "WlanEnumInterfaces", "WlanFreeMemory"}) {
    if (Error err = api.Resolve(fn)) {
      return {"", Error::Wrap(fmt::format("{} not found", fn), err)};
    }
  }

  uint32_t negotiated = 0;
  WlanApi::Handle handle = 0;
  if (uint32_t code = api.OpenHandle(kClientVersion, &negotiated, &handle)) {
    return {"", CallError("open wlan handle", api, code)};
  }
  // Registered only after a successful open. Scope exits run in reverse, so networks are freed
  // first, then interfaces, then the handle.
  ScopeExit close_handle([&] { api.CloseHandle(handle); });

  const uint8_t* ifaces = nullptr;
  size_t ifaces_size = 0;
  if (uint32_t code = api.EnumInterfaces(handle, &ifaces, &ifaces_size)) {
    return {"", CallError("enumerate wlan interfaces", api, code)};
  }
  ScopeExit free_ifaces([&] {
    if (ifaces) api.FreeMemory(ifaces);
  });
  Result<Guid> guid =
      LastConnectedInterface(ifaces ? std::span(ifaces, ifaces_size) : std::span<const uint8_t>());
  if (guid.err) return {"", guid.err};

  const uint8_t* networks = nullptr;
  size_t networks_size = 0;
  if (uint32_t code = api.GetAvailableNetworkList(handle, guid.value, kAvailableNetworkFlags,
                                                  &networks, &networks_size)) {
    return {"", CallError("enumerate networks for connected wlan interface", api, code)};
  }
  ScopeExit free_networks([&] {
    if (networks) api.FreeMemory(networks);
  });
  return ConnectedNetworkSSID(networks ? std::span(networks, networks_size)
                                       : std::span<const uint8_t>());
}

}  // namespace cv::platform::wlan
