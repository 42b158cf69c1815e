/*
 * Runs the Windows Files backend under a temporary folder with a non-ASCII name, checking that the
 * UTF-8 paths the interface takes reach the file system intact. The first test creates folders,
 * replaces, reads and streams files, and reads the working directory. It then deletes its two
 * files with DeleteFileW, which also shows that they exist under the expected names. The second
 * test checks that ReadFile refuses a named pipe and the NUL device.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/files.h"

namespace cv::platform {
namespace {

// A fresh folder under the user's temporary folder, with a name outside the ANSI code page.
std::string TempDir() {
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH, base);
  std::wstring dir =
      std::wstring(base) + L"cv-files-\u65e5\u672c-" + std::to_wstring(GetCurrentProcessId());
  // With a length of -1, the first call returns the size including the terminating null. The
  // string is made one shorter, and the second call writes that null into the byte std::string
  // keeps past its end.
  int n = WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

TEST(WindowsFilesTest, FoldersAndWholeFilesUnderAUnicodePath) {
  Files& fs = DefaultFiles();
  const std::string root = TempDir();
  const std::string logs = JoinPath(JoinPath(root, "logs"), "deeper");
  ASSERT_FALSE(fs.CreateDirectories(logs)) << logs;
  EXPECT_FALSE(fs.CreateDirectories(logs));  // already there
  const std::string file = JoinPath(logs, "r\xc3\xa9sum\xc3\xa9.json");
  ASSERT_FALSE(fs.WriteFileAtomic(file, "first"));
  ASSERT_FALSE(fs.WriteFileAtomic(file, "second, longer"));
  Result<std::string> back = fs.ReadFile(file, 1000);
  ASSERT_FALSE(back.err) << back.err.Message();
  EXPECT_EQ(back.value, "second, longer");
  EXPECT_EQ(fs.ReadFile(file, 5).err.Message(), "read " + file + ": file larger than 5 bytes");
  EXPECT_TRUE(fs.ReadFile(JoinPath(logs, "missing"), 10).err.Is(ErrorKind::kNotFound));
  EXPECT_EQ(fs.CreateDirectories(JoinPath(file, "sub")).Message(),
            "mkdir " + file + ": not a directory");

  auto out = fs.CreateFile(JoinPath(logs, "bundle.zip"));
  ASSERT_FALSE(out.err) << out.err.Message();
  EXPECT_FALSE(out.value->Write("PK"));
  EXPECT_FALSE(out.value->Write("\x03\x04"));
  EXPECT_FALSE(out.value->Close());
  EXPECT_EQ(fs.ReadFile(JoinPath(logs, "bundle.zip"), 10).value, "PK\x03\x04");

  Result<std::string> cwd = fs.WorkingDirectory();
  ASSERT_FALSE(cwd.err);
  EXPECT_EQ(cwd.value.substr(1, 2), ":\\");

  for (const char* f : {"bundle.zip", "r\xc3\xa9sum\xc3\xa9.json"}) {
    std::string p = JoinPath(logs, f);
    // A UTF-8 byte count is never less than the number of UTF-16 units, so w starts that long and
    // is cut to the count the conversion returns.
    std::wstring w(p.size(), L'\0');
    w.resize(MultiByteToWideChar(CP_UTF8, 0, p.data(), static_cast<int>(p.size()), w.data(),
                                 static_cast<int>(w.size())));
    EXPECT_TRUE(DeleteFileW(w.c_str())) << p;
  }
}

// A pipe or a device in a file's place is refused rather than read.
TEST(WindowsFilesTest, ReadFileRefusesWhatIsNoDiskFile) {
  const std::wstring name = L"\\\\.\\pipe\\cv-files-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server =
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // The pipe name is ASCII, so copying each wchar_t to a char gives its UTF-8 form.
  std::string path(name.begin(), name.end());
  Result<std::string> pipe = DefaultFiles().ReadFile(path, 100);
  // The server handle is closed only after the read, so the pipe exists while ReadFile examines
  // it.
  CloseHandle(server);
  ASSERT_TRUE(pipe.err);
  EXPECT_EQ(pipe.err.Message(), "read " + path + ": not a regular file");

  Result<std::string> device = DefaultFiles().ReadFile("NUL", 100);
  ASSERT_TRUE(device.err);
  EXPECT_EQ(device.err.Message(), "read NUL: not a regular file");
}

}  // namespace
}  // namespace cv::platform
