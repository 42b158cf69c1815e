#include "platform/conwindow.h"

namespace cv::platform {

namespace {

// A terminal window belongs to its terminal program, not to the processes run in it.
class PosixConsoleWindow final : public ConsoleWindow {
 public:
  int AttachedProcesses() override { return 0; }
  bool InputIsConsole() override { return false; }
};

}  // namespace

ConsoleWindow& DefaultConsoleWindow() {
  static ConsoleWindow* w = new PosixConsoleWindow();
  return *w;
}

}  // namespace cv::platform
