// Files on POSIX. The atomic replacement writes a temporary file next to the target (same
// folder, so the same file system), fsyncs it, renames it over the target and fsyncs the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/posix/fd.h"

namespace cv::platform {

namespace {

Error SysError(std::string_view what, std::string_view path, int err) {
  return Error::New(std::string(what) + " " + std::string(path) + ": " + std::strerror(err),
                    err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric);
}

std::string DirName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

Error WriteAll(int fd, std::string_view bytes, std::string_view path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysError("write", path, errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(posix::Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // A file its owner did not close: the owner has gone without asking, so there is nobody to
  // tell whether the last bytes reached the disk.
  ~PosixWritableFile() override { (void)Close(); }

  Error Write(std::string_view bytes) override {
    if (!fd_.valid()) return Error::New("write " + path_ + ": file is closed");
    return WriteAll(fd_.get(), bytes, path_);
  }

  Error Close() override {
    if (int err = fd_.Close()) return SysError("close", path_, err);
    return {};
  }

 private:
  posix::Fd fd_;
  std::string path_;
};

class PosixFiles final : public Files {
 public:
  Result<std::string> DocumentsFolder() override {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      return {{}, Error::New("documents folder: HOME is not set to a folder")};
    }
    std::string documents = JoinPath(home, "Documents");
    struct stat st {};
    if (::stat(documents.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {documents, {}};
    return {home, {}};
  }

  bool InSystemFolder(std::string_view) override { return false; }

  Result<std::string> WorkingDirectory() override {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
      if (getcwd(buf.data(), buf.size()) != nullptr) {
        buf.resize(std::strlen(buf.c_str()));
        return {std::move(buf), {}};
      }
      if (errno != ERANGE || buf.size() > (1u << 20)) {
        return {{},
                Error::New(std::string("getcwd: ") + std::strerror(errno),
                           errno == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric)};
      }
      buf.resize(buf.size() * 2);
    }
  }

  Error CreateDirectories(std::string_view path) override {
    if (path.empty()) return Error::New("mkdir: empty path");
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st {};
    if (stat(p.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return {};
      return Error::New("mkdir " + p + ": not a directory");
    }
    std::string parent = DirName(p);
    if (parent != p && parent != "." && parent != "/") {
      if (Error e = CreateDirectories(parent)) return e;
    }
    if (mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return SysError("mkdir", p, errno);
    if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Error::New("mkdir " + p + ": not a directory");
    }
    return {};
  }

  Result<std::string> ReadFile(std::string_view path, size_t max_bytes) override {
    std::string p(path);
    // Only regular files are read. A FIFO or a device in the file's place is refused without
    // waiting: O_NONBLOCK opens a FIFO that has no writer at once (without it, open blocks until
    // one comes), and O_NOCTTY keeps a terminal from becoming ours. The type is checked before
    // the open, so that no device is opened at all, and again on the open file.
    auto not_regular = [&p](const struct stat& st) {
      return Error::New("read " + p +
                        (S_ISDIR(st.st_mode) ? ": is a directory" : ": not a regular file"));
    };
    struct stat st {};
    if (stat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {{}, not_regular(st)};
    posix::Fd fd(open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return {{}, SysError("open", p, errno)};
    if (fstat(fd.get(), &st) != 0) return {{}, SysError("stat", p, errno)};
    if (!S_ISREG(st.st_mode)) return {{}, not_regular(st)};
    std::string out;
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {{}, SysError("read", p, errno)};
      if (n == 0) break;
      if (out.size() + static_cast<size_t>(n) > max_bytes) {
        return {
            {},
            Error::New("read " + p + ": file larger than " + std::to_string(max_bytes) + " bytes")};
      }
      out.append(chunk, static_cast<size_t>(n));
    }
    return {std::move(out), {}};
  }

  Error WriteFileAtomic(std::string_view path, std::string_view bytes, uint32_t mode) override {
    static std::atomic<unsigned> counter{0};
    std::string target(path);
    std::string tmp =
        target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    posix::Fd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) return SysError("create", tmp, errno);
    Error err = WriteAll(fd.get(), bytes, tmp);
    if (!err && fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) {
      err = SysError("chmod", tmp, errno);
    }
    if (!err && fsync(fd.get()) != 0) err = SysError("sync", tmp, errno);
    if (int close_err = fd.Close(); close_err != 0 && !err) err = SysError("close", tmp, close_err);
    if (!err && rename(tmp.c_str(), target.c_str()) != 0) err = SysError("rename", tmp, errno);
    if (err) {
      unlink(tmp.c_str());
      return err;
    }
    // Make the rename itself durable; a folder that cannot be synced changes nothing above.
    posix::Fd dir(open(DirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) fsync(dir.get());
    return {};
  }

  Result<std::unique_ptr<WritableFile>> CreateFile(std::string_view path) override {
    std::string p(path);
    posix::Fd fd(open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) return {nullptr, SysError("open", p, errno)};
    return {std::make_unique<PosixWritableFile>(std::move(fd), p), {}};
  }
};

}  // namespace

Files& DefaultFiles() {
  static Files* f = new PosixFiles();
  return *f;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty()) return std::string(name);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace cv::platform
