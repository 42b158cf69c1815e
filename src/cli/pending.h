// Handlers of commands whose checks are not part of this build yet.
#pragma once

#include "cli/command.h"

namespace cv::cli {

// A handler that fails with "<command path>: this check is not available in this build yet".
RunFunc NotAvailableYet();

}  // namespace cv::cli
