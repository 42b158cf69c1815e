/*
 * Tests OSInfo and getOSInfo, which read OS, architecture and version through a PlatformInfoCache
 * backed by a fake system. On success the values pass through with no warning. A cached detection
 * failure turns each field into "unknown" and joins one message per field with newlines into the
 * error and warning. A context that has already ended returns before any detection runs.
 */
#include "host/osinfo.h"

#include <gtest/gtest.h>

#include "base/cvlog.h"
#include "fakes/fake_system.h"

namespace cv::host {
namespace {

class OSInfoTest : public ::testing::Test {
 protected:
  // Logging is silenced during each test and reset to the support level afterwards.
  void SetUp() override { cvlog::SetLevel(cvlog::Level::kNone); }
  void TearDown() override { cvlog::SetLevel(cvlog::Level::kSupport); }
  fakes::FakeSystem sys;
  host::PlatformInfoCache cache{sys};
};

TEST_F(OSInfoTest, ReportsThePlatformRecord) {
  sys.arch.value = "386";
  OSInfoResult r = OSInfo(Background(), cache);
  EXPECT_EQ(r.OS, "windows");
  EXPECT_EQ(r.Arch, "386");
  EXPECT_EQ(r.Version, "10.0.26100");
  EXPECT_EQ(r.Warning, "");
}

TEST_F(OSInfoTest, CachedFailureMakesEverythingUnknown) {
  sys.kernel_version.err = Error::New("no version");
  // The joined messages come in the order version, OS, architecture, each prefixed with the field
  // that failed.
  Result<OSFacts> facts = getOSInfo(cache);
  EXPECT_EQ(facts.value.os, "unknown");
  EXPECT_EQ(facts.value.arch, "unknown");
  EXPECT_EQ(facts.value.version, "unknown");
  EXPECT_EQ(facts.err.Message(),
            "failed to get platform version: query kernel version: no version\n"
            "failed to get platform OS: query kernel version: no version\n"
            "failed to get platform architecture: query kernel version: no version");

  OSInfoResult r = OSInfo(Background(), cache);
  EXPECT_EQ(r.OS, "unknown");
  EXPECT_EQ(r.Arch, "unknown");
  EXPECT_EQ(r.Version, "unknown");
  EXPECT_EQ(r.Warning, "failed to fetch some of the os info, err: " + facts.err.Message());
  // getOSInfo and OSInfo together queried the kernel once, because the cache holds the failure.
  EXPECT_EQ(sys.kernel_version_calls, 1);
}

TEST_F(OSInfoTest, EndedContextSkipsDetection) {
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  OSInfoResult r = OSInfo(ctx, cache);
  EXPECT_EQ(r.OS, "unknown");
  EXPECT_EQ(r.Arch, "unknown");
  // When cancelled, the version is left empty while OS and Arch are reported as "unknown".
  EXPECT_EQ(r.Version, "");
  EXPECT_EQ(r.Warning, "OS info check cancelled: context canceled");
  EXPECT_EQ(sys.kernel_version_calls, 0);
}

}  // namespace
}  // namespace cv::host
