#include "platform/conwindow.h"

#include "platform/windows/winutil.h"

namespace cv::platform {

namespace {

class WindowsConsoleWindow final : public ConsoleWindow {
 public:
  int AttachedProcesses() override {
    DWORD ids[4];
    // The count of all attached processes, even when more than the list holds; 0 without one.
    return static_cast<int>(GetConsoleProcessList(ids, 4));
  }
  bool InputIsConsole() override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode) != 0;
  }
};

}  // namespace

ConsoleWindow& DefaultConsoleWindow() {
  static ConsoleWindow* w = new WindowsConsoleWindow();
  return *w;
}

}  // namespace cv::platform
