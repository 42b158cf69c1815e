/*
 * Tests info, which builds a platform record from the fake system's kernel-version and
 * architecture queries and tags any failure with the name of the query that failed. It also tests
 * PlatformInfoCache, which runs that detection lazily on the first read and at most once. The
 * cache keeps either the success or the failure for good, logs exactly one line about the outcome,
 * and makes concurrent first readers wait for the single run. The fixture captures log lines, and
 * its fake counts calls and can block inside the kernel-version query. The last test reads the
 * process-wide cache on the machine running the tests.
 */
#include "host/info.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "fakes/fake_system.h"
#include "fakes/log_capture.h"

namespace cv::host {
namespace {

class PlatformInfoTest : public ::testing::Test {
 protected:
  // Captures the log lines the cache writes, so each test can check that exactly one record is
  // written.
  fakes::ScopedLogCapture log;
  // When nothing is set, the fake answers version 10.0.26100, architecture amd64 and OS windows;
  // the cache tests rely on these defaults.
  fakes::FakeSystem sys;
};

TEST_F(PlatformInfoTest, InfoJoinsTheVersionNumbers) {
  sys.kernel_version.value = {10, 0, 26100};
  sys.arch.value = "arm64";
  Result<Data> d = info(Background(), sys);
  ASSERT_FALSE(d.err) << d.err.Message();
  EXPECT_EQ(d.value.OS, "windows");
  // The parts are joined with dots, so {10, 0, 26100} becomes "10.0.26100".
  EXPECT_EQ(d.value.Number, "10.0.26100");
  EXPECT_EQ(d.value.Arch, "arm64");
}

TEST_F(PlatformInfoTest, InfoFailsWithTheFailingQuery) {
  // Each query's error is wrapped as "<query name>: <inner message>", so the caller can tell which
  // of the two queries failed.
  sys.kernel_version.err = Error::New("uname: boom");
  EXPECT_EQ(info(Background(), sys).err.Message(), "query kernel version: uname: boom");

  // A fresh fake keeps the kernel query succeeding, so only the architecture failure can show in
  // this second message.
  fakes::FakeSystem other;
  other.arch.err = Error::New("uname: boom");
  EXPECT_EQ(info(Background(), other).err.Message(), "query machine architecture: uname: boom");
}

TEST_F(PlatformInfoTest, CacheDetectsOnceAndLogsTheRecord) {
  PlatformInfoCache cache(sys);
  EXPECT_EQ(sys.kernel_version_calls, 0);  // nothing happens before first use
  for (int i = 0; i < 3; ++i) {
    Result<std::string> os = cache.PlatformOS();
    Result<std::string> version = cache.PlatformVersion();
    Result<std::string> arch = cache.PlatformArchitecture();
    EXPECT_FALSE(os.err || version.err || arch.err);
    EXPECT_EQ(os.value, "windows");
    EXPECT_EQ(version.value, "10.0.26100");
    EXPECT_EQ(arch.value, "amd64");
  }
  // Three rounds of three reads make nine reads, yet each underlying query ran once.
  EXPECT_EQ(sys.kernel_version_calls, 1);
  EXPECT_EQ(sys.arch_calls, 1);
  // A successful detection writes one DEV line that lists all three values.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "DEV: Platform information detected and cached: OS=windows, Version=10.0.26100, "
            "Arch=amd64");
}

TEST_F(PlatformInfoTest, CacheKeepsTheFailureWithoutRetrying) {
  sys.kernel_version.err = Error::New("access denied");
  PlatformInfoCache cache(sys);
  // initPlatformInfo forces detection now, so clearing the error afterwards checks that the cached
  // failure is kept and not retried.
  cache.initPlatformInfo();
  sys.kernel_version.err = Error();  // a later success must not be seen

  for (auto read : {&PlatformInfoCache::PlatformOS, &PlatformInfoCache::PlatformVersion,
                    &PlatformInfoCache::PlatformArchitecture}) {
    Result<std::string> r = (cache.*read)();
    // On a cached failure every accessor returns an empty value and the same error, even the OS,
    // which needs no query of its own.
    EXPECT_EQ(r.value, "");
    EXPECT_EQ(r.err.Message(), "query kernel version: access denied");
  }
  EXPECT_EQ(sys.kernel_version_calls, 1);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "ERROR: Failed to detect platform information: query kernel version: access denied");
}

TEST_F(PlatformInfoTest, ConcurrentFirstReadersWaitForTheOneRun) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // The hook signals that detection has started, then blocks the detecting thread until the test
  // releases it.
  sys.on_kernel_version = [&] {
    entered.set_value();
    released.wait();
  };
  PlatformInfoCache cache(sys);

  std::vector<std::string> got(8);
  std::vector<std::thread> readers;
  readers.emplace_back([&] { got[0] = cache.PlatformVersion().value; });
  // Waiting here makes the other seven readers start while detection is blocked, so they must wait
  // for that run instead of starting their own.
  entered.get_future().wait();  // the first reader is inside the detection now
  for (size_t i = 1; i < got.size(); ++i) {
    readers.emplace_back([&, i] { got[i] = cache.PlatformVersion().value; });
  }
  // Released once every reader is started; whether a reader has reached the cache yet or not,
  // kernel_version_calls must stay at one.
  release.set_value();
  for (auto& t : readers) t.join();

  EXPECT_EQ(sys.kernel_version_calls, 1);
  for (const std::string& v : got) EXPECT_EQ(v, "10.0.26100");
}

TEST_F(PlatformInfoTest, ProcessWideCacheDescribesThisComputer) {
  // Both calls return the same object, so the cache is shared by the whole process.
  EXPECT_EQ(&DefaultPlatformInfoCache(), &DefaultPlatformInfoCache());
  Result<std::string> os = PlatformOS();
  ASSERT_FALSE(os.err) << os.err.Message();
#if defined(_WIN32)
  EXPECT_EQ(os.value, "windows");
#else
  EXPECT_EQ(os.value, "linux");
#endif
  EXPECT_FALSE(PlatformArchitecture().value.empty());
  EXPECT_FALSE(PlatformVersion().value.empty());
}

}  // namespace
}  // namespace cv::host
