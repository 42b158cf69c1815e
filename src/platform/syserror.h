// The system's own text for an error number that a library reports from a socket or system call
// (curl's CURLINFO_OS_ERRNO, for example): errno values on POSIX, Winsock and Win32 codes on
// Windows, where the C library's texts know none of the socket codes.
#pragma once

#include <string>

namespace cv::platform {

std::string SystemErrorText(long code);

}  // namespace cv::platform
