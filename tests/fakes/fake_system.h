// A configurable System for tests that records what was asked of it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/system.h"

namespace cv::fakes {

class FakeSystem : public platform::System {
 public:
  // The answers, set by the test before use.
  Result<std::string> hostname{"PRINT-HOST-01", Error()};
  std::string volume_name = "C:";
  Result<platform::DiskUsage> disk{{uint64_t{500} << 30, uint64_t{120} << 30}, Error()};
  Result<platform::KernelVersion> kernel_version{{10, 0, 26100}, Error()};
  std::string os = "windows";
  Result<std::string> arch{"amd64", Error()};
  // Keys under HKEY_LOCAL_MACHINE by path, each with its values by name. A missing key gives a
  // kNotFound error, a missing value a read error.
  std::map<std::string, std::map<std::string, Result<uint64_t>>> registry;
  // Keys under HKEY_CURRENT_USER by path, each with its text values by name; missing keys and
  // values behave as above.
  std::map<std::string, std::map<std::string, Result<std::string>>> user_registry;
  // When set, every key open fails with this error.
  Error open_error;
  // Runs at the start of each kernel version query (to block or count a caller).
  std::function<void()> on_kernel_version;

  // What was asked.
  std::atomic<int> hostname_calls{0};
  std::atomic<int> disk_calls{0};
  std::atomic<int> kernel_version_calls{0};
  std::atomic<int> arch_calls{0};
  std::vector<std::string> opened_keys;       // paths of successful opens (HKEY_LOCAL_MACHINE)
  std::vector<std::string> opened_user_keys;  // paths of successful opens (HKEY_CURRENT_USER)
  std::vector<std::string> read_values;       // value names read
  // Keys opened and not yet closed.
  int OpenKeys() const { return *open_keys_; }

  Result<std::string> PhysicalDnsHostname() override {
    ++hostname_calls;
    return hostname;
  }
  std::string SystemVolumeName() override { return volume_name; }
  Result<platform::DiskUsage> SystemVolumeUsage() override {
    ++disk_calls;
    return disk;
  }
  Result<platform::KernelVersion> GetKernelVersion() override {
    ++kernel_version_calls;
    if (on_kernel_version) on_kernel_version();
    return kernel_version;
  }
  std::string PlatformOS() override { return os; }
  Result<std::string> MachineArchitecture() override {
    ++arch_calls;
    return arch;
  }
  Result<std::unique_ptr<platform::RegistryKey>> OpenLocalMachineKey(
      std::string_view path) override {
    if (open_error) return {nullptr, open_error};
    auto it = registry.find(std::string(path));
    if (it == registry.end()) {
      return {nullptr,
              Error::New("The system cannot find the file specified.", ErrorKind::kNotFound)};
    }
    opened_keys.emplace_back(path);
    ++*open_keys_;
    return {std::make_unique<Key>(this, it->second, TextValues{}), Error()};
  }
  Result<std::unique_ptr<platform::RegistryKey>> OpenCurrentUserKey(
      std::string_view path) override {
    if (open_error) return {nullptr, open_error};
    auto it = user_registry.find(std::string(path));
    if (it == user_registry.end()) {
      return {nullptr,
              Error::New("The system cannot find the file specified.", ErrorKind::kNotFound)};
    }
    opened_user_keys.emplace_back(path);
    ++*open_keys_;
    return {std::make_unique<Key>(this, IntegerValues{}, it->second), Error()};
  }

 private:
  using IntegerValues = std::map<std::string, Result<uint64_t>>;
  using TextValues = std::map<std::string, Result<std::string>>;

  class Key : public platform::RegistryKey {
   public:
    Key(FakeSystem* sys, const IntegerValues& values, const TextValues& texts)
        : sys_(sys), values_(values), texts_(texts), open_keys_(sys->open_keys_) {}
    ~Key() override { --*open_keys_; }
    Result<uint64_t> ReadInteger(std::string_view name) override {
      sys_->read_values.emplace_back(name);
      auto it = values_.find(std::string(name));
      if (it == values_.end()) {
        return {0, Error::New("The system cannot find the file specified.", ErrorKind::kNotFound)};
      }
      return it->second;
    }
    Result<std::string> ReadString(std::string_view name) override {
      sys_->read_values.emplace_back(name);
      auto it = texts_.find(std::string(name));
      if (it == texts_.end()) {
        return {"", Error::New("The system cannot find the file specified.", ErrorKind::kNotFound)};
      }
      return it->second;
    }

   private:
    FakeSystem* sys_;
    IntegerValues values_;
    TextValues texts_;
    std::shared_ptr<std::atomic<int>> open_keys_;
  };

  std::shared_ptr<std::atomic<int>> open_keys_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace cv::fakes
