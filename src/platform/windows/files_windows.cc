// Files on Windows through the wide-character file APIs; paths cross our interface as UTF-8.
// A file replaced "atomically" is written to a temporary file in the same folder, flushed, and
// moved over the old one with MoveFileExW (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
#include "platform/windows/winutil.h"

#include <knownfolders.h>
#include <shlobj.h>
// <windows.h> names CreateFileW CreateFile, which is also a member of our Files interface.
#undef CreateFile

#include <atomic>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "platform/files.h"

namespace cv::platform {

namespace {

using win::Handle;
using win::Widen;

// Turns a Windows error code into an Error that reads "<what> <path>: <system message>". Only the
// file-not-found and path-not-found codes become kNotFound, so callers can tell a missing file or
// folder from any other failure.
Error FileError(std::string_view what, std::string_view path, DWORD code) {
  bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return Error::New(fmt::format("{} {}: {}", what, path, win::SystemMessage(code)),
                    missing ? ErrorKind::kNotFound : ErrorKind::kGeneric);
}

// Both characters count, since Windows accepts forward slashes in paths as well as backslashes.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

Error WriteAll(HANDLE h, std::string_view bytes, std::string_view path) {
  while (!bytes.empty()) {
    DWORD n = 0;
    // Each call writes at most 1 MiB, so the count always fits a DWORD. A 3 MiB buffer takes at
    // least three calls, and remove_prefix moves past whatever each call actually wrote.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(h, bytes.data(), chunk, &n, nullptr)) {
      return FileError("write", path, GetLastError());
    }
    // Without this, a call that reports success but writes zero bytes would keep the loop going
    // forever.
    if (n == 0) return Error::New(fmt::format("write {}: nothing written", path));
    bytes.remove_prefix(n);
  }
  return Error();
}

// Owns the handle that CreateFile opened. Close flushes the data to disk and releases the handle,
// and after that Write reports the file as closed.
class WindowsWritableFile final : public WritableFile {
 public:
  WindowsWritableFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}

  Error Write(std::string_view bytes) override {
    if (!h_) return Error::New("write " + path_ + ": file is closed");
    return WriteAll(h_.get(), bytes, path_);
  }

  // A second Close returns no error. The handle is released even when the flush fails, so the
  // returned error is the only sign of that failure.
  Error Close() override {
    if (!h_) return Error();
    Error err;
    if (!FlushFileBuffers(h_.get())) err = FileError("flush", path_, GetLastError());
    h_.reset();
    return err;
  }

 private:
  // Empty once the file is closed, which is why Write and Close test it first.
  Handle h_;
  std::string path_;
};

