// Where interactive mode keeps its log bundles and the saved selection.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/files.h"

namespace cv::report {

// The folder of the bundles and of the saved selection: "logs" in the working directory, unless
// the working directory is the system's own folder (an elevated prompt starts in System32) or
// cannot be determined; then "cv-compatibility-tool/logs" in the user's documents folder.
struct LogsFolder {
  std::string path;       // empty when there is none (err says why)
  std::string fallback;   // with the working directory's folder: the documents one, to write to
                          // when the working directory cannot be written; else empty
  std::string moved_why;  // with the documents folder: why the working directory is not used
  Error err;              // the working directory's error, when no folder could be found
};
LogsFolder ChooseLogsFolder(platform::Files& files);

}  // namespace cv::report
