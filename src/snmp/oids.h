#pragma once

// The standard objects the program reads, as dotted identifiers with a leading "." (the form
// the client answers with). Vendor objects stay beside the code that reads them.

#include <string_view>

namespace cv::snmp::oid {

// sysDescr (RFC 1213).
inline constexpr std::string_view kSysDescr = ".1.3.6.1.2.1.1.1.0";

// ifType and ifPhysAddress, columns of the interfaces table (RFC 2863).
inline constexpr std::string_view kIfType = ".1.3.6.1.2.1.2.2.1.3";
inline constexpr std::string_view kIfPhysAddress = ".1.3.6.1.2.1.2.2.1.6";

// Host Resources MIB (RFC 2790): hrMemorySize (KBytes), and hrDeviceDescr and hrDeviceStatus,
// hrPrinterStatus and hrPrinterDetectedErrorState of the first device.
inline constexpr std::string_view kHrMemorySize = ".1.3.6.1.2.1.25.2.2.0";
inline constexpr std::string_view kHrDeviceDescr = ".1.3.6.1.2.1.25.3.2.1.3.1";
inline constexpr std::string_view kHrDeviceStatus = ".1.3.6.1.2.1.25.3.2.1.5.1";
inline constexpr std::string_view kHrPrinterStatus = ".1.3.6.1.2.1.25.3.5.1.1.1";
inline constexpr std::string_view kHrPrinterDetectedErrorState = ".1.3.6.1.2.1.25.3.5.1.2.1";

// Printer MIB (RFC 3805): its root, prtGeneralPrinterName and prtGeneralSerialNumber of the
// first printer, and the prtMarkerLifeCount column.
inline constexpr std::string_view kPrinterMib = ".1.3.6.1.2.1.43";
inline constexpr std::string_view kPrtGeneralPrinterName = ".1.3.6.1.2.1.43.5.1.1.16.1";
inline constexpr std::string_view kPrtGeneralSerialNumber = ".1.3.6.1.2.1.43.5.1.1.17.1";
inline constexpr std::string_view kPrtMarkerLifeCount = ".1.3.6.1.2.1.43.10.2.1.4";

}  // namespace cv::snmp::oid
