/*
 * Checks the Windows side of the platform layer against the running system: computer facts,
 * registry reads through the local-machine and current-user keys, the environment read as UTF-8
 * from the wide variables, system error texts, and local-time conversion under a TZ value. The
 * registry and environment tests write their own fixtures with the wide Win32 calls, read them
 * back through the library, then remove them.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/syserror.h"
#include "platform/system.h"

namespace cv::platform {
namespace {

TEST(WindowsSystemTest, ComputerFacts) {
  System& sys = DefaultSystem();
  Result<std::string> host = sys.PhysicalDnsHostname();
  ASSERT_FALSE(host.err) << host.err.Message();
  EXPECT_FALSE(host.value.empty());
  EXPECT_EQ(sys.SystemVolumeName(), "C:");
  Result<DiskUsage> disk = sys.SystemVolumeUsage();
  ASSERT_FALSE(disk.err) << disk.err.Message();
  EXPECT_GT(disk.value.total_bytes, 0u);
  EXPECT_LE(disk.value.free_bytes, disk.value.total_bytes);
  Result<KernelVersion> v = sys.GetKernelVersion();
  ASSERT_FALSE(v.err) << v.err.Message();
  EXPECT_GE(v.value.major, 6u);
  EXPECT_GT(v.value.build, 0u);
  EXPECT_EQ(sys.PlatformOS(), "windows");
  Result<std::string> arch = sys.MachineArchitecture();
  ASSERT_FALSE(arch.err);
  EXPECT_EQ(arch.value, "amd64");
}

TEST(WindowsSystemTest, RegistryReadsAndTellsMissingApart) {
  System& sys = DefaultSystem();
  constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  auto key = sys.OpenLocalMachineKey(kVersionKey);
  ASSERT_FALSE(key.err) << key.err.Message();
  Result<std::string> build = key.value->ReadString("CurrentBuildNumber");
  ASSERT_FALSE(build.err) << build.err.Message();
  EXPECT_FALSE(build.value.empty());
  EXPECT_TRUE(key.value->ReadString("NoSuchValue").err.Is(ErrorKind::kNotFound));
  EXPECT_TRUE(key.value->ReadInteger("NoSuchValue").err.Is(ErrorKind::kNotFound));
  // A text value is not an integer, and that is not "missing".
  Result<uint64_t> wrong = key.value->ReadInteger("CurrentBuildNumber");
  EXPECT_TRUE(wrong.err);
  EXPECT_FALSE(wrong.err.Is(ErrorKind::kNotFound));
  EXPECT_TRUE(sys.OpenLocalMachineKey("SOFTWARE\\No\\Such\\Key").err.Is(ErrorKind::kNotFound));

  // Integers of both widths and a non-ASCII text under the current user's settings.
  HKEY k = nullptr;
  // The fixture values are written with the raw API so the read side is checked against known
  // types: a 32-bit integer, a 64-bit integer and an expandable string.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\cv-platform-test", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  DWORD d = 1;
  // 2^40 does not fit in 32 bits, so the QWORD read must keep the full width.
  uint64_t q = uint64_t{1} << 40;
  const wchar_t text[] = L"gr\u00fc\u00dfe %USERNAME%";
  RegSetValueExW(k, L"D", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
  RegSetValueExW(k, L"Q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), sizeof q);
  // sizeof text covers the whole array, terminating NUL included, so the stored string ends in a
  // NUL.
  RegSetValueExW(k, L"S", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  RegCloseKey(k);
  auto user = sys.OpenCurrentUserKey("Software\\cv-platform-test");
  ASSERT_FALSE(user.err) << user.err.Message();
  EXPECT_EQ(user.value->ReadInteger("D").value, 1u);
  EXPECT_EQ(user.value->ReadInteger("Q").value, q);
  // The UTF-16 text comes back as UTF-8, and %USERNAME% stays as written: the expandable string is
  // not expanded on read.
  EXPECT_EQ(user.value->ReadString("S").value,
            "gr\xc3\xbc\xc3\x9f"
            "e %USERNAME%");
  // Closes the library's handle to the test key before the key tree is deleted.
  user.value.reset();
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\cv-platform-test");
}

TEST(WindowsEnvTest, ReadsTheWideEnvironment) {
  // Non-ASCII wide text must arrive as its UTF-8 bytes.
  SetEnvironmentVariableW(L"CV_TEST_VALUE", L"\u00e9t\u00e9 \u65e5\u672c");
  EXPECT_EQ(GetEnv("CV_TEST_VALUE"), "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac");
  // A variable set to the empty string is present and yields an empty string, while one removed
  // with nullptr yields no value at all.
  SetEnvironmentVariableW(L"CV_TEST_VALUE", L"");
  EXPECT_EQ(GetEnv("CV_TEST_VALUE"), "");
  SetEnvironmentVariableW(L"CV_TEST_VALUE", nullptr);
  EXPECT_EQ(GetEnv("CV_TEST_VALUE"), std::nullopt);
  // A 5000-character value must be read whole, not cut short.
  std::wstring longer(5000, L'x');
  SetEnvironmentVariableW(L"CV_TEST_VALUE", longer.c_str());
  EXPECT_EQ(GetEnv("CV_TEST_VALUE"), std::string(5000, 'x'));
  SetEnvironmentVariableW(L"CV_TEST_VALUE", nullptr);
}

// Winsock codes have texts of their own; the C library's texts do not know them. (Wine has
// texts for few of them; WSAECONNREFUSED is one.)
TEST(WindowsEnvTest, SocketErrorTextsComeFromTheSystem) {
  // The code must get a text of its own from the system, not the C library's generic unknown-error
  // text or the numbered fallback.
  std::string refused = SystemErrorText(10061);
  EXPECT_FALSE(refused.empty());
  EXPECT_EQ(refused.find("Unknown error"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("winapi error"), std::string::npos) << refused;
  // A code without a text still says which it was.
  EXPECT_EQ(SystemErrorText(0x2fffffff), "winapi error #805306367");
}

TEST(WindowsClockTest, FollowsTheZoneOfTz) {
  // The C runtime reads TZ only when _tzset runs, so both steps are needed before converting. This
  // value puts the zone 5 hours 30 minutes east of UTC, which is 19800 seconds.
  _putenv_s("TZ", "IST-5:30");
  _tzset();
  LocalTime l;
  // Second 60 is out of range and must roll over: 23:59:60 on the last day of 2026 becomes
  // midnight at the start of 2027. This is checked after a round trip through the clock.
  l.year = 2026, l.month = 12, l.day = 31, l.hour = 23, l.minute = 59, l.second = 60;
  WallTime t = DefaultClock().FromLocal(l);
  LocalTime back = DefaultClock().ToLocal(t);
  EXPECT_EQ(FourteenDigits(back), "20270101000000");
  EXPECT_EQ(back.utc_offset_seconds, 19800);
  EXPECT_EQ(back.weekday, 5);                                      // a Friday
  EXPECT_EQ(std::chrono::system_clock::to_time_t(t), 1798741800);  // 2026-12-31 18:30 UTC
  // Clears TZ and reloads it, so later tests see the default zone.
  _putenv_s("TZ", "");
  _tzset();
}

}  // namespace
}  // namespace cv::platform
