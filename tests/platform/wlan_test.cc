/*
 * Tests the WLAN SSID lookup in two layers. The walkers read an interface list and a network list
 * from raw little-endian buffers, and GetSSID drives a WlanApi through load, resolve, open,
 * enumerate, query and release. The helpers build those buffers at the offsets the library
 * exports, so the test and the code share one layout. FakeWlanApi records every call as text, so
 * the tests can compare the exact call order, including the frees and the handle close on each
 * failure path.
 */
#include "platform/wlan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace cv::platform::wlan {
namespace {

// Writes v least significant byte first: 0x01020304 becomes 04 03 02 01 at at..at+3.
void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The entry count goes at offset 0 and a second word at offset 4 is set to 0. The count and the
// number of entries sized for are separate arguments so a test can make them disagree.
std::vector<uint8_t> Header(uint32_t count, size_t entry_size, size_t entries) {
  std::vector<uint8_t> b(ListSize(static_cast<uint32_t>(entries), entry_size), 0);
  PutLE32(b, 0, count);
  PutLE32(b, 4, 0);
  return b;
}

// One interface entry as a test describes it: a tag that fills its GUID and the raw state word,
// where bit 0 marks the interface as connected.
struct Iface {
  uint8_t guid_tag;  // every byte of the GUID
  uint32_t state;
};

std::vector<uint8_t> InterfaceList(const std::vector<Iface>& ifaces) {
  std::vector<uint8_t> b =
      Header(static_cast<uint32_t>(ifaces.size()), kInterfaceInfoSize, ifaces.size());
  for (size_t i = 0; i < ifaces.size(); ++i) {
    size_t at = kListHeaderSize + i * kInterfaceInfoSize;
    // The GUID is the first 16 bytes of each entry.
    std::fill_n(b.begin() + static_cast<long>(at), 16, ifaces[i].guid_tag);
    // The description, which is never read: fill it with noise.
    std::fill_n(b.begin() + static_cast<long>(at + 16), 512, 0x41);
    PutLE32(b, at + kInterfaceStateOffset, ifaces[i].state);
  }
  return b;
}

// One network entry. The length is kept apart from the SSID text so a test can store a length word
// that does not match the bytes.
struct Network {
  uint32_t flags;
  std::string ssid;
  uint32_t length;  // the SSID length word as stored
};

std::vector<uint8_t> NetworkList(const std::vector<Network>& nets) {
  std::vector<uint8_t> b =
      Header(static_cast<uint32_t>(nets.size()), kAvailableNetworkSize, nets.size());
  for (size_t i = 0; i < nets.size(); ++i) {
    size_t at = kListHeaderSize + i * kAvailableNetworkSize;
    PutLE32(b, at + kSsidLengthOffset, nets[i].length);
    // At most kMaxSsidLength bytes are copied, whatever length says, so an oversized length cannot
    // write past the SSID field.
    for (size_t j = 0; j < nets[i].ssid.size() && j < kMaxSsidLength; ++j) {
      b[at + kSsidOffset + j] = static_cast<uint8_t>(nets[i].ssid[j]);
    }
    PutLE32(b, at + kNetworkFlagsOffset, nets[i].flags);
    // With every bit set, a walker that read this word as the flags would see bit 0 set and fail
    // the not-connected cases.
    PutLE32(b, at + kNetworkFlagsOffset + 4, 0xFFFFFFFF);  // reserved word
  }
  return b;
}

// Builds an entry whose stored length matches its text.
Network Net(uint32_t flags, std::string ssid) {
  uint32_t len = static_cast<uint32_t>(ssid.size());
  return Network{flags, std::move(ssid), len};
}

// Folds a result into one string so a case can expect success and failure alike: "OK " plus the
// value, or "ERR " plus the message.
std::string Outcome(const Result<std::string>& r) {
  return r.err ? "ERR " + r.err.Message() : "OK " + r.value;
}

TEST(WlanWalkTest, LastConnectedInterface) {
  struct Case {
    std::vector<Iface> ifaces;
    int want_tag;  // -1: not connected
  };
  // The walker picks the last entry whose state has bit 0 set. States {1, 4, 1} yield the third
  // tag, and 3 counts as connected. Only 2 and 4, or an empty list, give the not-connected error.
  for (const Case& c : {
           Case{{{0x11, 1}}, 0x11},
           Case{{{0x11, 1}, {0x22, 4}, {0x33, 1}}, 0x33},  // the last connected one
           Case{{{0x11, 1}, {0x22, 0}}, 0x11},
           Case{{{0x11, 3}}, 0x11},  // bit 0 counts, not the whole value
           Case{{{0x11, 2}, {0x22, 4}}, -1},
           Case{{}, -1},
       }) {
    Result<Guid> r = LastConnectedInterface(InterfaceList(c.ifaces));
    if (c.want_tag < 0) {
      EXPECT_EQ(r.err.Message(), "not connected to wlan interface");
    } else {
      ASSERT_FALSE(r.err) << r.err.Message();
      Guid want;
      want.fill(static_cast<uint8_t>(c.want_tag));
      EXPECT_EQ(r.value, want);
    }
  }
}

TEST(WlanWalkTest, ConnectedNetworkSSID) {
  struct Case {
    std::string name;
    std::vector<Network> nets;
    std::string want;
  };
  // Unlike the interface walk, the first entry with flag bit 0 set wins. Its SSID is the stored
  // bytes up to the length word, capped at 32, with bytes that do not form valid UTF-8 dropped.
  for (const Case& c : {
           Case{"first connected",
                {Net(0, "Other"), Net(1, "Office"), Net(3, "Later")},
                "OK Office"},
           Case{"only bit 0 of the flags counts", {Net(2, "Profile"), Net(3, "Here")}, "OK Here"},
           Case{"invalid UTF-8 removed",
                {Net(1, "Caf\xC3\xA9-\xFF\xFEnet\xC3")},
                "OK Caf\xC3\xA9-net"},
           Case{"length beyond 32 is cut",
                {Network{1, std::string(32, 'x'), 4000}},
                "OK " + std::string(32, 'x')},
           Case{"length shorter than the bytes", {Network{1, "LongName", 4}}, "OK Long"},
           Case{"zero length", {Network{1, "Hidden", 0}}, "OK "},
           Case{"none connected", {Net(0, "A"), Net(2, "B")}, "ERR not connected to wlan network"},
           Case{"empty list", {}, "ERR not connected to wlan network"},
       }) {
    EXPECT_EQ(Outcome(ConnectedNetworkSSID(NetworkList(c.nets))), c.want) << c.name;
  }
}

TEST(WlanWalkTest, ShortBuffersAreReadOnlyAsFarAsTheyGo) {
  // A count that claims more entries than the list holds: only whole entries are read.
  std::vector<uint8_t> ifaces = InterfaceList({{0x11, 1}, {0x22, 1}});
  // A claimed count of 1000 over a buffer sized for two: both whole entries are read, and the last
  // connected one, 0x22, is chosen.
  PutLE32(ifaces, 0, 1000);
  Result<Guid> g = LastConnectedInterface(ifaces);
  ASSERT_FALSE(g.err);
  EXPECT_EQ(g.value[0], 0x22);
  // One byte short leaves only the first entry whole, so 0x11 wins.
  ifaces.pop_back();  // the second entry is now cut short
  EXPECT_EQ(LastConnectedInterface(ifaces).value[0], 0x11);

  std::vector<uint8_t> nets = NetworkList({Net(1, "Net")});
  // Cutting one byte leaves no whole network entry, so none is connected.
  nets.resize(nets.size() - 1);
  EXPECT_EQ(Outcome(ConnectedNetworkSSID(nets)), "ERR not connected to wlan network");
  // Buffers of up to 8 bytes hold at most a header and no entry, so both walkers must fail even
  // when the count bytes are all ones.
  for (size_t n : {0, 3, 7, 8}) {
    std::vector<uint8_t> tiny(n, 0xFF);
    EXPECT_TRUE(LastConnectedInterface(tiny).err) << n;
    EXPECT_TRUE(ConnectedNetworkSSID(tiny).err) << n;
  }
}

// Records every call and answers from the test's settings.
class FakeWlanApi : public WlanApi {
 public:
  // loads, missing and the code fields choose where the fake fails; a non-zero code is returned as
  // that call's error.
  bool loads = true;
  std::map<std::string, Error> missing;  // functions that fail to resolve
  uint32_t open_code = 0, enum_code = 0, networks_code = 0;
  // By default there is one connected interface tagged 0x7A and one connected network named
  // Office: the success path.
  std::vector<uint8_t> ifaces = InterfaceList({{0x7A, 1}});
  std::vector<uint8_t> networks = NetworkList({Net(1, "Office")});
  // Each call appends its name and arguments here, so the order of calls can be compared as a
  // list.
  std::vector<std::string> calls;

