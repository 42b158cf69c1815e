// TCP connects over the POSIX socket calls, under the dial of tcp.cc. A non-blocking connect waits
// in poll() on its socket alone: the context's end shuts the socket down, which wakes the poll at
// once, so a connect costs one descriptor.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/posix/fd.h"
#include "platform/sockets.h"
#include "platform/tcp.h"

namespace cv::platform {

namespace {

using posix::Fd;

// Descriptors one connect holds at once: its socket.
constexpr size_t kDescriptorsPerDial = 1;
// Descriptors left for everything else the process has open (standard streams, logs, curl).
constexpr size_t kDescriptorReserve = 64;

// Raises the soft limit of open files to at least `want` (and to the hard limit when that is
// finite), once per shortfall. True when at least `want` descriptors are allowed afterwards.
bool RaiseOpenFileLimit(size_t want) {
  static std::mutex mu;
  std::lock_guard lk(mu);
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur >= want) return true;
  if (lim.rlim_cur == RLIM_INFINITY) return true;
  rlimit raised = lim;
  raised.rlim_cur = lim.rlim_max;
  if (lim.rlim_max == RLIM_INFINITY || setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    // An unlimited hard limit cannot be the soft one for open files; ask for what is needed.
    raised.rlim_cur = std::max<rlim_t>(lim.rlim_cur, static_cast<rlim_t>(want));
    if (lim.rlim_max != RLIM_INFINITY) raised.rlim_cur = std::min(raised.rlim_cur, lim.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) return false;
  }
  return raised.rlim_cur >= want;
}

// The current soft limit, for a retry after "too many open files".
size_t CurrentOpenFileLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<size_t>(lim.rlim_cur);
}

// Runs `open` and, if the process is out of descriptors, raises the limit once and retries.
template <typename F>
int WithDescriptorRetry(F open) {
  int r = open();
  if (r < 0 && errno == EMFILE) {
    size_t cur = CurrentOpenFileLimit();
    if (cur != SIZE_MAX && RaiseOpenFileLimit(cur + 1)) r = open();
    if (r < 0) errno = EMFILE;
  }
  return r;
}

class PosixTcpConn final : public TcpConn {
 public:
  PosixTcpConn(Fd fd, std::string remote) : fd_(std::move(fd)), remote_(std::move(remote)) {}
  std::string RemoteAddress() const override { return remote_; }

 private:
  Fd fd_;
  std::string remote_;
};

bool OutOfDescriptors(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS; }

Error SysError(std::string_view what, int err) {
  return Error::New(fmt::format("{}: {}", what, std::strerror(err)),
                    OutOfDescriptors(err) ? ErrorKind::kNoDescriptors : ErrorKind::kNetwork);
}

int Family(const SocketAddress& a) {
  sa_family_t family = AF_UNSPEC;
  if (a.Size() >= sizeof family) std::memcpy(&family, a.Raw(), sizeof family);
  return family;
}

}  // namespace

// One connect attempt to one address. The context's end shuts the socket down, which ends the
// poll at once.
Result<std::unique_ptr<TcpConn>> sockets::ConnectTcp(const SocketAddress& a,
                                                     Clock::time_point deadline,
                                                     const Context& ctx) {
  Fd fd(WithDescriptorRetry(
      [&] { return ::socket(Family(a), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }));
  if (fd.get() < 0) return {nullptr, SysError("socket", errno)};
  int rc;
  do {
    rc = ::connect(fd.get(), static_cast<const sockaddr*>(a.Raw()),
                   static_cast<socklen_t>(a.Size()));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return {std::make_unique<PosixTcpConn>(std::move(fd), a.String()), Error()};
  if (errno != EINPROGRESS) return {nullptr, SysError("connect", errno)};
  // Declared after fd, so it is stopped (and a running callback waited for) before the close.
  Registration wake;
  if (ctx.CanEnd()) {
    const int s = fd.get();
    wake = ctx.OnDone([s] { ::shutdown(s, SHUT_RDWR); });
  }
  while (true) {
    if (ctx.Done()) return {nullptr, ctx.Err()};
    auto now = Clock::now();
    // The deadline is the context's (the dial's own limit is one too): passed before the timer
    // marked it, it is still the context's end; DialTcp tells its own limit apart.
    if (now >= deadline) return {nullptr, ErrDeadlineExceeded()};
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd pfd = {fd.get(), POLLOUT, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return {nullptr, SysError("poll", errno)};
    }
    // A wake-up by the context's end looks like a failed connect: the loop head tells.
    if (r == 0 || pfd.revents == 0 || ctx.Done()) continue;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return {nullptr, SysError("connect", err)};
    // Connected: no shutdown may reach the socket once the caller owns it.
    wake.Stop();
    if (ctx.Done()) return {nullptr, ctx.Err()};
    return {std::make_unique<PosixTcpConn>(std::move(fd), a.String()), Error()};
  }
}

bool ReserveConcurrentDials(size_t count) {
  size_t want = count > (SIZE_MAX - kDescriptorReserve) / kDescriptorsPerDial
                    ? SIZE_MAX
                    : count * kDescriptorsPerDial + kDescriptorReserve;
  return RaiseOpenFileLimit(want);
}

}  // namespace cv::platform
