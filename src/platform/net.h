// The computer's attachment to the network: interfaces and their addresses, the default IPv4
// gateway, the ARP table and the connected Wi-Fi network.
//
// Net is the seam between the network information checks and the operating system.
// DefaultNet() is the real backend of the platform the program was built for; tests use a fake.
// Every member reports failure as an error value and never throws. The real backends keep no
// state and are safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace cv::platform {

// One network interface as the system lists it.
struct NetInterface {
  int index = 0;
  std::string name;
  bool up = false;
  bool loopback = false;
};

// One address entry of an interface. `ip` is 4 bytes for IPv4 and 16 for IPv6; `mask` has the
// same length, or is empty when the entry is a bare address without a network mask.
struct InterfaceAddress {
  std::vector<uint8_t> ip;
  std::vector<uint8_t> mask;
};

// IP address text -> MAC address text as the system's ARP table lists them. Only complete
// entries are listed; the MAC text is in the system's own notation.
using ArpTable = std::map<std::string, std::string>;

class Net {
 public:
  virtual ~Net() = default;

  // The system's network interfaces, in the system's order.
  virtual Result<std::vector<NetInterface>> Interfaces() = 0;
  // The address entries of one interface.
  virtual Result<std::vector<InterfaceAddress>> InterfaceAddresses(const NetInterface& iface) = 0;
  // The gateway column of the first IPv4 default route, as text. It need not be an address:
  // callers parse it. Fails with "failed to call route command: %v" when the routing table
  // cannot be read and "failed to get gateway IP" when there is no default route.
  virtual Result<std::string> DefaultGateway() = 0;
  // The current ARP table, read afresh on every call.
  virtual Result<ArpTable> ReadArpTable() = 0;
  // The SSID of the connected Wi-Fi network, invalid UTF-8 removed. Fails with "not connected
  // to wlan interface" when no wireless interface is connected, "not connected to wlan network"
  // when a connected interface reports no network, or the system's own error.
  virtual Result<std::string> ConnectedSSID() = 0;
};

// The process-wide real backend.
Net& DefaultNet();

}  // namespace cv::platform
