// Programs and shared libraries on POSIX: execute bits, dlopen and dlsym.
#include <dlfcn.h>

#include <string>
#include <system_error>

#include "platform/programs.h"

namespace cv::platform {

char PathListSeparator() { return ':'; }

// Follows symlinks. The result is true for a regular file with any execute bit set, whether or not
// this user may run it, and false on any error.
bool IsProgramFile(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(st)) return false;
  using std::filesystem::perms;
  return (st.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
         perms::none;
}

Result<void*> OpenSharedLibrary(const char* name) {
  // RTLD_NOW resolves all undefined symbols at load, so a missing one fails here. RTLD_LOCAL keeps
  // the library's symbols out of the global namespace.
  void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (lib != nullptr) return {lib, Error()};
  const char* why = dlerror();
  return {nullptr, Error::New(why != nullptr ? why : "unknown error")};
}

// Null when dlsym finds nothing.
void* FindSharedLibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

TlsLibrary CurlTlsLibrary() { return TlsLibrary::kOpenSSL; }

}  // namespace cv::platform
