/*
 * Checks the real system object on a Linux host: the shared default instance, the host name, the
 * root volume and its usage, the kernel major version and the mapped architecture name. It also
 * checks that a registry lookup reports not found and returns no key.
 */
#include <gtest/gtest.h>

#include "platform/system.h"

namespace cv::platform {
namespace {

TEST(DefaultSystemTest, DescribesThisComputer) {
  System& sys = DefaultSystem();
  // Both calls must give back the same object, so the default is one shared instance.
  EXPECT_EQ(&sys, &DefaultSystem());

  Result<std::string> host = sys.PhysicalDnsHostname();
  ASSERT_FALSE(host.err) << host.err.Message();
  EXPECT_FALSE(host.value.empty());
  EXPECT_EQ(host.value.find('\0'), std::string::npos);

  EXPECT_EQ(sys.SystemVolumeName(), "/");
  Result<DiskUsage> disk = sys.SystemVolumeUsage();
  ASSERT_FALSE(disk.err) << disk.err.Message();
  EXPECT_GT(disk.value.free_bytes, 0u);
  EXPECT_GE(disk.value.total_bytes, disk.value.free_bytes);

  Result<KernelVersion> version = sys.GetKernelVersion();
  ASSERT_FALSE(version.err) << version.err.Message();
  EXPECT_GE(version.value.major, 2u);

  EXPECT_EQ(sys.PlatformOS(), "linux");
  Result<std::string> arch = sys.MachineArchitecture();
  ASSERT_FALSE(arch.err) << arch.err.Message();
  EXPECT_FALSE(arch.value.empty());
  // The raw uname spellings must have been mapped, so none of them may come back unchanged.
  for (std::string_view raw : {"x86_64", "aarch64", "i386", "i686"}) EXPECT_NE(arch.value, raw);

  Result<std::unique_ptr<RegistryKey>> key =
      sys.OpenLocalMachineKey("SOFTWARE\\Policies\\Microsoft\\Windows NT\\Printers");
  EXPECT_TRUE(key.err.Is(ErrorKind::kNotFound)) << key.err.Message();
  EXPECT_EQ(key.value, nullptr);
}

}  // namespace
}  // namespace cv::platform
