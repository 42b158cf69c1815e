/*
 * Reports whether standard error is connected to a terminal.
 */
#include <unistd.h>

#include "platform/errterminal.h"

namespace cv::platform {

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace cv::platform
