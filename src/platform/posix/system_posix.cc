// The System backend of Linux and other Unix-like systems: the root file system is the system
// volume, and there is no registry.
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/system.h"

namespace cv::platform {
namespace {

Error ErrnoError(std::string_view what, int err) {
  return Error::New(fmt::format("{}: {}", what, std::generic_category().message(err)));
}

// A registry key with no values.
class EmptyKey final : public RegistryKey {
 public:
  Result<uint64_t> ReadInteger(std::string_view) override { return {0, NotAvailable()}; }
  Result<std::string> ReadString(std::string_view) override { return {"", NotAvailable()}; }

 private:
  static Error NotAvailable() {
    return Error::New("registry not available on this platform", ErrorKind::kNotFound);
  }
};

class PosixSystem final : public System {
 public:
  Result<std::string> PhysicalDnsHostname() override {
#ifdef HOST_NAME_MAX
    char buf[HOST_NAME_MAX + 1] = {};
#else
    char buf[256] = {};
#endif
    if (gethostname(buf, sizeof buf - 1) != 0) return {{}, ErrnoError("gethostname", errno)};
    return {std::string(buf), Error()};
  }

  std::string SystemVolumeName() override { return "/"; }

  Result<DiskUsage> SystemVolumeUsage() override {
    struct statvfs st {};
    if (statvfs("/", &st) != 0) return {{}, ErrnoError("statvfs /", errno)};
    uint64_t frsize = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    DiskUsage u;
    if (__builtin_mul_overflow(static_cast<uint64_t>(st.f_blocks), frsize, &u.total_bytes) ||
        __builtin_mul_overflow(static_cast<uint64_t>(st.f_bfree), frsize, &u.free_bytes)) {
      return {{}, Error::New("statvfs /: volume size out of range")};
    }
    return {u, Error()};
  }

  Result<KernelVersion> GetKernelVersion() override {
    struct utsname u {};
    if (uname(&u) != 0) return {{}, ErrnoError("uname", errno)};
    return ParseKernelRelease(u.release);
  }

  std::string PlatformOS() override { return "linux"; }

  Result<std::string> MachineArchitecture() override {
    struct utsname u {};
    if (uname(&u) != 0) return {{}, ErrnoError("uname", errno)};
    return {ArchFromUnameMachine(u.machine), Error()};
  }

  Result<std::unique_ptr<RegistryKey>> OpenLocalMachineKey(std::string_view) override {
    return {nullptr, Error::New("registry not available on this platform", ErrorKind::kNotFound)};
  }

  // The user's settings always exist on Windows; here they are a key without values, so that a
  // check reading one finds it "not set" rather than failing.
  Result<std::unique_ptr<RegistryKey>> OpenCurrentUserKey(std::string_view) override {
    return {std::make_unique<EmptyKey>(), Error()};
  }
};

}  // namespace

System& DefaultSystem() {
  // Never destroyed: checks may still run on abandoned tasks while the process ends.
  static System* system = new PosixSystem();
  return *system;
}

}  // namespace cv::platform
