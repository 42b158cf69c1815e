// The process's arguments as the system hands them over.
//
// Texts are UTF-8 inside the program. On Windows the command line is UTF-16 and the C library's
// argv is in the ANSI code page, so the arguments are taken from the wide command line and
// converted once (ProcessArguments).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cv::platform {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// The command-line arguments after the program name, as UTF-8. POSIX: argv as it is. Windows:
// from the wide command line (argc and argv are a fall-back only).
std::vector<std::string> ProcessArguments(int argc, char** argv);

}  // namespace cv::platform
