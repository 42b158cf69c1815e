/*
 * Turns Windows machine and processor codes into architecture names and picks the native one,
 * trusting the WOW64 query's native machine first and the system-information record otherwise.
 */
#include "platform/winarch.h"

namespace cv::platform::winarch {

std::string_view ArchFromImageFileMachine(uint16_t machine) {
  switch (machine) {
    case kImageFileMachineI386:
      return "386";
    case kImageFileMachineArm64:
      return "arm64";
    // Unknown codes land here as well, so "amd64" is the default answer.
    default:
      return "amd64";
  }
}

std::string_view ArchFromProcessorArchitecture(uint16_t architecture) {
  switch (architecture) {
    case kProcessorArchitectureIntel:
      return "386";
    case kProcessorArchitectureArm64:
      return "arm64";
    default:
      return "amd64";
  }
}

Error Wow64QueryError(const Error& inner) {
  return Error::Wrap("get process and native machine architecture information", inner);
}

std::string MachineArchitecture(const std::function<Result<ProcessMachines>()>& is_wow64_process2,
                                const std::function<uint16_t()>& native_processor_architecture) {
  // An empty function, which stands for an absent query, and a query that fails both fall through
  // to the processor architecture.
  if (is_wow64_process2) {
    Result<ProcessMachines> machines = is_wow64_process2();
    if (!machines.err) return std::string(ArchFromImageFileMachine(machines.value.native));
  }
  return std::string(ArchFromProcessorArchitecture(native_processor_architecture()));
}

}  // namespace cv::platform::winarch
