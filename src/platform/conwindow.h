// The console window the process may own. Started from Explorer, a console program gets a
// console window of its own, which closes the moment the process ends: an error or the help text
// would vanish before anyone read it. Such a process asks for Enter before it ends.
//
// The decision is platform-free (KeepWindowOpen over the facts of a ConsoleWindow); the facts
// come from the backend, and from tests/fakes in tests.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace cv::platform {

inline constexpr std::string_view kCloseWindowPrompt = "Press Enter to close this window.";

class ConsoleWindow {
 public:
  virtual ~ConsoleWindow() = default;
  // How many processes share the process's console, this one included; 0 when it has none or
  // the system keeps no such count (POSIX).
  virtual int AttachedProcesses() = 0;
  // Whether standard input is that console (not a file, a pipe or nothing).
  virtual bool InputIsConsole() = 0;
};

// The process's own console window.
ConsoleWindow& DefaultConsoleWindow();

// Whether the process must wait for Enter before it ends: the console was created for it alone
// (no shell shares it) and standard input is that console, so that Enter can come. Asked at
// start-up, before the process starts programs of its own that would share the console.
bool KeepWindowOpen(ConsoleWindow& window);

// Writes kCloseWindowPrompt on a line of its own and waits for a line (or the end of input).
void WaitForEnter(Console& console);

}  // namespace cv::platform
