// An in-memory file system for tests: files and folders by path ("/" separated, and on Windows
// backslash separated too, as platform::JoinPath writes them there), a settable working
// directory, and failures injected per operation and path.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace cv::fakes {

// All state, including what a Writer writes, is guarded by the one mutex mu_; a Writer keeps a raw
// pointer to its FakeFiles and locks that mutex, so it must not outlive it.
class FakeFiles : public platform::Files {
 public:
  struct File {
    std::string bytes;
    // Permission bits as given: Put defaults to 0644, CreateFile uses 0666, WriteFileAtomic stores
    // the caller's mode.
    uint32_t mode = 0;
  };

  // Only "/" exists as a folder at first; the working directory is not created, so writes under it
  // fail with not found until CreateDirectories or a matching folder exists.
  explicit FakeFiles(std::string cwd = "/work") : cwd_(std::move(cwd)) { dirs_.insert("/"); }

  Result<std::string> WorkingDirectory() override {
    std::lock_guard lock(mu_);
    // A set error takes precedence over the stored working directory.
    if (cwd_error_) return {{}, cwd_error_};
    return {cwd_, {}};
  }

  Result<std::string> DocumentsFolder() override {
    std::lock_guard lock(mu_);
    if (documents_.empty()) return {{}, Error::New("documents folder: none in this test")};
    return {documents_, {}};
  }

  bool InSystemFolder(std::string_view path) override {
    std::lock_guard lock(mu_);
    // The prefix must end at a separator or at the end of the path: with "/sys" set, "/sys" and
    // "/sys/x" match but "/system" does not.
    if (system_folder_.empty() || path.substr(0, system_folder_.size()) != system_folder_) {
      return false;
    }
    return path.size() == system_folder_.size() ||
           kSeparators.find(path[system_folder_.size()]) != std::string_view::npos;
  }

  Error CreateDirectories(std::string_view path) override {
    std::lock_guard lock(mu_);
    // An injected failure is returned before any folder is recorded.
    if (Error e = Injected("mkdir", path)) return e;
    std::string p(path);
    // Each prefix ending before a separator, and the whole path, becomes a folder: "/a/b" adds
    // "/a" and "/a/b"; i starts at 1 because "/" is always present.
    for (size_t i = 1; i <= p.size(); ++i) {
      if (i == p.size() || kSeparators.find(p[i]) != std::string_view::npos) {
        std::string prefix = p.substr(0, i);
        // A file in the way stops the walk, but the folders recorded for earlier prefixes stay.
        if (files_.count(prefix)) return Error::New("mkdir " + prefix + ": not a directory");
        dirs_.insert(prefix);
      }
    }
    return {};
  }

  Result<std::string> ReadFile(std::string_view path, size_t max_bytes) override {
    std::lock_guard lock(mu_);
    if (Error e = Injected("read", path)) return {{}, e};
    // Checks run in a fixed order: injected failure, folder, device, missing file (kNotFound),
    // then size.
    if (dirs_.count(std::string(path))) {
      return {{}, Error::New("read " + std::string(path) + ": is a directory")};
    }
    if (devices_.count(std::string(path))) {
      return {{}, Error::New("read " + std::string(path) + ": not a regular file")};
    }
    auto it = files_.find(std::string(path));
    if (it == files_.end()) {
      return {{},
              Error::New("open " + std::string(path) + ": no such file or directory",
                         ErrorKind::kNotFound)};
    }
    // A file of exactly max_bytes is returned; one byte more fails.
    if (it->second.bytes.size() > max_bytes) {
      return {{},
              Error::New("read " + std::string(path) + ": file larger than " +
                         std::to_string(max_bytes) + " bytes")};
    }
    return {it->second.bytes, {}};
  }

  Error WriteFileAtomic(std::string_view path, std::string_view bytes, uint32_t mode) override {
    std::lock_guard lock(mu_);
    if (Error e = Injected("write", path)) return e;
    // The parent must already be a folder; nothing is created on the way.
    if (Error e = ParentMissing(path)) return e;
    if (dirs_.count(std::string(path)) || devices_.count(std::string(path))) {
      return Error::New("rename " + std::string(path) + ": not a regular file in its place");
    }
    // Replaces both the content and the mode of any earlier file at the path in one step.
    files_[std::string(path)] = File{std::string(bytes), mode};
    return {};
  }

  Result<std::unique_ptr<platform::WritableFile>> CreateFile(std::string_view path) override {
    std::lock_guard lock(mu_);
    if (Error e = Injected("create", path)) return {nullptr, e};
    if (Error e = ParentMissing(path)) return {nullptr, e};
    // Creating truncates: the entry exists and is empty before the first Write, even if the file
    // held bytes before.
    files_[std::string(path)] = File{{}, 0666};
    return {std::make_unique<Writer>(this, std::string(path)), {}};
  }

