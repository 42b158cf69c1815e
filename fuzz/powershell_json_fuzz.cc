// The fallback program's standard output: decoding must give a list or an error, never a crash or
// an escaping exception, and normalising the list a second time must change nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "network/dnsresolvers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cv::dnsresolvers;
  cv::Result<std::vector<std::string>> items =
      decodePowerShellOutput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (items.err) return 0;
  std::vector<std::string> once = getNormalisedResolverAddresses(items.value);
  if (getNormalisedResolverAddresses(once) != once) __builtin_trap();
  return 0;
}
