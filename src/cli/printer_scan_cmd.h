// `printer scan`: the printer checks over many addresses, ranges and lists of targets.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"

namespace cv::cli {

// The command; ip is the printer group's --ip (not required here: an address given with it is one
// more target) and community the group's --community.
std::unique_ptr<Command> NewPrinterScanCmd(std::shared_ptr<std::string> ip,
                                           std::shared_ptr<std::string> community);

}  // namespace cv::cli
