// The secure random source on Linux: getrandom(2) from the kernel's pool, which blocks only until
// the pool has been seeded once after boot. A kernel without the call falls back to /dev/urandom.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/fd.h"
#include "platform/random.h"

namespace cv::platform {

namespace {

RandomRead FromResult(ssize_t got, int err) {
  RandomRead r;
  if (got >= 0) {
    r.count = static_cast<size_t>(got);
  } else if (err == EINTR) {
    r.interrupted = true;
  } else {
    r.err = Error::New(std::strerror(err));
  }
  return r;
}

Error ReadDevUrandom(void* buf, size_t n) {
  int fd;
  do {
    fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::New(std::string("opening /dev/urandom: ") + std::strerror(errno));
  posix::Fd owned(fd);
  return FillFromReads(buf, n, [fd](void* p, size_t len) {
    ssize_t got = read(fd, p, len);
    return FromResult(got, errno);
  });
}

}  // namespace

Error SecureRandomBytes(void* buf, size_t n) {
  bool no_syscall = false;
  Error err = FillFromReads(buf, n, [&no_syscall](void* p, size_t len) {
    // Reads above 256 bytes may be cut short by a signal; the loop continues after short reads.
    ssize_t got = getrandom(p, len, 0);
    int e = errno;
    if (got < 0 && e == ENOSYS) no_syscall = true;
    return FromResult(got, e);
  });
  if (err && no_syscall) return ReadDevUrandom(buf, n);
  return err;
}

}  // namespace cv::platform
