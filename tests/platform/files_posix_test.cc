/*
 * Exercises the POSIX Files implementation from DefaultFiles in a fresh temporary directory per
 * test: creating folders, bounded reads, atomic replacement, streamed writes, path joining and the
 * working directory. The FilesTest fixture creates the directory in SetUp and deletes it in
 * TearDown. Its Slurp and Mode helpers read results back through iostreams and stat, so the checks
 * do not depend on Files itself. A returned Error converts to false on success and true on
 * failure, which is why success is asserted with ASSERT_FALSE.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace cv::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array;
    // afterwards it holds the created path.
    char tmpl[] = "/tmp/cv-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // One test removes owner write from dir_; adding the owner bits back first lets remove_all
    // delete the entries inside.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  static std::string Slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static unsigned Mode(const std::string& p) {
    struct stat st {};
    // The stat result is not checked: on failure the zero-initialised struct makes Mode return 0.
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::string dir_;
  Files& files_ = DefaultFiles();
};

TEST_F(FilesTest, CreateDirectoriesMakesParentsAndAcceptsExistingFolders) {
  std::string deep = dir_ + "/a/b/c/";
  ASSERT_FALSE(files_.CreateDirectories(deep));
  EXPECT_TRUE(fs::is_directory(dir_ + "/a/b/c"));
  // Only the owner bits are compared, because the process umask may clear the group and other
  // bits.
  EXPECT_EQ(Mode(dir_ + "/a/b") & 0700, 0700u);
  EXPECT_FALSE(files_.CreateDirectories(deep));

  std::ofstream(dir_ + "/file") << "x";
  // A regular file used as a folder component must fail, and the message must name that path.
  Error e = files_.CreateDirectories(dir_ + "/file/sub");
  ASSERT_TRUE(e);
  EXPECT_NE(e.Message().find("/file"), std::string::npos) << e.Message();
}

TEST_F(FilesTest, ReadFileReportsMissingFilesAndTheSizeLimit) {
  auto missing = files_.ReadFile(dir_ + "/none", 100);
  ASSERT_TRUE(missing.err);
  EXPECT_TRUE(missing.err.Is(ErrorKind::kNotFound));

  std::ofstream(dir_ + "/ten") << "0123456789";
  EXPECT_EQ(files_.ReadFile(dir_ + "/ten", 10).value, "0123456789");
  // The limit is inclusive: the ten-byte file reads with a limit of 10 and fails with 9, and that
  // failure must not be classed as not found.
  auto big = files_.ReadFile(dir_ + "/ten", 9);
  ASSERT_TRUE(big.err);
  EXPECT_FALSE(big.err.Is(ErrorKind::kNotFound));
  EXPECT_TRUE(files_.ReadFile(dir_, 100).err);
}

// A FIFO without a writer made the open wait for one, for good. Refused at once now; a watchdog
// turns a hang into a failure (and then opens the writing end to set the read free).
TEST_F(FilesTest, ReadFileRefusesAFifoWithoutWaiting) {
  std::string fifo = dir_ + "/last-config.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  auto read = std::async(std::launch::async, [&] { return files_.ReadFile(fifo, 100); });
  if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "ReadFile waited on the FIFO";
    // Opening the write end lets the blocked read return, so read.wait() ends; otherwise the wait
    // and the future's destructor would hang the test.
    int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    read.wait();
    if (w >= 0) close(w);
    return;
  }
  Result<std::string> got = read.get();
  ASSERT_TRUE(got.err);
  EXPECT_FALSE(got.err.Is(ErrorKind::kNotFound));
  EXPECT_EQ(got.err.Message(), "read " + fifo + ": not a regular file");

  // A character device too; a link to a regular file is read.
  auto dev = files_.ReadFile("/dev/null", 100);
  ASSERT_TRUE(dev.err);
  EXPECT_EQ(dev.err.Message(), "read /dev/null: not a regular file");
  std::ofstream(dir_ + "/real") << "{}";
  fs::create_symlink(dir_ + "/real", dir_ + "/link");
  EXPECT_EQ(files_.ReadFile(dir_ + "/link", 100).value, "{}");
}

TEST_F(FilesTest, WriteFileAtomicReplacesTheFileAndLeavesNoTemporaryFile) {
  std::string p = dir_ + "/last.json";
  std::ofstream(p) << "old content that is longer";
  ASSERT_FALSE(files_.WriteFileAtomic(p, "new", 0644));
  EXPECT_EQ(Slurp(p), "new");
  EXPECT_EQ(Mode(p), 0644u);
  // Only last.json may remain, so the temporary file used for the write must be gone.
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(FilesTest, AFailedAtomicWriteKeepsTheOldFile) {
  // A directory in the target's place makes the rename fail after the temporary file was written.
  std::string blocked = dir_ + "/blocked";
  fs::create_directory(blocked);
  std::ofstream(blocked + "/inside") << "x";
  EXPECT_TRUE(files_.WriteFileAtomic(blocked, "new", 0644));
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1) << "the temporary file was left behind";

  EXPECT_TRUE(files_.WriteFileAtomic(dir_ + "/missing/x.json", "new", 0644));

  if (geteuid() != 0) {  // root writes into read-only folders anyway
    std::string p = dir_ + "/kept";
    std::ofstream(p) << "old";
    // Without write permission on dir_ no temporary file can be made there, so the write must fail
    // and leave the old content; TearDown restores the bit.
    fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_TRUE(files_.WriteFileAtomic(p, "new", 0644));
    EXPECT_EQ(Slurp(p), "old");
  }
}

TEST_F(FilesTest, CreateFileTruncatesAndWrites) {
  std::string p = dir_ + "/bundle.zip";
  std::ofstream(p) << "previous bundle";
  auto f = files_.CreateFile(p);
  ASSERT_FALSE(f.err) << f.err.Message();
  ASSERT_FALSE(f.value->Write("ab"));
  ASSERT_FALSE(f.value->Write("cd"));
  ASSERT_FALSE(f.value->Close());
  // A second Close still reports success, while a Write after Close fails.
  EXPECT_FALSE(f.value->Close());
  EXPECT_TRUE(f.value->Write("late"));
  EXPECT_EQ(Slurp(p), "abcd");
  EXPECT_TRUE(files_.CreateFile(dir_ + "/missing/b.zip").err);
}

// A separator is added between the parts except after a trailing one or when the first part is
// empty.
TEST(JoinPathTest, AddsOneSeparator) {
  EXPECT_EQ(JoinPath("/w", "logs"), "/w/logs");
  EXPECT_EQ(JoinPath("/", "logs"), "/logs");
  EXPECT_EQ(JoinPath("", "logs"), "logs");
}

TEST_F(FilesTest, WorkingDirectoryIsAbsolute) {
  auto cwd = files_.WorkingDirectory();
  ASSERT_FALSE(cwd.err);
  EXPECT_EQ(cwd.value, fs::current_path().string());
}

}  // namespace
}  // namespace cv::platform
