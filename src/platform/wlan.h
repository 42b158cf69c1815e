// Native Wifi: the walk over the WLAN interface list and the available-network list, and the
// sequence of calls that finds the SSID of the connected network.
//
// Both lists are a header (item count, current index: two 32-bit little-endian words) followed
// by the entries inline. Only these members are read:
//   interface entry (532 bytes): GUID at 0 (16 bytes), state word at 528 (bit 0 = connected);
//   network entry (628 bytes): SSID length at 512, 32 SSID bytes at 516, flags at 620
//   (bit 0 = currently connected).
// The walks take the list as a byte span and read only whole entries inside it, so a list whose
// count claims more entries than the span holds is read as far as it goes.
//
// The call sequence is written against WlanApi, the five library functions as loaded at call
// time, so that it is the same code on the real library and on a fake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cv::platform::wlan {

using Guid = std::array<uint8_t, 16>;

inline constexpr size_t kListHeaderSize = 8;
inline constexpr size_t kInterfaceInfoSize = 532;
inline constexpr size_t kInterfaceStateOffset = 528;
inline constexpr size_t kAvailableNetworkSize = 628;
inline constexpr size_t kSsidLengthOffset = 512;
inline constexpr size_t kSsidOffset = 516;
inline constexpr size_t kMaxSsidLength = 32;
inline constexpr size_t kNetworkFlagsOffset = 620;

inline constexpr uint32_t kClientVersion = 2;
// Include all ad-hoc profiles and all manual hidden profiles.
inline constexpr uint32_t kAvailableNetworkFlags = 3;

// The byte size of a list whose header says it holds `count` entries of `entry_size` bytes.
constexpr size_t ListSize(uint32_t count, size_t entry_size) {
  return kListHeaderSize + static_cast<size_t>(count) * entry_size;
}

// The GUID of the last interface whose state has bit 0 set. None: "not connected to wlan
// interface".
[[nodiscard]] Result<Guid> LastConnectedInterface(std::span<const uint8_t> list);

// The SSID of the first network whose flags have bit 0 set: its first SSID-length bytes (at
// most 32), with invalid UTF-8 removed. None: "not connected to wlan network".
[[nodiscard]] Result<std::string> ConnectedNetworkSSID(std::span<const uint8_t> list);

// The library functions, resolved by name at call time.
class WlanApi {
 public:
  using Handle = uintptr_t;
  virtual ~WlanApi() = default;

  // Loads wlanapi.dll; false when it cannot be loaded. The library stays loaded for the life of
  // this object.
  virtual bool Load() = 0;
  // Looks a function of the library up by name; the lookup's error when it is missing.
  virtual Error Resolve(std::string_view function) = 0;

  // The functions, each with a null reserved pointer. A non-zero return is the system's error
  // code. On success a list comes back as its first byte and its size in bytes, worked out from
  // its header; it must be given back with FreeMemory.
  virtual uint32_t OpenHandle(uint32_t client_version, uint32_t* negotiated_version,
                              Handle* handle) = 0;
  virtual uint32_t CloseHandle(Handle handle) = 0;
  virtual uint32_t EnumInterfaces(Handle handle, const uint8_t** list, size_t* size) = 0;
  virtual uint32_t GetAvailableNetworkList(Handle handle, const Guid& iface, uint32_t flags,
                                           const uint8_t** list, size_t* size) = 0;
  virtual void FreeMemory(const uint8_t* memory) = 0;

  // The system's message text for an error code.
  virtual std::string ErrorMessage(uint32_t code) = 0;
};

// The SSID of the connected Wi-Fi network: loads the library, resolves WlanOpenHandle,
// WlanCloseHandle, WlanGetAvailableNetworkList, WlanEnumInterfaces and WlanFreeMemory in this
// order, opens a handle, lists the interfaces, takes the last connected one, lists its networks
// and takes the first connected one. Every list and the handle are released on every path, in
// reverse order of acquisition. Errors: "wlanapi.dll not found", "<function> not found: %v",
// "open wlan handle, [%d]:%s", "enumerate wlan interfaces, [%d]:%s", "enumerate networks for
// connected wlan interface, [%d]:%s", and those of the two walks.
[[nodiscard]] Result<std::string> GetSSID(WlanApi& api);

}  // namespace cv::platform::wlan
