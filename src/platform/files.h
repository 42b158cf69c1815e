// Files and folders: the working directory, creating folders, reading a whole file with a size
// limit, replacing a file atomically, and a file written piece by piece.
//
// Paths cross this interface as UTF-8; a backend on wide-character file APIs converts at the
// boundary. DefaultFiles() is the real file system; tests use tests/fakes/fake_files.h. Every
// member reports failure as an error value (a missing file or folder as kind kNotFound) whose
// message names the path and the system's reason, and never throws. Safe to use from several
// threads at once on different paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cv::platform {

// A file opened for writing from its start. Closed by Close or, without a report, by the
// destructor.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Appends the bytes; an error when not all of them were written.
  virtual Error Write(std::string_view bytes) = 0;
  // Flushes and closes the file; later calls do nothing and return no error.
  virtual Error Close() = 0;
};

class Files {
 public:
  virtual ~Files() = default;

  // The absolute path of the working directory.
  virtual Result<std::string> WorkingDirectory() = 0;

  // The user's documents folder: the Documents known folder on Windows (wherever the user or a
  // policy moved it); elsewhere $HOME/Documents when that is a folder, else $HOME.
  virtual Result<std::string> DocumentsFolder() = 0;

  // True when the path is the operating system's own folder or lies inside it: on Windows the
  // Windows folder, where an elevated prompt starts (System32). Never true elsewhere.
  virtual bool InSystemFolder(std::string_view path) = 0;

  // Creates the folder and any missing parents (permissions 0755 where the platform has them).
  // A folder that already exists is no error; a file in its place is.
  virtual Error CreateDirectories(std::string_view path) = 0;

  // The whole content of the file. A file larger than max_bytes is an error (nothing is read), as
  // is anything but a regular file ("not a regular file"; a FIFO, a device): it is refused without
  // blocking and without being read.
  virtual Result<std::string> ReadFile(std::string_view path, size_t max_bytes) = 0;

  // Replaces the file's content as one step: the bytes go to a temporary file in the same folder,
  // which is flushed to disk and then renamed over the file. On any failure the old file (if
  // any) is left as it was and the temporary file is removed. `mode` is the new file's
  // permission bits where the platform has them.
  virtual Error WriteFileAtomic(std::string_view path, std::string_view bytes,
                                uint32_t mode = 0644) = 0;

  // Creates the file, or truncates an existing one, for writing (permissions 0666 before the
  // process's mask where the platform has them).
  virtual Result<std::unique_ptr<WritableFile>> CreateFile(std::string_view path) = 0;
};

// The real file system.
Files& DefaultFiles();

// The path of `name` inside the folder `dir`, joined with the platform's separator.
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace cv::platform
