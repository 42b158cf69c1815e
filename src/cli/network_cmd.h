// The subcommands of `network`, one file each.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cv::cli {

std::unique_ptr<Command> NewInfoCmd();
std::unique_ptr<Command> NewGatewayCmd();
std::unique_ptr<Command> NewPortsCmd();
std::unique_ptr<Command> NewCloudCmd();

}  // namespace cv::cli
