// NoNewThreads: while it lives, starting a thread fails as it does when a process is out of
// threads or address space (std::system_error, "Resource temporarily unavailable"). It asks for
// a default stack far larger than any address space, so the failure is the system's own. Threads
// that already run are not touched. Only with glibc; elsewhere Active() is false and tests skip
// (the Windows build leaves those tests out in its CMake lists).
#pragma once

#include <cstddef>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

namespace cv::fakes {

class NoNewThreads {
 public:
  NoNewThreads() {
#if defined(__GLIBC__)
    if (pthread_getattr_default_np(&saved_) != 0) return;
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t{1} << 46);
    active_ = pthread_setattr_default_np(&huge) == 0;
    pthread_attr_destroy(&huge);
#endif
  }
  ~NoNewThreads() {
#if defined(__GLIBC__)
    if (active_) pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
#endif
  }
  NoNewThreads(const NoNewThreads&) = delete;
  NoNewThreads& operator=(const NoNewThreads&) = delete;

  bool Active() const { return active_; }

 private:
  bool active_ = false;
#if defined(__GLIBC__)
  pthread_attr_t saved_{};
#endif
};

}  // namespace cv::fakes
