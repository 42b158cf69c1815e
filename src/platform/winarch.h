// The machine architecture on Windows, decided from the two system queries that can tell it.
//
// IsWow64Process2 names the native machine even for a 32-bit program on a 64-bit system or an
// x64 program emulated on ARM64; systems before Windows 10 1709 lack it, and there the native
// system-information record's processor architecture serves. The system calls are bound by the
// Windows backend; the mapping and the choice live here, free of them, so they are tested
// everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cv::platform::winarch {

// IMAGE_FILE_MACHINE_* codes.
inline constexpr uint16_t kImageFileMachineI386 = 0x014C;
inline constexpr uint16_t kImageFileMachineAmd64 = 0x8664;
inline constexpr uint16_t kImageFileMachineArm64 = 0xAA64;

// PROCESSOR_ARCHITECTURE_* values of the system-information record.
inline constexpr uint16_t kProcessorArchitectureIntel = 0;
inline constexpr uint16_t kProcessorArchitectureAmd64 = 9;
inline constexpr uint16_t kProcessorArchitectureArm64 = 12;

// 0x014C gives "386", 0xAA64 "arm64", every other code "amd64".
std::string_view ArchFromImageFileMachine(uint16_t machine);
// 0 gives "386", 12 "arm64", every other value "amd64".
std::string_view ArchFromProcessorArchitecture(uint16_t architecture);

// What IsWow64Process2 reports for the current process.
struct ProcessMachines {
  uint16_t process = 0;  // IMAGE_FILE_MACHINE_UNKNOWN when the process is not under WOW64
  uint16_t native = 0;
};

// The error of a failed IsWow64Process2 call (or of its absence), wrapping the system's error.
Error Wow64QueryError(const Error& inner);

// The native machine of IsWow64Process2 when that query succeeds, otherwise the processor
// architecture of the native system-information record.
std::string MachineArchitecture(const std::function<Result<ProcessMachines>()>& is_wow64_process2,
                                const std::function<uint16_t()>& native_processor_architecture);

}  // namespace cv::platform::winarch
