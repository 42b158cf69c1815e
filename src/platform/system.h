// The computer itself: host name, system volume, kernel version, machine architecture, registry.
//
// System is the seam between the host checks and the operating system. DefaultSystem() is the
// real backend of the platform the program was built for; tests use a fake. Every member reports
// failure as an error value and never throws. The real backends keep no state and are safe to
// call from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cv::platform {

// Sizes of a volume in bytes.
struct DiskUsage {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;  // all free bytes, not only those available to this user
};

// The kernel's own version, not the one compatibility shims show to the program.
struct KernelVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;  // the build number on Windows, the patch level elsewhere
};

// A registry key opened for reading values; closed by the destructor.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // A 32- or 64-bit integer value of the key.
  virtual Result<uint64_t> ReadInteger(std::string_view name) = 0;
  // A text value of the key (REG_SZ, or REG_EXPAND_SZ left unexpanded) as UTF-8. A value that
  // does not exist gives an error of kind kNotFound.
  virtual Result<std::string> ReadString(std::string_view name) = 0;
};

class System {
 public:
  virtual ~System() = default;

  // The computer's physical DNS host name as UTF-8.
  virtual Result<std::string> PhysicalDnsHostname() = 0;
  // The display name of the system volume: "C:" on Windows, "/" elsewhere.
  virtual std::string SystemVolumeName() = 0;
  // Total and free size of the system volume.
  virtual Result<DiskUsage> SystemVolumeUsage() = 0;
  virtual Result<KernelVersion> GetKernelVersion() = 0;
  // The platform identifier: "windows" or "linux".
  virtual std::string PlatformOS() = 0;
  // The architecture of the machine, which may differ from the program's: "386", "amd64",
  // "arm64", or the system's own name for an architecture not in that list.
  virtual Result<std::string> MachineArchitecture() = 0;
  // Opens a key under HKEY_LOCAL_MACHINE for querying values. A key that does not exist (and
  // every key on a platform without a registry) gives an error of kind kNotFound.
  virtual Result<std::unique_ptr<RegistryKey>> OpenLocalMachineKey(std::string_view path) = 0;
  // The same under HKEY_CURRENT_USER (the settings of the user running the program).
  virtual Result<std::unique_ptr<RegistryKey>> OpenCurrentUserKey(std::string_view path) = 0;
};

// The process-wide real backend.
System& DefaultSystem();

// Helpers of the Unix-like backends, free of system calls.

// The Go-style architecture name of a uname machine text: x86_64 gives "amd64", aarch64
// "arm64", i386 to i686 "386"; any other text is returned as it is.
std::string ArchFromUnameMachine(std::string_view machine);

// The leading "major.minor.patch" of a kernel release text such as "6.1.0-18-amd64". Missing
// minor or patch numbers read as 0; a text that does not start with a number, or a number that
// does not fit 32 bits, is an error.
[[nodiscard]] Result<KernelVersion> ParseKernelRelease(std::string_view release);

}  // namespace cv::platform
