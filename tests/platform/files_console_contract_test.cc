// What every Files and Console implementation must do, run on the fakes the other tests use and on
// this platform's real backend, so that a test passing against a fake says something about the
// program.
//
// The real console reads the process's own standard input, replaced here by a pipe; its end of
// input stays ended, so each console test ends its input last (each test runs in a process of its
// own under ctest).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "fakes/fake_console.h"
#include "fakes/fake_files.h"
#include "platform/console.h"
#include "platform/files.h"

#if defined(_WIN32)
#include <windows.h>
#undef CreateFile  // the seam's member, not the Win32 macro
#else
#include <unistd.h>
#endif

namespace cv::platform {
namespace {

namespace stdfs = std::filesystem;

// ---- Files ----

class RealFiles {
 public:
  // A random folder name under the temporary directory keeps runs apart.
  RealFiles() {
    std::random_device rd;
    dir_ = stdfs::temp_directory_path() / ("cv-contract-" + std::to_string(rd()));
    stdfs::create_directories(dir_);
  }
  ~RealFiles() {
    std::error_code ec;
    // The error_code overload makes a failed cleanup pass silently instead of throwing from the
    // destructor.
    stdfs::remove_all(dir_, ec);
  }
  Files& files() { return DefaultFiles(); }
  std::string Root() const {
    // The path is copied byte for byte, so Root is UTF-8 whatever the narrow encoding of the
    // platform.
    std::u8string u = dir_.u8string();
    return std::string(u.begin(), u.end());
  }
#if defined(_WIN32)
  std::string NonRegular() { return "NUL"; }
#else
  std::string NonRegular() { return "/dev/null"; }
#endif

 private:
  stdfs::path dir_;
};

class FakeFilesImpl {
 public:
  // The fake's root is created first, so paths under it behave like the real temporary folder.
  FakeFilesImpl() { (void)fs_.CreateDirectories(Root()); }
  Files& files() { return fs_; }
  std::string Root() const { return "/work/contract"; }
  std::string NonRegular() {
    // This registers an entry that exists but is no regular file.
    fs_.PutDevice("/dev/null");
    return "/dev/null";
  }

