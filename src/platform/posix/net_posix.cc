// The Net backend of Linux: interfaces and addresses from getifaddrs, the default gateway and
// the ARP table from the kernel's /proc/net tables, and the SSID through the wireless
// extensions (SIOCGIWESSID) of each up interface.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/wireless.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "platform/net.h"
#include "platform/posix/fd.h"
#include "platform/route.h"
#include "platform/wlan.h"

namespace cv::platform {
namespace {

// Kernel text tables, read whole and handed to ParseProcNetRouteGateway and ParseProcNetArp.
constexpr const char* kRouteTable = "/proc/net/route";
constexpr const char* kArpTable = "/proc/net/arp";

// Gives what, a colon and then the system's text for err.
Error ErrnoError(std::string_view what, int err) {
  return Error::New(fmt::format("{}: {}", what, std::generic_category().message(err)));
}

// Streams the file to its end rather than reading by size. A failed open reports errno, and a
// failure after opening reports an I/O error.
Result<std::string> ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {"", ErrnoError(fmt::format("open {}", path), errno)};
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return {"", Error::New(fmt::format("read {}: I/O error", path))};
  return {s.str(), Error()};
}

// Lets the getifaddrs list be freed with freeifaddrs on every return path.
struct IfaddrsDeleter {
  void operator()(ifaddrs* p) const { freeifaddrs(p); }
};
using IfaddrsList = std::unique_ptr<ifaddrs, IfaddrsDeleter>;

Result<IfaddrsList> GetIfaddrs() {
  ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0) return {nullptr, ErrnoError("getifaddrs", errno)};
  return {IfaddrsList(head), Error()};
}

// Address bytes in network order: 4 for IPv4, 16 for IPv6, and empty for null or any other family.
std::vector<uint8_t> SockaddrBytes(const sockaddr* sa) {
  if (sa == nullptr) return {};
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    return {b, b + 4};
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    const auto* b = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
    return {b, b + 16};
  }
  return {};
}

class PosixNet final : public Net {
 public:
  Result<std::vector<NetInterface>> Interfaces() override {
    Result<IfaddrsList> list = GetIfaddrs();
    if (list.err) return {{}, list.err};
    std::vector<NetInterface> out;
    for (ifaddrs* a = list.value.get(); a != nullptr; a = a->ifa_next) {
      if (a->ifa_name == nullptr) continue;
      std::string name = a->ifa_name;
      auto same = [&](const NetInterface& i) { return i.name == name; };
      // getifaddrs yields one entry per address, so an interface appears several times; the first
      // entry seen fixes its flags.
      if (std::any_of(out.begin(), out.end(), same)) continue;
      NetInterface i;
      i.name = std::move(name);
      // if_nametoindex gives 0 when the name is unknown.
      i.index = static_cast<int>(if_nametoindex(a->ifa_name));
      i.up = (a->ifa_flags & IFF_UP) != 0;
      i.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
      out.push_back(std::move(i));
    }
    // The sort is stable, so interfaces with equal indexes keep the order getifaddrs listed them
    // in.
    std::stable_sort(out.begin(), out.end(), [](const NetInterface& x, const NetInterface& y) {
      return x.index < y.index;
    });
    return {std::move(out), Error()};
  }

  Result<std::vector<InterfaceAddress>> InterfaceAddresses(const NetInterface& iface) override {
    Result<IfaddrsList> list = GetIfaddrs();
    if (list.err) return {{}, list.err};
    std::vector<InterfaceAddress> out;
    for (ifaddrs* a = list.value.get(); a != nullptr; a = a->ifa_next) {
      // Matching is by name, so the addresses of every entry with that name are collected.
      if (a->ifa_name == nullptr || iface.name != a->ifa_name || a->ifa_addr == nullptr) continue;
      InterfaceAddress addr;
      addr.ip = SockaddrBytes(a->ifa_addr);
      if (addr.ip.empty()) continue;  // link-layer and other families
      addr.mask = SockaddrBytes(a->ifa_netmask);
      // A netmask that is missing or of another family leaves mask empty rather than of a
      // different length than ip.
      if (addr.mask.size() != addr.ip.size()) addr.mask.clear();
      out.push_back(std::move(addr));
    }
    return {std::move(out), Error()};
  }

  // Parsing is left to ParseProcNetRouteGateway, whose result is returned as it is.
  Result<std::string> DefaultGateway() override {
    Result<std::string> table = ReadWholeFile(kRouteTable);
    if (table.err) return {"", Error::Wrap("failed to call route command", table.err)};
    return ParseProcNetRouteGateway(table.value);
  }

  Result<ArpTable> ReadArpTable() override {
    Result<std::string> table = ReadWholeFile(kArpTable);
    if (table.err) return {{}, table.err};
    return {ParseProcNetArp(table.value), Error()};
  }

  Result<std::string> ConnectedSSID() override {
    Result<std::vector<NetInterface>> ifaces = Interfaces();
    if (ifaces.err) return {"", ifaces.err};
    // The datagram socket serves only as a handle for the ioctl.
    posix::Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return {"", ErrnoError("socket", errno)};
    bool found = false;
    std::string ssid;
    // Like the interface walk on Windows, the last connected interface wins.
    for (const NetInterface& i : ifaces.value) {
      // The name must fit ifr_name with its terminating zero; req is zeroed, so the copy stays
      // terminated.
      if (!i.up || i.loopback || i.name.size() >= IFNAMSIZ) continue;
      char essid[IW_ESSID_MAX_SIZE + 1] = {};
      iwreq req{};
      std::memcpy(req.ifr_name, i.name.data(), i.name.size());
      req.u.essid.pointer = essid;
      // The length tells the kernel how much of essid it may write, and the kernel writes back the
      // ESSID's length.
      req.u.essid.length = sizeof essid;
      // Fails for interfaces that are not wireless.
      if (ioctl(fd.get(), SIOCGIWESSID, &req) != 0) continue;
      // The kernel's length is clamped to wlan::kMaxSsidLength before any bytes are used.
      size_t len = std::min<size_t>(req.u.essid.length, wlan::kMaxSsidLength);
      if (len == 0) continue;  // wireless, but not associated
      // The text is passed through utf8::RemoveInvalid, and a later interface overwrites it.
      ssid = utf8::RemoveInvalid(std::string_view(essid, len));
      found = true;
    }
    // No interface that is up and not loopback answered with a non-empty ESSID.
    if (!found) return {"", Error::New("not connected to wlan interface")};
    return {std::move(ssid), Error()};
  }
};

}  // namespace

// One instance for the process, created on the first call.
Net& DefaultNet() {
  static PosixNet* net = new PosixNet();  // never destroyed: abandoned tasks may still use it
  return *net;
}

}  // namespace cv::platform