  // Test set-up and inspection.
  void Put(const std::string& path, std::string bytes, uint32_t mode = 0644) {
    std::lock_guard lock(mu_);
    files_[path] = File{std::move(bytes), mode};
  }
  // Something that is not a regular file (a FIFO, a device) at `path`.
  void PutDevice(const std::string& path) {
    std::lock_guard lock(mu_);
    devices_.insert(path);
  }
  bool Has(const std::string& path) {
    std::lock_guard lock(mu_);
    return files_.count(path) > 0;
  }
  bool HasDir(const std::string& path) {
    std::lock_guard lock(mu_);
    return dirs_.count(path) > 0;
  }
  File Get(const std::string& path) {
    std::lock_guard lock(mu_);
    // at throws std::out_of_range when no file exists at the path.
    return files_.at(path);
  }
  void SetWorkingDirectory(std::string cwd) {
    std::lock_guard lock(mu_);
    cwd_ = std::move(cwd);
  }
  // The documents folder (none until set: DocumentsFolder fails) and the system's own folder
  // (none until set).
  void SetDocumentsFolder(std::string path) {
    std::lock_guard lock(mu_);
    documents_ = std::move(path);
  }
  void SetSystemFolder(std::string path) {
    std::lock_guard lock(mu_);
    system_folder_ = std::move(path);
  }
  void SetWorkingDirectoryError(Error e) {
    std::lock_guard lock(mu_);
    cwd_error_ = std::move(e);
  }
  // Makes operation `op` ("mkdir", "read", "write", "create", "append", "close") on `path` fail.
  void Fail(const std::string& op, const std::string& path, Error e) {
    std::lock_guard lock(mu_);
    // The key is the operation, a space and the path, exactly as Injected builds it; paths are not
    // normalised, so "a//b" and "a/b" are different keys.
    failures_[op + " " + path] = std::move(e);
  }
  // Makes writes to `path` fail after `ok_writes` successful ones.
  void FailAppendAfter(const std::string& path, int ok_writes, Error e) {
    std::lock_guard lock(mu_);
    // Each Write takes one from the budget and fails once the old value is zero or less: with
    // ok_writes 2 the first two writes succeed and every write after them fails.
    append_budget_[path] = ok_writes;
    failures_["append " + path] = std::move(e);
  }

 private:
#if defined(_WIN32)
  static constexpr std::string_view kSeparators = "/\\";
#else
  static constexpr std::string_view kSeparators = "/";
#endif

  class Writer : public platform::WritableFile {
   public:
    Writer(FakeFiles* fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    Error Write(std::string_view bytes) override {
      std::lock_guard lock(fs_->mu_);
      if (closed_) return Error::New("write " + path_ + ": file is closed");
      auto b = fs_->append_budget_.find(path_);
      if (b != fs_->append_budget_.end()) {
        // Budgeted paths return the stored append error directly instead of going through
        // Injected.
        if (b->second-- <= 0) return fs_->failures_["append " + path_];
      } else if (Error e = fs_->Injected("append", path_)) {
        return e;
      }
      fs_->files_[path_].bytes.append(bytes);
      return {};
    }
    Error Close() override {
      std::lock_guard lock(fs_->mu_);
      // A second Close succeeds without counting again or checking an injected close failure.
      if (closed_) return {};
      closed_ = true;
      ++fs_->closes_;
      // The writer counts as closed even when an injected close error is returned.
      return fs_->Injected("close", path_);
    }

   private:
    FakeFiles* fs_;
    std::string path_;
    bool closed_ = false;
  };

  // Does not lock; every caller already holds mu_.
  Error Injected(std::string_view op, std::string_view path) {
    auto it = failures_.find(std::string(op) + " " + std::string(path));
    return it == failures_.end() ? Error() : it->second;
  }
  Error ParentMissing(std::string_view path) {
    size_t slash = path.find_last_of(kSeparators);
    // A path whose only separator is the leading one has "/" as its parent; a path with no
    // separator counts as having one.
    std::string parent = slash == 0 ? "/" : std::string(path.substr(0, slash));
    if (slash == std::string_view::npos || dirs_.count(parent)) return {};
    return Error::New("open " + std::string(path) + ": no such file or directory",
                      ErrorKind::kNotFound);
  }

  std::mutex mu_;
  std::string cwd_;
  std::string documents_;
  std::string system_folder_;
  Error cwd_error_;
  std::set<std::string> dirs_;
  std::set<std::string> devices_;
  std::map<std::string, File> files_;
  std::map<std::string, Error> failures_;
  std::map<std::string, int> append_budget_;

 public:
  // Counts only first closes, updated under mu_.
  int closes_ = 0;  // files closed through WritableFile::Close
};

}  // namespace cv::fakes