class WindowsFiles final : public Files {
 public:
  // The shell returns the path in COM-allocated memory. It is copied into a wide string before
  // being freed, and converted to UTF-8 only on success.
  Result<std::string> DocumentsFolder() override {
    PWSTR path = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path);
    std::wstring wide;
    if (SUCCEEDED(hr) && path != nullptr) wide = path;
    CoTaskMemFree(path);  // also after a failure, as the call asks
    if (FAILED(hr)) {
      return {{},
              Error::New(fmt::format("documents folder: SHGetKnownFolderPath: {}",
                                     win::SystemMessage(static_cast<DWORD>(hr))))};
    }
    return {win::Narrow(wide), Error()};
  }

  bool InSystemFolder(std::string_view path) override {
    wchar_t buf[MAX_PATH + 1];
    // The call returns 0 on failure and the needed size when the buffer is too small, so both
    // cases give false instead of a partial folder name.
    UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return false;
    std::wstring system(buf, n);
    while (!system.empty() && IsSeparator(system.back())) system.pop_back();
    std::wstring p = Widen(path);
    if (p.size() < system.size()) return false;
    if (CompareStringOrdinal(p.data(), static_cast<int>(system.size()), system.data(),
                             static_cast<int>(system.size()), TRUE) != CSTR_EQUAL) {
      return false;
    }
    // Trailing separators were trimmed from the Windows folder. With it at "C:\Windows", the path
    // "c:\windows\System32" matches, ignoring case, because the next character is a separator.
    // "C:\WindowsApps" does not match, because the next character is 'A'.
    return p.size() == system.size() || IsSeparator(p[system.size()]);
  }

  Result<std::string> WorkingDirectory() override {
    // The first call returns the size including the terminator, and the second returns the length
    // without it. For "C:\w", n is 5 and got is 4. A got of n or more means the directory changed
    // to a longer one between the two calls, and this is reported as an error.
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(n, L'\0');
    DWORD got = n > 0 ? GetCurrentDirectoryW(n, dir.data()) : 0;
    if (got == 0 || got >= n) {
      return {{}, win::SystemError("GetCurrentDirectoryW", GetLastError())};
    }
    dir.resize(got);
    return {win::Narrow(dir), Error()};
  }

  // Creates the folder and every missing parent. Parts that already exist as folders are accepted,
  // so repeating the call succeeds.
  Error CreateDirectories(std::string_view path) override {
    if (path.empty()) return Error::New("mkdir: empty path");
    std::wstring w = Widen(path);
    // Each prefix that ends before a separator, then the whole path; the drive ("C:") and the
    // server and share of a UNC path are never created.
    size_t start = 0;
    // Example "C:\a\b": start is 2, the prefix "C:" at i=2 is skipped, "C:\a" is made at i=4, and
    // "C:\a\b" is made when i reaches the end.
    if (w.size() >= 2 && w[1] == L':') start = 2;
    if (w.size() >= 2 && IsSeparator(w[0]) && IsSeparator(w[1])) {
      size_t server = w.find_first_of(L"\\/", 2);
      size_t share = server == std::wstring::npos ? server : w.find_first_of(L"\\/", server + 1);
      start = share == std::wstring::npos ? w.size() : share;
    }
    for (size_t i = start; i <= w.size(); ++i) {
      if (i < w.size() && !IsSeparator(w[i])) continue;
      std::wstring part = w.substr(0, i);
      // Skips an empty prefix, a prefix ending in a doubled separator (such as "C:\a\" inside
      // "C:\a\\b"), and a bare drive.
      if (part.empty() || IsSeparator(part.back()) || (part.size() == 2 && part[1] == L':')) {
        continue;
      }
      if (CreateDirectoryW(part.c_str(), nullptr)) continue;
      DWORD err = GetLastError();
      // A failed create is accepted only when the name is a folder by now. A folder made by
      // another process between the two steps therefore still counts as success.
      DWORD attrs = GetFileAttributesW(part.c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) continue;
      // Something other than a folder holds this name.
      if (attrs != INVALID_FILE_ATTRIBUTES || err == ERROR_ALREADY_EXISTS) {
        return Error::New("mkdir " + win::Narrow(part) + ": not a directory");
      }
      return FileError("mkdir", win::Narrow(part), err);
    }
    return Error();
  }

  Result<std::string> ReadFile(std::string_view path, size_t max_bytes) override {
    std::string p(path);
    // FILE_SHARE_WRITE lets other processes keep writing while the file is read.
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, so it is reported as a directory below
    // instead of failing with access denied.
    Handle h(CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return {{}, FileError("read", p, GetLastError())};
    // Only files on a disk are read: a pipe or a character device in the file's place could make
    // the reads below wait for good.
    if (GetFileType(h.get()) != FILE_TYPE_DISK) {
      return {{}, Error::New("read " + p + ": not a regular file")};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // If GetFileInformationByHandle fails, this is not treated as an error; the read goes on to
    // the size check.
    if (GetFileInformationByHandle(h.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return {{}, Error::New("read " + p + ": is a directory")};
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) return {{}, FileError("read", p, GetLastError())};
    // With max_bytes 1048576, a 2000000-byte file is refused before anything is read.
    if (static_cast<uint64_t>(size.QuadPart) > max_bytes) {
      return {
          {},
          Error::New("read " + p + ": file larger than " + std::to_string(max_bytes) + " bytes")};
    }
    std::string out;
    char buf[65536];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) {
        return {{}, FileError("read", p, GetLastError())};
      }
      if (n == 0) break;
      // Because writers share the file, it can grow past the size checked above. Reading stops
      // only when ReadFile returns zero bytes, at the end of the file.
      if (out.size() + n > max_bytes) {  // grew while being read
        return {
            {},
            Error::New("read " + p + ": file larger than " + std::to_string(max_bytes) + " bytes")};
      }
      out.append(buf, n);
    }
    return {std::move(out), Error()};
  }

  Error WriteFileAtomic(std::string_view path, std::string_view bytes, uint32_t) override {
    static std::atomic<unsigned> counter{0};
    std::string p(path);
    // Gives names such as "cfg.json.tmp-4120-0". The process id and the counter keep concurrent
    // writes from different processes or threads apart, and CREATE_NEW fails instead of reusing a
    // name that already exists.
    std::string tmp = fmt::format("{}.tmp-{}-{}", p, GetCurrentProcessId(), counter++);
    std::wstring wtmp = Widen(tmp);
    Handle h(CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (!h) return FileError("create", tmp, GetLastError());
    Error err = WriteAll(h.get(), bytes, tmp);
    if (!err && !FlushFileBuffers(h.get())) err = FileError("flush", tmp, GetLastError());
    // Closed before the move because it was opened without sharing, so the rename would otherwise
    // meet a sharing violation.
    h.reset();
    if (!err && !MoveFileExW(wtmp.c_str(), Widen(path).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      err = FileError("rename " + tmp + " to", p, GetLastError());
    }
    // Any failure deletes the temporary file. The target keeps its old contents, because the move
    // is the last step.
    if (err) DeleteFileW(wtmp.c_str());
    return err;
  }

  Result<std::unique_ptr<WritableFile>> CreateFile(std::string_view path) override {
    std::string p(path);
    // CREATE_ALWAYS empties an existing file, and FILE_SHARE_READ lets others read it while it is
    // written. The returned WindowsWritableFile takes the handle and closes it.
    HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {nullptr, FileError("create", p, GetLastError())};
    return {std::make_unique<WindowsWritableFile>(h, p), Error()};
  }
};

}  // namespace

Files& DefaultFiles() {
  // Built on first use and never deleted, so it stays usable during static destruction.
  static Files* f = new WindowsFiles();
  return *f;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty()) return std::string(name);
  // A backslash is added only when dir lacks a trailing separator. ("C:\d","f") and ("C:\d\","f")
  // both give "C:\d\f", and an empty dir gives the name alone.
  if (out.back() != '\\' && out.back() != '/') out += '\\';
  out += name;
  return out;
}

}  // namespace cv::platform
