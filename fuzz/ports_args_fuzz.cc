// The `network ports` argument: reading must give a host and valid ports or one of the wrapped
// argument errors, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "network/portchecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view arg(reinterpret_cast<const char*>(data), size);
  cv::Result<cv::portcmd::HostAndPorts> got = cv::portcmd::parseHostAndPorts(arg);
  if (got.err) {
    if (!got.err.Message().starts_with("invalid argument format: ")) __builtin_trap();
    return 0;
  }
  const std::string& host = got.value.host;
  if (host.empty() || host.find(':') != std::string::npos) __builtin_trap();
  if (host.front() == ' ' || host.back() == ' ') __builtin_trap();
  if (got.value.ports.empty()) __builtin_trap();
  for (int p : got.value.ports) {
    if (p < 1 || p > 65535) __builtin_trap();
  }
  return 0;
}
