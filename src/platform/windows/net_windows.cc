// The Net backend of Windows: interfaces and their addresses from GetAdaptersAddresses, the
// default gateway from `route print`, the ARP cache from GetIpNetTable2, and the SSID through
// the Native Wifi functions of wlanapi.dll, loaded at the moment of the call.
// (winsock2.h before the other network headers of Windows)
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/adapters.h"
#include "platform/net.h"
#include "platform/resolvers.h"
#include "platform/route.h"
#include "platform/windows/winutil.h"
#include "platform/wlan.h"

namespace cv::platform {
namespace {

using win::Narrow;
using win::SystemError;

// The adapter list with unicast addresses and their prefixes, in the system's order; empty when
// the system has no adapters.
Result<AdapterAddresses> AdapterList() {
  // Asks only for unicast addresses, skipping the anycast, multicast and DNS server lists. The
  // first buffer is 16 KiB, with up to 4 attempts, and a no-data result counts as an empty list
  // rather than an error.
  return QueryAdapterAddresses(
      Background(), DefaultResolverSystem(), AF_UNSPEC,
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
      {.initial_size = 16 * 1024, .attempts = 4, .max_size = UINT32_MAX, .no_data_is_empty = true});
}

template <typename F>
void ForEachAdapter(const AdapterAddresses& buf, F f) {
  // An empty result has nothing to walk. Otherwise the adapters are linked through Next inside
  // this same buffer, so buf must outlive the walk.
  if (buf.size == 0) return;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buf.words.data()); a != nullptr;
       a = a->Next) {
    f(*a);
  }
}

int AdapterIndex(const IP_ADAPTER_ADDRESSES& a) {
  // IfIndex is zero for an adapter without IPv4, so the IPv6 index is used instead. Interfaces and
  // InterfaceAddresses both call this, so their indexes agree.
  return static_cast<int>(a.IfIndex != 0 ? a.IfIndex : a.Ipv6IfIndex);
}

// Example with 4 bytes and prefix 20: 0xff00>>8 gives 0xff twice, then 0xff00>>4 is 0x0ff0, whose
// low byte is 0xf0. The result is ff.ff.f0.00, and a prefix of 0 leaves all zeros.
std::vector<uint8_t> PrefixMask(size_t bytes, unsigned prefix) {
  std::vector<uint8_t> mask(bytes, 0);
  for (size_t i = 0; i < bytes && prefix > 0; ++i) {
    unsigned take = prefix >= 8 ? 8 : prefix;
    mask[i] = static_cast<uint8_t>(0xff00u >> take);
    prefix -= take;
  }
  return mask;
}

// Lowercase hex pairs joined by hyphens, for example 00-1a-2b-3c-4d-5e; a length of zero gives an
// empty string.
std::string MacText(const uint8_t* mac, size_t len) {
  std::string out;
  for (size_t i = 0; i < len; ++i) {
    if (i > 0) out += '-';
    out += fmt::format("{:02x}", mac[i]);
  }
  return out;
}

// The five Native Wifi functions of wlanapi.dll, resolved by name.
class SystemWlanApi final : public wlan::WlanApi {
 public:
  ~SystemWlanApi() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  bool Load() override {
    // LOAD_LIBRARY_SEARCH_SYSTEM32 limits the search to the system folder, so a wlanapi.dll in the
    // working or program folder is never picked up.
    module_ = LoadLibraryExW(L"wlanapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module_ != nullptr;
  }

  // Stores the address in the pointer that matches the name. Each wrapper below calls its pointer
  // directly, so its function must be resolved first.
  Error Resolve(std::string_view function) override {
    FARPROC p = GetProcAddress(module_, std::string(function).c_str());
    if (p == nullptr) return Error::New(win::SystemMessage(GetLastError()));
    void* fn = reinterpret_cast<void*>(p);
    if (function == "WlanOpenHandle") open_ = reinterpret_cast<OpenFn>(fn);
    if (function == "WlanCloseHandle") close_ = reinterpret_cast<CloseFn>(fn);
    if (function == "WlanGetAvailableNetworkList") networks_ = reinterpret_cast<NetworksFn>(fn);
    if (function == "WlanEnumInterfaces") interfaces_ = reinterpret_cast<InterfacesFn>(fn);
    if (function == "WlanFreeMemory") free_ = reinterpret_cast<FreeFn>(fn);
    return Error();
  }

  // The negotiated version and the handle are written out even when rc reports a failure, so
  // callers must check rc.
  uint32_t OpenHandle(uint32_t client_version, uint32_t* negotiated, Handle* handle) override {
    DWORD version = 0;
    HANDLE h = nullptr;
    DWORD rc = open_(client_version, nullptr, &version, &h);
    *negotiated = version;
    *handle = reinterpret_cast<Handle>(h);
    return rc;
  }

  uint32_t CloseHandle(Handle handle) override {
    return close_(reinterpret_cast<HANDLE>(handle), nullptr);
  }

  uint32_t EnumInterfaces(Handle handle, const uint8_t** list, size_t* size) override {
    void* p = nullptr;
    DWORD rc = interfaces_(reinterpret_cast<HANDLE>(handle), nullptr, &p);
    return Hand(rc, p, wlan::kInterfaceInfoSize, list, size);
  }

  uint32_t GetAvailableNetworkList(Handle handle, const wlan::Guid& iface, uint32_t flags,
                                   const uint8_t** list, size_t* size) override {
    GUID guid;
    std::memcpy(&guid, iface.data(), sizeof guid);
    void* p = nullptr;
    DWORD rc = networks_(reinterpret_cast<HANDLE>(handle), &guid, flags, nullptr, &p);
    return Hand(rc, p, wlan::kAvailableNetworkSize, list, size);
  }

  // The library's free function takes a non-const pointer. The memory must come from
  // EnumInterfaces or GetAvailableNetworkList.
  void FreeMemory(const uint8_t* memory) override { free_(const_cast<uint8_t*>(memory)); }

  std::string ErrorMessage(uint32_t code) override { return win::SystemMessage(code); }

 private:
  using OpenFn = DWORD(WINAPI*)(DWORD, void*, DWORD*, HANDLE*);
  using CloseFn = DWORD(WINAPI*)(HANDLE, void*);
  using InterfacesFn = DWORD(WINAPI*)(HANDLE, void*, void**);
  using NetworksFn = DWORD(WINAPI*)(HANDLE, const GUID*, DWORD, void*, void**);
  using FreeFn = void(WINAPI*)(void*);

  // A list handed out by the library: its first byte and its size from the header's count.
  static uint32_t Hand(DWORD rc, void* p, size_t entry, const uint8_t** list, size_t* size) {
    *list = static_cast<const uint8_t*>(p);
    *size = 0;
    // On failure or a null list, size stays 0, while list still holds whatever pointer came back.
    if (rc == ERROR_SUCCESS && p != nullptr) {
      uint32_t count = 0;
      // The count is read with memcpy, so the bytes need no particular alignment.
      std::memcpy(&count, p, sizeof count);
      *size = wlan::ListSize(count, entry);
    }
    return rc;
  }

  // Null until Load succeeds; the destructor frees the library only in that case.
  HMODULE module_ = nullptr;
  // Each function pointer stays null until Resolve is called with its name.
  OpenFn open_ = nullptr;
  CloseFn close_ = nullptr;
  InterfacesFn interfaces_ = nullptr;
  NetworksFn networks_ = nullptr;
  FreeFn free_ = nullptr;
};

class WindowsNet final : public Net {
 public:
  // Queries the adapters afresh on every call. The name is empty when an adapter has no friendly
  // name.
  Result<std::vector<NetInterface>> Interfaces() override {
    Result<AdapterAddresses> list = AdapterList();
    if (list.err) return {{}, list.err};
    std::vector<NetInterface> out;
    ForEachAdapter(list.value, [&](const IP_ADAPTER_ADDRESSES& a) {
      NetInterface i;
      i.index = AdapterIndex(a);
      i.name = a.FriendlyName != nullptr ? Narrow(a.FriendlyName) : std::string();
      i.up = a.OperStatus == IfOperStatusUp;
      i.loopback = a.IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      out.push_back(std::move(i));
    });
    return {std::move(out), Error()};
  }

