/*
 * Builds a run handler that fails with the command's path in its message.
 */
#include "cli/pending.h"

namespace cv::cli {

RunFunc NotAvailableYet() {
  return [](Command& cmd, const Args&) -> Error {
    return Error::New(cmd.CommandPath() + ": this check is not available in this build yet");
  };
}

}  // namespace cv::cli
