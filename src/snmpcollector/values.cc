/*
 * Formats SNMP values as text for log lines. byteString picks out the raw bytes of OCTET STRING
 * and Opaque values, bytesText renders bytes as a hex list, and goValueText uses them first before
 * falling back to the value's other kinds.
 */
#include "snmpcollector/values.h"

#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "base/strfmt.h"

namespace cv::snmpcollector {

const std::string* byteString(const snmp::SnmpVariable& v) {
  if (v.Type != snmp::kOctetString && v.Type != snmp::kOpaque) return nullptr;
  return std::get_if<std::string>(&v.Value);
}

std::string bytesText(std::string_view bytes) {
  std::string out = "[]byte{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    // The uint8_t cast keeps a high byte such as '\xff' as 0xff instead of sign-extending it.
    out += fmt::format("0x{:02x}", static_cast<uint8_t>(bytes[i]));
  }
  return out + "}";
}

std::string goValueText(const snmp::SnmpVariable& v) {
  // Byte values are checked first, so they print as byte lists and are never quoted.
  if (const std::string* b = byteString(v)) return bytesText(*b);
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "nil";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return strfmt::Quote(x);
        } else {
          // Any other alternative goes to std::to_string, so it must be arithmetic.
          return std::to_string(x);
        }
      },
      v.Value);
}

}  // namespace cv::snmpcollector
