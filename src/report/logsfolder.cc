#include "report/logsfolder.h"

#include <fmt/format.h>

#include "report/savedconfig.h"

namespace cv::report {

namespace {

Result<std::string> DocumentsLogsFolder(platform::Files& files) {
  auto documents = files.DocumentsFolder();
  if (documents.err) return documents;
  return {
      platform::JoinPath(platform::JoinPath(documents.value, "cv-compatibility-tool"), kLogsDir),
      Error()};
}

}  // namespace

LogsFolder ChooseLogsFolder(platform::Files& files) {
  LogsFolder out;
  auto cwd = files.WorkingDirectory();
  auto documents = DocumentsLogsFolder(files);
  if (!cwd.err && !files.InSystemFolder(cwd.value)) {
    out.path = platform::JoinPath(cwd.value, kLogsDir);
    if (!documents.err) out.fallback = documents.value;
    return out;
  }
  if (documents.err) {
    // Neither: the working directory's own error (or, inside the system folder, the folder
    // after all, since there is nowhere else to go).
    if (cwd.err) {
      out.err = cwd.err;
    } else {
      out.path = platform::JoinPath(cwd.value, kLogsDir);
    }
    return out;
  }
  out.path = documents.value;
  out.moved_why =
      cwd.err ? fmt::format("The working folder cannot be determined ({}).", cwd.err.Message())
              : fmt::format("The working folder {} is part of the system.", cwd.value);
  return out;
}

}  // namespace cv::report
