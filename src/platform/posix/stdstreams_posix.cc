#include "platform/stdstreams.h"

#include <unistd.h>

namespace cv::platform {

std::vector<std::string> ProcessArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

// A terminal takes the UTF-8 bytes as they are.
void InstallStandardStreams() {}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace cv::platform
