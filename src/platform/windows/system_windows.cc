// The System backend of Windows: the physical DNS host name, the system volume's free space, the
// kernel version from ntdll (not subject to compatibility shims), the machine architecture, and
// read-only registry keys. Texts cross our interface as UTF-8 and the system as UTF-16.
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/system.h"
#include "platform/winarch.h"
#include "platform/windows/winutil.h"

namespace cv::platform {
namespace {

using win::Narrow;
using win::SystemError;
using win::Widen;

// Owns one open registry key handle, which the destructor closes. Each read queries one named
// value under that key.
class WindowsRegistryKey final : public RegistryKey {
 public:
  explicit WindowsRegistryKey(HKEY key) : key_(key) {}
  ~WindowsRegistryKey() override { RegCloseKey(key_); }

  Result<uint64_t> ReadInteger(std::string_view name) override {
    std::wstring wname = Widen(name);
    DWORD type = 0;
    uint64_t value = 0;
    // One 8-byte buffer takes either integer type in a single call. A stored value larger than 8
    // bytes makes the query fail with ERROR_MORE_DATA, which is returned as an error.
    DWORD size = sizeof value;
    LSTATUS rc = RegQueryValueExW(key_, wname.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(&value), &size);
    if (rc != ERROR_SUCCESS) return {0, ValueError(name, rc)};
    // A REG_DWORD fills only the low 4 bytes of the zeroed value, and the cast keeps exactly those
    // bits.
    if (type == REG_DWORD && size == sizeof(uint32_t)) {
      return {static_cast<uint32_t>(value), Error()};
    }
    if (type == REG_QWORD && size == sizeof(uint64_t)) return {value, Error()};
    // Reached by any non-integer value of at most 8 bytes, or by an integer type whose stored size
    // is wrong for it.
    return {0, Error::New(fmt::format("registry value {}: not an integer (type {})", name, type))};
  }

  Result<std::string> ReadString(std::string_view name) override {
    std::wstring wname = Widen(name);
    // Each round first asks only for the type and byte size, then reads. Up to four rounds allow
    // for a value rewritten between the two calls.
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD type = 0, size = 0;
      LSTATUS rc = RegQueryValueExW(key_, wname.c_str(), nullptr, &type, nullptr, &size);
      if (rc != ERROR_SUCCESS) return {"", ValueError(name, rc)};
      if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return {"", Error::New(fmt::format("registry value {}: not a text (type {})", name, type))};
      }
      // Halving rounds an odd byte count down, and one extra zeroed element leaves room for a
      // missing terminator. For example, 11 bytes gives 5 + 1 = 6 wchar_t, and 12 bytes are
      // offered to the second call.
      std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
      DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
      rc = RegQueryValueExW(key_, wname.c_str(), nullptr, &type,
                            reinterpret_cast<BYTE*>(buf.data()), &got);
      if (rc == ERROR_MORE_DATA) continue;  // the value grew between the two calls
      if (rc != ERROR_SUCCESS) return {"", ValueError(name, rc)};
      // The stored text need not end in a null character; stop at the first one.
      std::wstring_view text(buf.data(), got / sizeof(wchar_t));
      // With no null character, find returns npos and substr keeps the whole text.
      text = text.substr(0, text.find(L'\0'));
      return {Narrow(text), Error()};
    }
    return {"", Error::New(fmt::format("registry value {}: keeps changing size", name))};
  }

 private:
  // ERROR_FILE_NOT_FOUND means the value name does not exist. Mapping it to kNotFound lets callers
  // tell an absent value from a failed read.
  static Error ValueError(std::string_view name, LSTATUS rc) {
    return SystemError(fmt::format("registry value {}", name), static_cast<DWORD>(rc),
                       rc == ERROR_FILE_NOT_FOUND ? ErrorKind::kNotFound : ErrorKind::kGeneric);
  }

  HKEY key_;
};

// Opens with KEY_QUERY_VALUE only, enough for reading values. A missing key or path maps to
// kNotFound, any other failure to kGeneric.
Result<std::unique_ptr<RegistryKey>> OpenKey(HKEY root, std::string_view path) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(root, Widen(path).c_str(), 0, KEY_QUERY_VALUE, &key);
  if (rc != ERROR_SUCCESS) {
    return {nullptr, Error::New(win::SystemMessage(static_cast<DWORD>(rc)),
                                rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND
                                    ? ErrorKind::kNotFound
                                    : ErrorKind::kGeneric)};
  }
  return {std::make_unique<WindowsRegistryKey>(key), Error()};
}