  bool Load() override {
    calls.push_back("Load");
    return loads;
  }
  Error Resolve(std::string_view fn) override {
    calls.push_back("Resolve " + std::string(fn));
    auto it = missing.find(std::string(fn));
    return it == missing.end() ? Error() : it->second;
  }
  uint32_t OpenHandle(uint32_t version, uint32_t* negotiated, Handle* handle) override {
    calls.push_back("OpenHandle " + std::to_string(version));
    // A non-zero code returns before the handle is written, so the caller must not close a handle
    // it never got.
    if (open_code) return open_code;
    *negotiated = 2;
    *handle = 42;
    return 0;
  }
  uint32_t CloseHandle(Handle handle) override {
    calls.push_back("CloseHandle " + std::to_string(handle));
    return 0;
  }
  uint32_t EnumInterfaces(Handle handle, const uint8_t** list, size_t* size) override {
    calls.push_back("EnumInterfaces " + std::to_string(handle));
    if (enum_code) return enum_code;
    *list = ifaces.data();
    *size = ifaces.size();
    return 0;
  }
  uint32_t GetAvailableNetworkList(Handle handle, const Guid& iface, uint32_t flags,
                                   const uint8_t** list, size_t* size) override {
    calls.push_back("GetAvailableNetworkList " + std::to_string(handle) + " " +
                    std::to_string(iface[0]) + " " + std::to_string(flags));
    if (networks_code) return networks_code;
    *list = networks.data();
    *size = networks.size();
    return 0;
  }
  void FreeMemory(const uint8_t* memory) override {
    // Tells the buffers apart by comparing the pointer with the two buffers the fake handed out.
    calls.push_back(memory == ifaces.data()     ? "FreeMemory interfaces"
                    : memory == networks.data() ? "FreeMemory networks"
                                                : "FreeMemory ?");
  }
  std::string ErrorMessage(uint32_t code) override {
    // Code 5 gets the access-denied text and any other code gets the service text.
    return code == 5 ? "Access is denied." : "The service has not been started.";
  }
};

// The expected start of every run that loads the library: Load, then one Resolve per function in
// this order.
const std::vector<std::string> kResolves = {
    "Load",
    "Resolve WlanOpenHandle",
    "Resolve WlanCloseHandle",
    "Resolve WlanGetAvailableNetworkList",
    "Resolve WlanEnumInterfaces",
    "Resolve WlanFreeMemory",
};

// Appends b to a copy of a.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WlanGetSSIDTest, CallsInOrderAndReleasesInReverse) {
  FakeWlanApi api;
  EXPECT_EQ(Outcome(GetSSID(api)), "OK Office");
  // 122 is the interface tag 0x7A and 3 the flags passed to the network query. The network list is
  // freed before the interface list, and the handle is closed last.
  EXPECT_EQ(api.calls, Then(kResolves, {"OpenHandle 2", "EnumInterfaces 42",
                                        "GetAvailableNetworkList 42 122 3", "FreeMemory networks",
                                        "FreeMemory interfaces", "CloseHandle 42"}));
}

