// The building blocks of the group records: the protocol records from a ping, the protocol
// labels as ping methods, the port verdict and the printer status class.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "checkrun/records.h"
#include "printers/ping.h"

namespace cv::checkrun {

using PingOutcome = Result<std::vector<printers::PingCheckResult>>;
Raw9100CheckResult buildRaw9100Result(const PingOutcome& ping);
IPPCheckResult buildIPPResult(const PingOutcome& ping);
SNMPCheckResult buildSNMPResult(const PingOutcome& ping);

// "RAW Port 9100" -> "9100", "IPP Port 631" -> "ipp", "SNMP" -> "snmp", in the given order; other
// labels are dropped.
std::vector<std::string> getProtocolValue(const std::vector<std::string>& labels);

// The port group's status and error text over the port states.
struct PortVerdict {
  CheckResultStatus status;
  std::string error;
};
PortVerdict judgePorts(const std::vector<PortCheckResult>& ports);

// "FAIL", "WARN", "INFO" or "OK" from the device status, printer status and error states.
CheckResultStatus classifySNMPStatus(std::string_view device_status,
                                     std::string_view printer_status,
                                     const std::vector<std::string>& error_states);

}  // namespace cv::checkrun
