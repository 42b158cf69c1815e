#include "base/thread.h"

#include <windows.h>

#include <process.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

namespace cv {

namespace {

unsigned __stdcall runThread(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return 0;
}

}  // namespace

void StartDetachedThread(std::function<void()> fn) {
  auto owned = std::make_unique<std::function<void()>>(std::move(fn));
  uintptr_t h = _beginthreadex(nullptr, 0, runThread, owned.get(), 0, nullptr);
  if (h == 0) {
    throw std::system_error(errno != 0 ? errno : EAGAIN, std::generic_category(),
                            "cannot start a thread");
  }
  owned.release();  // the thread owns it now
  CloseHandle(reinterpret_cast<HANDLE>(h));
}

void EndProcess(int status) {
  // Ending its own process, TerminateProcess does not return; _Exit stays as the fall-back.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);
}

}  // namespace cv
