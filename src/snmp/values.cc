// Text forms of SNMP value tags and values for log lines and error messages.
#include <string>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "snmp/snmp.h"

namespace cv::snmp {

// A tag without a case falls to hex: tag 0x47 gives "0x47".
std::string tagName(uint8_t tag) {
  switch (tag) {
    case kInteger:
      return "INTEGER";
    case kOctetString:
      return "OCTET STRING";
    case kNull:
      return "NULL";
    case kObjectIdentifier:
      return "OBJECT IDENTIFIER";
    case kIpAddress:
      return "IpAddress";
    case kCounter32:
      return "Counter32";
    case kGauge32:
      return "Gauge32";
    case kTimeTicks:
      return "TimeTicks";
    case kOpaque:
      return "Opaque";
    case kCounter64:
      return "Counter64";
    case kNoSuchObject:
      return "noSuchObject";
    case kNoSuchInstance:
      return "noSuchInstance";
    case kEndOfMibView:
      return "endOfMibView";
    default:
      return fmt::format("0x{:02x}", tag);
  }
}

// NULL and all three exception values are monostate, so they all read "(absent)". Strings,
// including raw octet bytes, are returned unchanged. Both integer kinds go through std::to_string
// in decimal, so -5 gives "-5".
std::string valueText(const SnmpVariable& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "(absent)";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return x;
        } else {
          return std::to_string(x);
        }
      },
      v.Value);
}

}  // namespace cv::snmp
