// WLAN interface and available-network lists as the system hands them over. The input is read
// as both lists; the walks must stay inside it and give an SSID of at most 32 bytes of valid
// UTF-8, or the documented error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "base/utf8.h"
#include "platform/wlan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that the sanitizer sees any read past it.
  std::vector<uint8_t> buf(data, data + size);
  std::span<const uint8_t> list(buf.data(), buf.size());

  cv::Result<cv::platform::wlan::Guid> iface = cv::platform::wlan::LastConnectedInterface(list);
  if (iface.err && iface.err.Message() != "not connected to wlan interface") std::abort();

  cv::Result<std::string> ssid = cv::platform::wlan::ConnectedNetworkSSID(list);
  if (ssid.err) {
    if (ssid.err.Message() != "not connected to wlan network") std::abort();
  } else if (ssid.value.size() > cv::platform::wlan::kMaxSsidLength ||
             !cv::utf8::IsValid(ssid.value)) {
    std::abort();
  }
  return 0;
}
