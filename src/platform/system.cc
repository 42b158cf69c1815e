/*
 * Two parsing helpers for the Unix-like backends, free of system calls. One maps uname machine
 * names, and the other reads the leading numbers of a kernel release with std::from_chars.
 */
#include "platform/system.h"

#include <charconv>

#include <fmt/format.h>

namespace cv::platform {

std::string ArchFromUnameMachine(std::string_view machine) {
  if (machine == "x86_64") return "amd64";
  if (machine == "aarch64") return "arm64";
  // This accepts exactly four characters: 'i', a digit from 3 to 6, then "86". "i586" passes;
  // "i786" and "i86pc" are returned unchanged.
  if (machine.size() == 4 && machine[0] == 'i' && machine[1] >= '3' && machine[1] <= '6' &&
      machine.substr(2) == "86") {
    return "386";
  }
  return std::string(machine);
}

Result<KernelVersion> ParseKernelRelease(std::string_view release) {
  uint32_t parts[3] = {0, 0, 0};
  const char* p = release.data();
  const char* end = p + release.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // Another number only when a point and a digit follow.
      if (end - p < 2 || p[0] != '.' || p[1] < '0' || p[1] > '9') break;
      ++p;
    }
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec == std::errc::result_out_of_range) {
      return {{}, Error::New(fmt::format("kernel release {:?}: number out of range", release))};
    }
    // Only the first number can fail here, because later ones are entered only after a digit
    // check.
    if (ec != std::errc()) {
      return {{}, Error::New(fmt::format("kernel release {:?}: no version number", release))};
    }
    p = next;
  }
  return {KernelVersion{parts[0], parts[1], parts[2]}, Error()};
}

}  // namespace cv::platform