TEST(WlanGetSSIDTest, EveryFailureReleasesWhatWasTaken) {
  struct Case {
    std::string name;
    std::function<void(FakeWlanApi&)> setup;
    std::string want;
    std::vector<std::string> tail;  // calls after the resolves
  };
  // Each case breaks one step. The tail lists the calls after the resolves, showing that whatever
  // was obtained before the failure is released and nothing later is called.
  const std::vector<Case> cases = {
      {"no library", [](FakeWlanApi& a) { a.loads = false; }, "ERR wlanapi.dll not found", {}},
      {"missing function",
       [](FakeWlanApi& a) {
         a.missing["WlanEnumInterfaces"] = Error::New(
             "Failed to find WlanEnumInterfaces procedure in wlanapi.dll: The "
             "specified procedure could not be found.");
       },
       "ERR WlanEnumInterfaces not found: Failed to find WlanEnumInterfaces procedure in "
       "wlanapi.dll: The specified procedure could not be found.",
       {}},
      {"open fails",
       [](FakeWlanApi& a) { a.open_code = 1062; },
       "ERR open wlan handle, [1062]:The service has not been started.",
       {"OpenHandle 2"}},
      {"enumeration fails",
       [](FakeWlanApi& a) { a.enum_code = 1062; },
       "ERR enumerate wlan interfaces, [1062]:The service has not been started.",
       {"OpenHandle 2", "EnumInterfaces 42", "CloseHandle 42"}},
      {"no connected interface",
       [](FakeWlanApi& a) {
         // State 0 is not connected, so the network list is never requested.
         a.ifaces = InterfaceList({{1, 0}});
       },
       "ERR not connected to wlan interface",
       {"OpenHandle 2", "EnumInterfaces 42", "FreeMemory interfaces", "CloseHandle 42"}},
      // Without the location permission the network list is refused; that is the error.
      {"access denied",
       [](FakeWlanApi& a) { a.networks_code = 5; },
       "ERR enumerate networks for connected wlan interface, [5]:Access is denied.",
       {"OpenHandle 2", "EnumInterfaces 42", "GetAvailableNetworkList 42 122 3",
        "FreeMemory interfaces", "CloseHandle 42"}},
      {"no connected network",
       [](FakeWlanApi& a) { a.networks = NetworkList({Net(0, "x")}); },
       "ERR not connected to wlan network",
       {"OpenHandle 2", "EnumInterfaces 42", "GetAvailableNetworkList 42 122 3",
        "FreeMemory networks", "FreeMemory interfaces", "CloseHandle 42"}},
  };
  for (const Case& c : cases) {
    FakeWlanApi api;
    c.setup(api);
    EXPECT_EQ(Outcome(GetSSID(api)), c.want) << c.name;
    // A failed load stops before any resolve.
    std::vector<std::string> want =
        c.name == "no library" ? std::vector<std::string>{"Load"} : Then(kResolves, c.tail);
    // The fifth entry of kResolves is the missing WlanEnumInterfaces, so the run stops right after
    // it.
    if (c.name == "missing function") want.resize(5);  // stops at the missing one
    EXPECT_EQ(api.calls, want) << c.name;
  }
}

}  // namespace
}  // namespace cv::platform::wlan
