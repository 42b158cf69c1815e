#include <windows.h>

#include "platform/errterminal.h"

namespace cv::platform {

// A console handle has a console mode; a file, a pipe or the NUL device does not.
bool StandardErrorIsTerminal() {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

}  // namespace cv::platform