  // An index that matches no adapter gives an empty list, not an error. The query is fresh, so the
  // adapters may differ from an earlier Interfaces call.
  Result<std::vector<InterfaceAddress>> InterfaceAddresses(const NetInterface& iface) override {
    Result<AdapterAddresses> list = AdapterList();
    if (list.err) return {{}, list.err};
    std::vector<InterfaceAddress> out;
    ForEachAdapter(list.value, [&](const IP_ADAPTER_ADDRESSES& a) {
      if (AdapterIndex(a) != iface.index) return;
      for (auto* u = a.FirstUnicastAddress; u != nullptr; u = u->Next) {
        const sockaddr* sa = u->Address.lpSockaddr;
        if (sa == nullptr) continue;
        InterfaceAddress addr;
        if (sa->sa_family == AF_INET) {
          const auto* b =
              reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
          addr.ip.assign(b, b + 4);
        } else if (sa->sa_family == AF_INET6) {
          const auto* b = reinterpret_cast<const uint8_t*>(
              &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
          addr.ip.assign(b, b + 16);
        } else {
          continue;
        }
        // A prefix longer than the address's bits, such as 40 on IPv4, leaves the mask empty. A
        // prefix of 24 gives 255.255.255.0.
        if (u->OnLinkPrefixLength <= addr.ip.size() * 8) {
          addr.mask = PrefixMask(addr.ip.size(), u->OnLinkPrefixLength);
        }
        out.push_back(std::move(addr));
      }
    });
    return {std::move(out), Error()};
  }

  Result<std::string> DefaultGateway() override {
    // Parses the output of the route command, run through the default process runner.
    return GatewayFromRouteCommand(DefaultProcessRunner());
  }

  Result<ArpTable> ReadArpTable() override {
    MIB_IPNET_TABLE2* table = nullptr;
    // IPv4 entries only. The system allocates the table, and FreeMibTable releases it after the
    // loop; a failed call leaves nothing to free.
    DWORD rc = GetIpNetTable2(AF_INET, &table);
    if (rc != NO_ERROR) return {{}, SystemError("GetIpNetTable2", rc)};
    ArpTable out;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_IPNET_ROW2& row = table->Table[i];
      // Keeps only entries that have a hardware address and whose state is neither unreachable nor
      // incomplete.
      if (row.State == NlnsUnreachable || row.State == NlnsIncomplete ||
          row.PhysicalAddressLength == 0 || row.Address.si_family != AF_INET) {
        continue;
      }
      std::array<uint8_t, 4> ip;
      std::memcpy(ip.data(), &row.Address.Ipv4.sin_addr, 4);
      // The key is the address in dotted IPv4 form, and the value is the hyphenated MAC text.
      out.emplace(FormatIPv4(ip), MacText(row.PhysicalAddress, row.PhysicalAddressLength));
    }
    FreeMibTable(table);
    return {std::move(out), Error()};
  }

  Result<std::string> ConnectedSSID() override {
    // The library is loaded for this call only and freed when api is destroyed on return.
    SystemWlanApi api;
    return wlan::GetSSID(api);
  }
};

}  // namespace

Net& DefaultNet() {
  static WindowsNet* net = new WindowsNet();  // never destroyed: abandoned tasks may still use it
  return *net;
}

}  // namespace cv::platform
