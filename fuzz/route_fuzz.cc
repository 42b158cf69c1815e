// Routing and neighbour table texts: the `route print` printout and the kernel's /proc/net/route
// and /proc/net/arp tables. Any text must give an answer or the documented error, never a crash
// or a read past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/route.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that the sanitizer sees any read past it.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string_view in(text);

  cv::Result<std::string> gw = cv::platform::ParseRoutePrintGateway(in);
  if (gw.err) {
    if (gw.err.Message() != "failed to get gateway IP") std::abort();
  } else if (gw.value.empty() || in.find(gw.value) == std::string_view::npos) {
    std::abort();  // the gateway column is a non-empty field of the printout
  }

  cv::Result<std::string> kernel = cv::platform::ParseProcNetRouteGateway(in);
  if (kernel.err && kernel.err.Message() != "failed to get gateway IP") std::abort();
  if (!kernel.err && kernel.value.size() > 15) std::abort();

  for (const auto& [ip, mac] : cv::platform::ParseProcNetArp(in)) {
    if (ip.empty() || mac.empty()) std::abort();
  }
  return 0;
}
