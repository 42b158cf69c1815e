// What the system makes of a program's name: the separator of the folders in PATH, whether a
// file is one the system would start, the shared libraries a program opens while it runs, and
// the TLS library that libcurl is built on here.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace cv::platform {

// ';' on Windows, ':' elsewhere.
char PathListSeparator();

// A regular file the system would start: on POSIX one with an execute bit for someone, on
// Windows any regular file.
bool IsProgramFile(const std::filesystem::path& path);

// Opens a shared library by file name, for the rest of the process (never closed: detached
// tasks may still call into it while the process exits). Fails with the loader's own reason.
[[nodiscard]] Result<void*> OpenSharedLibrary(const char* name);
// The address of a function or variable of an opened library; null when it has none.
void* FindSharedLibrarySymbol(void* library, const char* name);

// The TLS library under libcurl: the system's own (Schannel) on Windows, which takes no OpenSSL
// cipher names; OpenSSL elsewhere.
enum class TlsLibrary { kOpenSSL, kSchannel };
TlsLibrary CurlTlsLibrary();

}  // namespace cv::platform