// The drive of the Windows folder ("C:"), where the system lives.
std::wstring SystemDrive() {
  wchar_t dir[MAX_PATH + 1] = {};
  // n is the length without the terminator. It is 0 on failure and greater than MAX_PATH when the
  // buffer was too short.
  UINT n = GetSystemWindowsDirectoryW(dir, MAX_PATH);
  // Only a path that starts with a drive letter, such as C:\Windows, gives its first two
  // characters. Any other result falls back to "C:".
  if (n >= 2 && n <= MAX_PATH && dir[1] == L':') return std::wstring(dir, 2);
  return L"C:";
}

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);

// Finds an export of a module that is already loaded, without loading it, and returns null if
// either the module or the export is missing. The cast goes through void* to turn the FARPROC into
// F.
template <typename F>
F Lookup(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  if (m == nullptr) return nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

class WindowsSystem final : public System {
 public:
  Result<std::string> PhysicalDnsHostname() override {
    DWORD size = 0;
    // With a null buffer the call only stores the needed count, which includes the terminator.
    GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    // A size of zero means the first call failed for some reason other than a short buffer.
    if (size == 0) return {"", SystemError("GetComputerNameExW", GetLastError())};
    std::wstring name(size, L'\0');
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) {
      return {"", SystemError("GetComputerNameExW", GetLastError())};
    }
    // After a successful call, size holds the length without the terminator, so resize drops the
    // trailing null.
    name.resize(size);
    return {Narrow(name), Error()};
  }

  std::string SystemVolumeName() override { return Narrow(SystemDrive()); }

  Result<DiskUsage> SystemVolumeUsage() override {
    // GetDiskFreeSpaceExW takes a directory, so the root (e.g. "C:\") is built from the drive.
    std::wstring root = SystemDrive() + L"\\";
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) {
      return {{}, SystemError(fmt::format("GetDiskFreeSpaceExW {}", Narrow(root)), GetLastError())};
    }
    // Reports the volume's total free bytes, not "available", which is the amount this user may
    // use under disk quotas.
    return {DiskUsage{total.QuadPart, free.QuadPart}, Error()};
  }

  Result<KernelVersion> GetKernelVersion() override {
    auto rtl = Lookup<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
    if (rtl == nullptr) return {{}, Error::New("RtlGetVersion not found in ntdll.dll")};
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
    // An NTSTATUS of 0 is success. Any other value is reported in hex.
    LONG status = rtl(&v);
    if (status != 0) {
      return {
          {},
          Error::New(fmt::format("RtlGetVersion: status {:#x}", static_cast<uint32_t>(status)))};
    }
    return {KernelVersion{v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber}, Error()};
  }

  std::string PlatformOS() override { return "windows"; }

  Result<std::string> MachineArchitecture() override {
    auto query = []() -> Result<winarch::ProcessMachines> {
      // IsWow64Process2 is looked up at run time, and a missing export is reported as
      // ERROR_PROC_NOT_FOUND through winarch::Wow64QueryError.
      auto fn = Lookup<IsWow64Process2Fn>(L"kernel32.dll", "IsWow64Process2");
      if (fn == nullptr) {
        return {{}, winarch::Wow64QueryError(SystemError("IsWow64Process2", ERROR_PROC_NOT_FOUND))};
      }
      USHORT process = 0, native = 0;
      if (!fn(GetCurrentProcess(), &process, &native)) {
        return {{}, winarch::Wow64QueryError(SystemError("IsWow64Process2", GetLastError()))};
      }
      return {{process, native}, Error()};
    };
    // Gives the processor architecture of the machine, even for a process running under emulation.
    auto native_architecture = []() -> uint16_t {
      SYSTEM_INFO si{};
      GetNativeSystemInfo(&si);
      return si.wProcessorArchitecture;
    };
    // Both lambdas are passed to winarch::MachineArchitecture, and its result is returned with an
    // empty Error.
    return {winarch::MachineArchitecture(query, native_architecture), Error()};
  }

  // Values are read from HKEY_LOCAL_MACHINE, and the path is relative to it.
  Result<std::unique_ptr<RegistryKey>> OpenLocalMachineKey(std::string_view path) override {
    return OpenKey(HKEY_LOCAL_MACHINE, path);
  }

  Result<std::unique_ptr<RegistryKey>> OpenCurrentUserKey(std::string_view path) override {
    return OpenKey(HKEY_CURRENT_USER, path);
  }
};

}  // namespace

System& DefaultSystem() {
  // Never destroyed: checks may still run on abandoned tasks while the process ends.
  static System* system = new WindowsSystem();
  return *system;
}

}  // namespace cv::platform
