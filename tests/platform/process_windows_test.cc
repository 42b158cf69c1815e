/*
 * Runs the default process runner on Windows against a helper program, platform_child.exe, which
 * sits in the same directory as the test program. The first argument passed through Spawn is a
 * command word for the helper (both, echo, exit, spawn, flood) that picks what it does. The tests
 * cover stderr capture, exact argument passing through command-line quoting, error texts, the
 * search of PATH with PATHEXT, killing the whole job when the context ends, no start under an
 * ended context, and the output cap.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace cv::platform {
namespace {

using namespace std::chrono_literals;

// The helper program, built next to this test program.
std::string ChildPath() {
  wchar_t self[MAX_PATH];
  // The return value is the count of characters written, without the terminating null, so n sizes
  // the string exactly.
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  // Cuts just after the last backslash or slash, keeping the separator so the helper's file name
  // can be appended.
  dir.resize(dir.find_last_of(L"\\/") + 1);
  std::wstring child = dir + L"platform_child.exe";
  // The first call only measures: with an input length of -1 the count includes the terminating
  // null, so the string gets len - 1 characters, and the second call writes len characters, its
  // null going into the slot std::string keeps after its last character.
  int len = WideCharToMultiByte(CP_UTF8, 0, child.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(len - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, child.c_str(), -1, out.data(), len, nullptr, nullptr);
  return out;
}
// Computed once during static initialisation and used as Spawn's default program.
const std::string kChild = ChildPath();

Result<ProcessOutput> Spawn(std::vector<std::string> args, bool merge = false,
                            const Context& ctx = Background(), std::string program = kChild) {
  ProcessOptions o;
  o.program = std::move(program);
  o.args = std::move(args);
  o.merge_stderr = merge;
  return DefaultProcessRunner().Run(ctx, o);
}

TEST(WindowsProcessTest, CapturesSeparateOrMergedOutput) {
  auto sep = Spawn({"both"});
  ASSERT_FALSE(sep.err) << sep.err.Message();
  // Lines written by the helper end in CR LF.
  EXPECT_EQ(sep.value.out, "out\r\n");
  EXPECT_EQ(sep.value.err, "err\r\n");
  EXPECT_EQ(sep.value.exit_code, 0);
  auto merged = Spawn({"both"}, true);
  EXPECT_EQ(merged.value.out, "out\r\nerr\r\n");
  EXPECT_EQ(merged.value.err, "");
}

// Each argument arrives as one, exactly, through the program's own command-line parser; nothing
// is read by a shell.
TEST(WindowsProcessTest, ArgumentsArriveExactly) {
  // Each case stresses Windows command-line quoting: an empty argument, embedded quotes,
  // backslashes at the end or before a quote, a tab, and percent and ampersand signs that a shell
  // would act on. The last multibyte literal is split so that the letters after its final hex
  // escape are not read as more hex digits.
  std::vector<std::string> args = {"a b",
                                   "",
                                   "say \"hi\"",
                                   "trailing\\",
                                   "dir\\\\",
                                   "\\\"",
                                   "tab\there",
                                   "%PATH%",
                                   "& echo oops",
                                   "\xc3\xbcnic\xc3\xb6"
                                   "de",
                                   "a\\b c\\"};
  // The helper's echo prints each argument followed by a bar, so any split, merged or altered
  // argument shows up in the comparison with want.
  std::vector<std::string> call = {"echo"};
  call.insert(call.end(), args.begin(), args.end());
  auto r = Spawn(call);
  ASSERT_FALSE(r.err) << r.err.Message();
  std::string want;
  for (const std::string& a : args) want += a + "|";
  EXPECT_EQ(r.value.out, want);
}

TEST(WindowsProcessTest, Failures) {
  auto exit3 = Spawn({"exit", "3"});
  EXPECT_EQ(exit3.err.Message(), "exit status 3");
  EXPECT_EQ(exit3.value.out, "partial\r\n");
  EXPECT_EQ(exit3.value.exit_code, 3);
  EXPECT_EQ(Spawn({}, false, Background(), "no-such-program-here").err.Message(),
            "exec: \"no-such-program-here\": executable file not found in PATH");
  // For an absolute path that does not exist, only the error kind is checked, not its text.
  EXPECT_TRUE(Spawn({}, false, Background(), "C:\\no\\such\\path").err.Is(ErrorKind::kNotFound));
}

// A bare name is found on PATH with the extensions of PATHEXT; batch files are never run.
TEST(WindowsProcessTest, SearchPathWithPathext) {
  // Splits the helper's path into its directory, its file name, and the name without extension;
  // the last is what gets searched for.
  std::string dir = kChild.substr(0, kChild.find_last_of("\\/"));
  std::string base = kChild.substr(dir.size() + 1);
  std::string stem = base.substr(0, base.rfind('.'));
  // 32767 characters is the largest value a Windows environment variable can hold; n is zero when
  // PATH is not set.
  wchar_t old_path[32767];
  DWORD n = GetEnvironmentVariableW(L"PATH", old_path, 32767);
  std::wstring wdir(dir.begin(), dir.end());
  // A directory that does not exist comes first, so the search has to go on past it.
  SetEnvironmentVariableW(L"PATH", (L"C:\\nowhere;" + wdir).c_str());
  SetEnvironmentVariableW(L"PATHEXT", L".COM;.EXE;.BAT");
  // Only the bare stem is given, so the .EXE extension has to come from PATHEXT.
  auto r = Spawn({"echo", "found"}, false, Background(), stem);
  // Restores PATH, or deletes it if it was unset, and deletes PATHEXT before any ASSERT, because a
  // failing ASSERT would return and skip this cleanup.
  SetEnvironmentVariableW(L"PATH", n > 0 ? old_path : nullptr);
  SetEnvironmentVariableW(L"PATHEXT", nullptr);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value.out, "found|");
}

TEST(WindowsProcessTest, ContextEndKillsProgramAndItsChildren) {
  // Long enough for two process starts under a loaded emulator.
  auto [ctx, cancel] = WithTimeout(Background(), 4s);
  auto start = Clock::now();
  // The grandchild keeps the output pipe open unless the whole job is killed; both sleep 30 s.
  auto r = Spawn({"spawn"}, false, ctx);
  // Twenty seconds is below the 30 s sleeps, so passing shows the job was killed rather than
  // waited out.
  EXPECT_LT(Clock::now() - start, 20s);
  EXPECT_EQ(r.err.Message(), "context deadline exceeded");
  EXPECT_EQ(r.value.out, "started\r\n");
}

TEST(WindowsProcessTest, EndedContextNeverStarts) {
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  // The context is cancelled before Run, so the helper must not start; out stays empty.
  auto r = Spawn({"echo", "ran"}, false, ctx);
  EXPECT_EQ(r.err.Message(), "context canceled");
  EXPECT_EQ(r.value.out, "");
}

TEST(WindowsProcessTest, OutputIsBounded) {
  // flood asks the helper for 100000 bytes; the fourth value caps what is kept at 1000.
  ProcessOptions o{kChild, {"flood", "100000"}, false, 1000};
  auto r = DefaultProcessRunner().Run(Background(), o);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value.out.size(), 1000u);
}

}  // namespace
}  // namespace cv::platform
