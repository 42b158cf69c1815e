// Small helpers of the collectors for SNMP values and texts.
#pragma once

#include <string>
#include <string_view>

#include "snmp/snmp.h"

namespace cv::snmpcollector {

// The bytes of an OCTET STRING or Opaque value, or nullptr for any other kind of value.
const std::string* byteString(const snmp::SnmpVariable& v);
// Bytes as a log line shows them: "[]byte{0x00, 0x04}".
std::string bytesText(std::string_view bytes);
// A value as an "unexpected value" log line shows it: texts quoted, numbers in decimal, bytes as
// bytesText, "nil" for none.
std::string goValueText(const snmp::SnmpVariable& v);

}  // namespace cv::snmpcollector
