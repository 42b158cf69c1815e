// TCP connects over the POSIX socket calls. A non-blocking connect waits in poll() on its socket
// alone: the context's end shuts the socket down, which wakes the poll at once, so a connect costs
// one descriptor. Names that are not address literals are resolved on a task of their own,
// because getaddrinfo cannot be interrupted; concurrent connects to one name share one lookup,
// and an abandoned lookup finishes in the background and its answer is dropped.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/taskgroup.h"
#include "platform/posix/fd.h"
#include "platform/tcp.h"

namespace cv::platform {

namespace {

using posix::Fd;

// Descriptors one connect holds at once: its socket.
constexpr size_t kDescriptorsPerDial = 1;
// Descriptors left for everything else the process has open (standard streams, logs, curl).
constexpr size_t kDescriptorReserve = 64;

struct Address {
  sockaddr_storage raw{};
  socklen_t len = 0;
};

std::string AddressText(const Address& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.raw.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a.raw);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(in->sin_port));
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.raw);
  inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  return fmt::format("[{}]:{}", text, ntohs(in6->sin6_port));
}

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

std::optional<uint16_t> ParsePort(std::string_view port) {
  unsigned value = 0;
  if (port.empty() || port.size() > 5) return std::nullopt;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// getaddrinfo for the host (nullptr: the local system), TCP only.
Result<std::vector<Address>> Lookup(const std::string* host, uint16_t port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host ? host->c_str() : nullptr, service.c_str(), &hints, &res);
  if (rc != 0) {
    const int err = errno;
    std::string why = rc == EAI_SYSTEM ? std::strerror(err) : ::gai_strerror(rc);
    ErrorKind kind = rc == EAI_NONAME ? ErrorKind::kNotFound : ErrorKind::kDNS;
    if (rc == EAI_SYSTEM && OutOfDescriptors(err)) kind = ErrorKind::kNoDescriptors;
    return {{}, Error::New(why, kind)};
  }
  std::vector<Address> out;
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) &&
        a->ai_addrlen <= sizeof(Address::raw)) {
      Address addr;
      std::memcpy(&addr.raw, a->ai_addr, a->ai_addrlen);
      addr.len = static_cast<socklen_t>(a->ai_addrlen);
      out.push_back(addr);
    }
  }
  ::freeaddrinfo(res);
  if (out.empty()) return {{}, Error::New("no suitable address", ErrorKind::kDNS)};
  return {std::move(out), Error()};
}

// One lookup of a name in flight; the connects that want the same name meanwhile wait for it.
struct Flight {
  TaskGroup done;
  Result<std::vector<Address>> answer;  // written before `done` is empty
};

// The addresses of the name (port 0), shared with every concurrent caller for the same name.
Result<std::vector<Address>> LookupShared(const Context& ctx, const std::string& name) {
  // Recursive: a lookup that runs on this thread (no thread could be started) removes its flight
  // while the lock is still held.
  static std::recursive_mutex mu;
  static std::map<std::string, std::shared_ptr<Flight>> flights;
  std::shared_ptr<Flight> f;
  {
    std::lock_guard lk(mu);
    std::shared_ptr<Flight>& slot = flights[name];
    if (!slot) {
      slot = std::make_shared<Flight>();
      f = slot;
      // Started under the lock, so that no caller waits on a flight before its task counts.
      f->done.StartOrRunHere(
          [f, name] {
            f->answer = Lookup(&name, 0, 0);
            std::lock_guard inner(mu);
            if (auto it = flights.find(name); it != flights.end() && it->second == f) {
              flights.erase(it);
            }
          });
    } else {
      f = slot;
    }
  }
  if (Error err = f->done.Wait(ctx)) return {{}, err};
  return f->answer;
}

// The addresses of the host: literals at once, names on a task of their own, bounded by the
// context (which carries the dial's time limit).
Result<std::vector<Address>> Resolve(const Context& ctx, const std::string& host, uint16_t port) {
  const std::string* node = host.empty() ? nullptr : &host;
  Result<std::vector<Address>> literal = Lookup(node, port, AI_NUMERICHOST);
  if (!literal.err || node == nullptr) return literal;
  Result<std::vector<Address>> named = LookupShared(ctx, host);
  if (named.err && !named.err.Is(ErrorKind::kCanceled) &&
      !named.err.Is(ErrorKind::kDeadlineExceeded)) {
    named.err = Error::New(fmt::format("lookup {}: {}", host, named.err.Message()),
                           named.err.Kind() == ErrorKind::kNoDescriptors ? ErrorKind::kNoDescriptors
                                                                         : ErrorKind::kDNS);
  }
  for (Address& a : named.value) {
    if (a.raw.ss_family == AF_INET) {
      reinterpret_cast<sockaddr_in*>(&a.raw)->sin_port = htons(port);
    } else {
      reinterpret_cast<sockaddr_in6*>(&a.raw)->sin6_port = htons(port);
    }
  }
  return named;
}

