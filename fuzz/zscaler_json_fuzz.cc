// The Zscaler tool's answer and the auto-configuration address: decoding gives services or an
// error, never a crash, and the host of an address is a piece of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "network/zscaler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto set = cv::zscaler::decodeStatusSet(text);
  if (set.err && !set.value.empty()) __builtin_trap();
  for (const auto& [name, svc] : set.value) {
    (void)cv::zscaler::mapZscalerStatus(svc.State);
    (void)cv::zscaler::mapZscalerStatus(svc.TunnelState);
  }
  auto host = cv::zscaler::urlHost(text);
  if (!host.err && text.find(host.value) == std::string_view::npos) __builtin_trap();
  return 0;
}