 private:
  fakes::FakeFiles fs_;
};

template <typename Impl>
class FilesContract : public ::testing::Test {
 protected:
  std::string Path(std::string_view name) const { return JoinPath(impl_.Root(), name); }
  Files& files() { return impl_.files(); }
  // The default limit is 1 MiB.
  Result<std::string> Read(std::string_view name, size_t max = 1 << 20) {
    return files().ReadFile(Path(name), max);
  }
  Impl impl_;
};

using FilesImpls = ::testing::Types<RealFiles, FakeFilesImpl>;
TYPED_TEST_SUITE(FilesContract, FilesImpls);

// A path is absolute if it starts with "/", or on Windows with a drive letter, a colon and either
// separator.
bool Absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return true;
#if defined(_WIN32)
  return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
         (p[2] == '\\' || p[2] == '/');
#else
  return false;
#endif
}

TYPED_TEST(FilesContract, WorkingDirectoryIsAbsolute) {
  Result<std::string> wd = this->files().WorkingDirectory();
  ASSERT_FALSE(wd.err) << wd.err.Message();
  EXPECT_TRUE(Absolute(wd.value)) << wd.value;
}

TYPED_TEST(FilesContract, ReadingWhatIsMissingOrNoRegularFile) {
  Result<std::string> missing = this->Read("absent.txt");
  ASSERT_TRUE(missing.err);
  EXPECT_TRUE(missing.err.Is(ErrorKind::kNotFound)) << missing.err.Message();
  // The error message must contain the full path that was asked for.
  EXPECT_NE(missing.err.Message().find(this->Path("absent.txt")), std::string::npos)
      << missing.err.Message();

  Result<std::string> in_missing_folder = this->Read(JoinPath("no-such-folder", "a.txt"));
  EXPECT_TRUE(in_missing_folder.err.Is(ErrorKind::kNotFound)) << in_missing_folder.err.Message();

  ASSERT_FALSE(this->files().CreateDirectories(this->Path("folder")));
  Result<std::string> folder = this->Read("folder");
  ASSERT_TRUE(folder.err);
  // A folder cannot be read, but it is not reported as not found.
  EXPECT_FALSE(folder.err.Is(ErrorKind::kNotFound)) << folder.err.Message();

  const std::string device = this->impl_.NonRegular();
  Result<std::string> special = this->files().ReadFile(device, 100);
  ASSERT_TRUE(special.err);
  EXPECT_EQ(special.err.Message(), "read " + device + ": not a regular file");
}

// The limit is inclusive. Five bytes read with a maximum of 5, a maximum of 4 fails with no
// partial value, and an empty file reads with a maximum of 0.
TYPED_TEST(FilesContract, TheSizeLimitAllowsExactlyMaxBytes) {
  ASSERT_FALSE(this->files().WriteFileAtomic(this->Path("f"), "12345"));
  EXPECT_EQ(this->Read("f", 5).value, "12345");
  Result<std::string> over = this->Read("f", 4);
  ASSERT_TRUE(over.err);
  EXPECT_FALSE(over.err.Is(ErrorKind::kNotFound));
  EXPECT_TRUE(over.value.empty());
  ASSERT_FALSE(this->files().WriteFileAtomic(this->Path("empty"), ""));
  Result<std::string> empty = this->Read("empty", 0);
  EXPECT_FALSE(empty.err) << empty.err.Message();
}

TYPED_TEST(FilesContract, AtomicWriteReplacesAndNeedsItsFolder) {
  ASSERT_FALSE(this->files().WriteFileAtomic(this->Path("c.json"), "a longer first content"));
  // The shorter content replaces the longer one completely, with no tail left over.
  ASSERT_FALSE(this->files().WriteFileAtomic(this->Path("c.json"), "new"));
  EXPECT_EQ(this->Read("c.json").value, "new");
  ASSERT_FALSE(this->files().WriteFileAtomic(this->Path("c.json"), ""));
  Result<std::string> empty = this->Read("c.json");
  EXPECT_FALSE(empty.err);
  EXPECT_EQ(empty.value, "");

  Error no_folder =
      this->files().WriteFileAtomic(this->Path(JoinPath("no-such-folder", "c.json")), "x");
  EXPECT_TRUE(no_folder.Is(ErrorKind::kNotFound)) << no_folder.Message();

  // A folder in the file's place stays a folder.
  ASSERT_FALSE(this->files().CreateDirectories(this->Path("d")));
  // A returned Error converts to true. The write fails, and the folder is still a folder
  // afterwards.
  EXPECT_TRUE(this->files().WriteFileAtomic(this->Path("d"), "x"));
  EXPECT_FALSE(this->files().CreateDirectories(this->Path("d")));
}

TYPED_TEST(FilesContract, CreateDirectoriesMakesParentsButNotOverAFile) {
  const std::string deep = this->Path(JoinPath(JoinPath("a", "b"), "c"));
  ASSERT_FALSE(this->files().CreateDirectories(deep));
  EXPECT_FALSE(this->files().CreateDirectories(deep));  // already there
  EXPECT_FALSE(this->files().WriteFileAtomic(JoinPath(deep, "f"), "x"));

  ASSERT_FALSE(this->files().WriteFileAtomic(this->Path("plain"), "x"));
  // CreateDirectories fails both on a file and on a path below a file, and the file's content is
  // left unchanged.
  EXPECT_TRUE(this->files().CreateDirectories(this->Path("plain")));
  EXPECT_TRUE(this->files().CreateDirectories(this->Path(JoinPath("plain", "below"))));
  EXPECT_EQ(this->Read("plain").value, "x");
}

TYPED_TEST(FilesContract, CreateFileTruncatesAndWritesUntilClosed) {
  ASSERT_FALSE(this->files().WriteFileAtomic(this->Path("log.txt"), "old content"));
  // Creating the file truncates "old content". Only what is written through this handle remains.
  auto [file, err] = this->files().CreateFile(this->Path("log.txt"));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_FALSE(file->Write("one "));
  EXPECT_FALSE(file->Write("two"));
  EXPECT_FALSE(file->Close());
  EXPECT_FALSE(file->Close());  // a second close does nothing
  // A write after Close is an error, and it does not reach the file.
  EXPECT_TRUE(file->Write("late"));
  EXPECT_EQ(this->Read("log.txt").value, "one two");

  auto missing = this->files().CreateFile(this->Path(JoinPath("no-such-folder", "log.txt")));
  EXPECT_TRUE(missing.err.Is(ErrorKind::kNotFound)) << missing.err.Message();
  // On failure there is no file object.
  EXPECT_EQ(missing.value, nullptr);
}

// ---- Console ----

#if defined(_WIN32)
class RealConsole {
 public:
  RealConsole() {
    HANDLE r = nullptr;
    // The pipe's read end becomes standard input. If the pipe cannot be made, w_ stays null and
    // Ready is false.
    if (CreatePipe(&r, &w_, nullptr, 0)) SetStdHandle(STD_INPUT_HANDLE, r);
  }
  ~RealConsole() { EndInput(); }
  bool Ready() const { return w_ != nullptr; }
  Console& console() { return DefaultConsole(); }
  void Feed(std::string_view bytes) {
    DWORD n = 0;
    // A single WriteFile is issued, with no loop over partial writes.
    WriteFile(w_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  }
  void EndInput() {
    if (w_ != nullptr) CloseHandle(w_);
    w_ = nullptr;
  }

 private:
  HANDLE w_ = nullptr;
};
#else
class RealConsole {
 public:
  RealConsole() {
    int p[2];
    if (pipe(p) != 0) return;
    dup2(p[0], STDIN_FILENO);
    close(p[0]);
    w_ = p[1];
  }
  ~RealConsole() { EndInput(); }
  bool Ready() const { return w_ >= 0; }
  Console& console() { return DefaultConsole(); }
  void Feed(std::string_view bytes) {
    // The loop repeats until every byte is written, because write may accept only part. An error
    // stops it.
    while (!bytes.empty()) {
      ssize_t n = write(w_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  void EndInput() {
    // Closing the writing end is what the console sees as the end of input.
    if (w_ >= 0) close(w_);
    w_ = -1;
  }

 private:
  int w_ = -1;
};
#endif

class FakeConsoleImpl {
 public:
  FakeConsoleImpl() : console_(false) {
    // Reads on the fake wait while it is empty, as they do on the pipe.
    console_.BlockWhenEmpty();
    console_.SetColumns(80);  // a width that a console which is no terminal must not report
  }
  bool Ready() const { return true; }
  Console& console() { return console_; }
  void Feed(std::string_view bytes) { console_.Feed(bytes); }
  void EndInput() { console_.EndInput(); }

 private:
  fakes::FakeConsole console_;
};

template <typename Impl>
class ConsoleContract : public ::testing::Test {
 protected:
  Impl impl_;
};

using ConsoleImpls = ::testing::Types<RealConsole, FakeConsoleImpl>;
TYPED_TEST_SUITE(ConsoleContract, ConsoleImpls);

// A console that is not a terminal must report a width of 0. Turning colour off must always stick.
TYPED_TEST(ConsoleContract, NoTerminalHasNoWidth) {
  Console& c = this->impl_.console();
  if (!c.IsTerminal()) {
    EXPECT_EQ(c.Columns(), 0);
  }
  c.SetColorEnabled(false);
  EXPECT_FALSE(c.ColorEnabled());
}

// Lines with either ending, an empty one, a partial last one; an ended context before and while
// waiting (the line that comes later is kept); then the end of input, which stays.
TYPED_TEST(ConsoleContract, ReadLineUpToTheEndOfInput) {
  ASSERT_TRUE(this->impl_.Ready());
  Console& c = this->impl_.console();

  auto [ended, end_now] = WithCancel(Background());
  // The context ends before the read, so the read fails without waiting.
  end_now();
  EXPECT_EQ(c.ReadLine(ended).err.Message(), "context canceled");

  auto [ctx, cancel] = WithCancel(Background());
  // Whether the cancel comes before the read or during its wait, the read ends with it.
  std::thread canceller([cancel = cancel] { cancel(); });
  Result<std::string> waited = c.ReadLine(ctx);
  canceller.join();
  EXPECT_TRUE(waited.err.Is(ErrorKind::kCanceled)) << waited.err.Message();

  // "\r\n" is removed from the first line. "sec" waits as the start of the next one.
  this->impl_.Feed("first\r\nsec");
  EXPECT_EQ(c.ReadLine(Background()).value, "first");
  // The rest of the line comes while the read waits for it.
  std::thread writer([this] {
    this->impl_.Feed(
        "ond\n\ngr\xc3\xbc\xc3\x9f"
        "e");
  });
  EXPECT_EQ(c.ReadLine(Background()).value, "second");
  writer.join();
  EXPECT_EQ(c.ReadLine(Background()).value, "");
  // Input ends before the last line is read. The unterminated "große" must still come back as a
  // line.
  this->impl_.EndInput();
  EXPECT_EQ(c.ReadLine(Background()).value,
            "gr\xc3\xbc\xc3\x9f"
            "e");
  // The end of input persists: each later read fails the same way with an empty value.
  for (int i = 0; i < 2; ++i) {
    Result<std::string> end = c.ReadLine(Background());
    EXPECT_EQ(end.err.Message(), "end of input");
    EXPECT_TRUE(end.err.Is(ErrorKind::kNotFound));
    EXPECT_EQ(end.value, "");
  }
}

}  // namespace
}  // namespace cv::platform
