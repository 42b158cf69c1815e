// The one owner of a POSIX file descriptor: it closes what it holds when it goes out of scope,
// so an early return cannot leak one. Moving hands the descriptor on; Release gives it up.
// Not safe to share between threads.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace cv::platform::posix {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.Release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) Reset(o.Release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The descriptor, no longer owned.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what is held (if anything) and takes `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports close's own failure; EINTR counts as closed (Linux frees the
  // descriptor before it returns EINTR). 0 when closed, else the errno value.
  int Close() {
    if (fd_ < 0) return 0;
    int rc = ::close(Release());
    return rc != 0 && errno != EINTR ? errno : 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace cv::platform::posix
