// The saved selection "last-config.json" is outside input: decoding gives a record or an error,
// never a crash, and a decoded record reads back the same after it is written again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "report/savedconfig.h"
#include "report/summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = cv::report::DecodeLastConfig(text);
  if (r.err) return 0;
  auto again = cv::json::MarshalIndent(r.value);
  if (!again) __builtin_trap();
  auto back = cv::report::DecodeLastConfig(*again);
  if (back.err || !(back.value.Config == r.value.Config) ||
      back.value.UpdatedAt != r.value.UpdatedAt) {
    __builtin_trap();
  }
  // The summary of what was loaded renders whatever the texts hold.
  (void)cv::report::SummaryRows(r.value.Config);
  return 0;
}
