// Whether standard error is an interactive terminal: progress lines are for a person watching,
// never for a file or a pipe that collects the log.
#pragma once

namespace cv::platform {

bool StandardErrorIsTerminal();

}  // namespace cv::platform
