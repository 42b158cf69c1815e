/*
 * Decides whether the console window must be held open, and waits for Enter.
 */
#include "platform/conwindow.h"

#include <string>

namespace cv::platform {

bool KeepWindowOpen(ConsoleWindow& window) {
  return window.AttachedProcesses() == 1 && window.InputIsConsole();
}

void WaitForEnter(Console& console) {
  // The read's result is ignored: any line, end of input or error lets the process end.
  console.Write("\n" + std::string(kCloseWindowPrompt));
  (void)console.ReadLine(Background());
}

}  // namespace cv::platform
