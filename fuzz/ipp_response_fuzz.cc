// IPP responses: arbitrary bytes split into groups and the printer attribute groups decoded into
// the printer attributes record, as Get-Printer-Attributes does. Splitting must end in groups or
// an error, never read past the input, and every group buffer must lie within the input; the
// diagnostic dump must not fail either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ipp/ippclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  auto groups = cv::ippclient::decodeGroups(in);
  if (groups.err && !groups.value.empty()) std::abort();
  size_t total = 0;
  for (const auto& [tag, list] : groups.value) {
    for (const auto& buf : list) total += buf.size();
  }
  // Group tags and the end tag take at least one byte each beyond the buffers.
  if (size >= 8 && total > size - 8) std::abort();

  cv::ippclient::PrinterAttributes attrs;
  if (auto it = groups.value.find(cv::ippclient::kPrinterAttributesTag); it != groups.value.end()) {
    for (const auto& buf : it->second) (void)cv::ipp::AttributeUnmarshal(buf, attrs);
  }
  if (size <= 4096) (void)cv::ippclient::prettyIPPData(in, false);
  return 0;
}
