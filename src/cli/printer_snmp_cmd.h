// `printer snmp`: the status, toner level or hardware counter check of one printer.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"

namespace cv::cli {

// The command; ip is the printer group's --ip flag.
std::unique_ptr<Command> NewPrinterSnmpCmd(std::shared_ptr<std::string> ip,
                                           std::shared_ptr<std::string> community);

}  // namespace cv::cli
