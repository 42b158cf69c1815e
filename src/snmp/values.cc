#include <string>
#include <type_traits>
#include <variant>

#include "snmp/snmp.h"

namespace cv::snmp {

std::string ValueText(const SnmpVariable& v) {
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
