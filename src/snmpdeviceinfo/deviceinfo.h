// deviceinfo: what a printer is, found out from one address.
//
// ProbeDeviceInfo opens an SNMP connection, chooses a definition of the probe catalogue
// (devicedef.h), reads the self-description, serial number, firmware and memory in one Get,
// derives the make, walks the interpreter, interface and media path tables (RFC 3805, RFC 2863)
// for the PDLs, the MAC address and duplex, and then looks at the address from outside: reverse
// name, web management page and a fixed list of common TCP ports. Everything runs on the
// caller's thread and may take long; callers bound the wait themselves.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "snmp/snmp.h"

namespace cv::snmpdeviceinfo {

struct DeviceDescription {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.DeviceDescription";
  std::string IPAddress;  // canonical text; empty when a host name did not resolve
  std::string Hostname;
  std::string Make;  // a make code such as "HP" or "KONICA_MINOLTA"
  std::string Model;
  std::string SerialNumber;
  std::string MacAddress;  // "aa:bb:cc:dd:ee:ff" or empty
  std::string Firmware;
  int64_t MemoryMb = 0;
  bool Duplex = false;
  std::vector<std::string> SupportedPDLs;  // interpreter table order, duplicates kept
  std::string WebManagementURL;
  std::vector<int> CommonPortsOpen;  // in the order of kCommonPorts
  std::string deviceDefName;

  template <typename V>
  void Describe(V& v) const {
    v.Field("IPAddress", "IPAddress", IPAddress);
    v.Field("Hostname", "Hostname", Hostname);
    v.Field("Make", "Make", Make);
    v.Field("Model", "Model", Model);
    v.Field("SerialNumber", "SerialNumber", SerialNumber);
    v.Field("MacAddress", "MacAddress", MacAddress);
    v.Field("Firmware", "Firmware", Firmware);
    v.Field("MemoryMb", "MemoryMb", MemoryMb);
    v.Field("Duplex", "Duplex", Duplex);
    v.Field("SupportedPDLs", "SupportedPDLs", SupportedPDLs);
    v.Field("WebManagementURL", "WebManagementURL", WebManagementURL);
    v.Field("CommonPortsOpen", "CommonPortsOpen", CommonPortsOpen);
    v.Field("deviceDefName", "deviceDefName", deviceDefName);
  }
};

// The ports tested by the probe, in report order.
inline constexpr int kCommonPorts[] = {80, 443, 445, 515, 631, 5000, 8000, 8080, 9100};

// The four fields of snmp::DeviceConn. No value and no error for a device without the Printer MIB.
Result<std::optional<DeviceDescription>> ProbeDeviceInfo(
    std::string_view DeviceIP, std::string_view Community, Clock::duration Timeout,
    std::shared_ptr<snmp::AgentConnection> mockSnmp);
// The same for a caller with a deadline: the optional web page and port probes get the time
// left on ctx less a margin, and what they cannot finish in it stays empty, so that the
// identity comes back before the deadline.
Result<std::optional<DeviceDescription>> ProbeDeviceInfo(
    const Context& ctx, std::string_view DeviceIP, std::string_view Community,
    Clock::duration Timeout, std::shared_ptr<snmp::AgentConnection> mockSnmp);

}  // namespace cv::snmpdeviceinfo