// One connect attempt to one address. The context's end shuts the socket down, which ends the
// poll at once.
Result<int> ConnectOne(const Address& a, Clock::time_point deadline, const Context& ctx) {
  Fd fd(WithDescriptorRetry(
      [&] { return ::socket(a.raw.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }));
  if (fd.get() < 0) return {-1, SysError("socket", errno)};
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.raw), a.len);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return {fd.Release(), Error()};
  if (errno != EINPROGRESS) return {-1, SysError("connect", errno)};
  // Declared after fd, so it is stopped (and a running callback waited for) before the close.
  Registration wake;
  if (ctx.CanEnd()) {
    const int s = fd.get();
    wake = ctx.OnDone([s] { ::shutdown(s, SHUT_RDWR); });
  }
  while (true) {
    if (ctx.Done()) return {-1, ctx.Err()};
    auto now = Clock::now();
    // The deadline is the context's (the dial's own limit is one too): passed before the timer
    // marked it, it is still the context's end; DialTcp tells its own limit apart.
    if (now >= deadline) return {-1, ErrDeadlineExceeded()};
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd pfd = {fd.get(), POLLOUT, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return {-1, SysError("poll", errno)};
    }
    // A wake-up by the context's end looks like a failed connect: the loop head tells.
    if (r == 0 || pfd.revents == 0 || ctx.Done()) continue;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) return {-1, SysError("connect", err)};
    // Connected: no shutdown may reach the socket once the caller owns it.
    wake.Stop();
    if (ctx.Done()) return {-1, ctx.Err()};
    return {fd.Release(), Error()};
  }
}

}  // namespace

Result<std::unique_ptr<TcpConn>> DialTcp(const Context& parent, std::string_view address,
                                         Clock::duration timeout) {
  auto fail = [](std::string_view where, const Error& e) {
    return Result<std::unique_ptr<TcpConn>>{
        nullptr, Error::Wrap(fmt::format("dial tcp{}", where), e, e.Kind())};
  };
  Result<HostPort> hp = SplitHostPort(address);
  if (hp.err) return fail("", hp.err);
  std::optional<uint16_t> port = ParsePort(hp.value.port);
  if (!port) {
    return fail("", Error::New(fmt::format("address {}: invalid port", address)));
  }

  // The dial's own limit, as a context, so that the lookup and the connect share it.
  Context ctx = parent;
  CancelFunc cancel = [] {};
  if (timeout > Clock::duration::zero()) {
    std::tie(ctx, cancel) = WithTimeout(parent, timeout);
  }
  struct Release {
    CancelFunc& f;
    ~Release() { f(); }
  } release{cancel};
  Clock::time_point deadline = ctx.Deadline().value_or(Clock::time_point::max());
  // A deadline that passed by the dial's own limit is a time-out, not the caller's context end.
  auto ended = [&](const Error& e) {
    if (!parent.Done() && e.Is(ErrorKind::kDeadlineExceeded) && timeout > Clock::duration::zero()) {
      return Error::New("i/o timeout", ErrorKind::kTimeout);
    }
    return e;
  };

  Result<std::vector<Address>> addrs = Resolve(ctx, hp.value.host, *port);
  if (addrs.err) {
    if (addrs.err.Is(ErrorKind::kCanceled) || addrs.err.Is(ErrorKind::kDeadlineExceeded)) {
      return fail(fmt::format(": lookup {}", hp.value.host), ended(addrs.err));
    }
    return fail("", addrs.err);
  }

  Error first;
  std::string first_addr;
  for (const Address& a : addrs.value) {
    Result<int> fd = ConnectOne(a, deadline, ctx);
    if (!fd.err) return {std::make_unique<PosixTcpConn>(Fd(fd.value), AddressText(a)), Error()};
    if (!first) {
      first = ended(fd.err);
      first_addr = AddressText(a);
    }
    if (ctx.Done() || Clock::now() >= deadline) break;
  }
  return fail(fmt::format(" {}", first_addr), first);
}

bool ReserveConcurrentDials(size_t count) {
  size_t want = count > (SIZE_MAX - kDescriptorReserve) / kDescriptorsPerDial
                    ? SIZE_MAX
                    : count * kDescriptorsPerDial + kDescriptorReserve;
  return RaiseOpenFileLimit(want);
}

}  // namespace cv::platform
