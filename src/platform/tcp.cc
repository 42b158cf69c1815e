// The TCP dial over the backend's connect (sockets.h). Names that are not address literals are
// resolved on a task of their own, because the system's resolver cannot be interrupted;
// concurrent dials of one name share one lookup, and an abandoned lookup finishes in the
// background and its answer is dropped.
#include "platform/tcp.h"

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/scope_exit.h"
#include "base/taskgroup.h"
#include "platform/sockets.h"

namespace cv::platform {

namespace {

using sockets::SocketType;

std::optional<uint16_t> ParsePort(std::string_view port) {
  unsigned value = 0;
  if (port.empty() || port.size() > 5) return std::nullopt;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// The resolver's addresses, or "no suitable address" when it gave none that TCP can use.
Result<std::vector<SocketAddress>> Lookup(const std::string& host, uint16_t port, bool numeric) {
  Result<std::vector<SocketAddress>> r = sockets::Resolve(host, port, SocketType::kStream, numeric);
  if (!r.err && r.value.empty()) r.err = Error::New("no suitable address", ErrorKind::kDNS);
  return r;
}

// One lookup of a name in flight; the dials that want the same name meanwhile wait for it.
struct Flight {
  TaskGroup done;
  Result<std::vector<SocketAddress>> answer;  // written before `done` is empty
};

// The addresses of the name (port 0), shared with every concurrent caller for the same name.
Result<std::vector<SocketAddress>> LookupShared(const Context& ctx, const std::string& name) {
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
      f->done.StartOrRunHere([f, name] {
        f->answer = Lookup(name, 0, false);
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
Result<std::vector<SocketAddress>> Resolve(const Context& ctx, const std::string& host,
                                           uint16_t port) {
  Result<std::vector<SocketAddress>> literal = Lookup(host, port, true);
  if (!literal.err || host.empty()) return literal;
  Result<std::vector<SocketAddress>> named = LookupShared(ctx, host);
  if (named.err && !named.err.Is(ErrorKind::kCanceled) &&
      !named.err.Is(ErrorKind::kDeadlineExceeded)) {
    named.err = Error::New(fmt::format("lookup {}: {}", host, named.err.Message()),
                           named.err.Kind() == ErrorKind::kNoDescriptors ? ErrorKind::kNoDescriptors
                                                                         : ErrorKind::kDNS);
  }
  for (SocketAddress& a : named.value) a = sockets::WithPort(a, port);
  return named;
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
  if (Error err = sockets::Start()) return fail("", err);

  // The dial's own limit, as a context, so that the lookup and the connect share it.
  Context ctx = parent;
  CancelFunc cancel = [] {};
  if (timeout > Clock::duration::zero()) {
    std::tie(ctx, cancel) = WithTimeout(parent, timeout);
  }
  ScopeExit release([&] { cancel(); });
  Clock::time_point deadline = ctx.Deadline().value_or(Clock::time_point::max());
  // A deadline that passed by the dial's own limit is a time-out, not the caller's context end.
  auto ended = [&](const Error& e) {
    if (!parent.Done() && e.Is(ErrorKind::kDeadlineExceeded) && timeout > Clock::duration::zero()) {
      return Error::New("i/o timeout", ErrorKind::kTimeout);
    }
    return e;
  };

  Result<std::vector<SocketAddress>> addrs = Resolve(ctx, hp.value.host, *port);
  if (addrs.err) {
    if (addrs.err.Is(ErrorKind::kCanceled) || addrs.err.Is(ErrorKind::kDeadlineExceeded)) {
      return fail(fmt::format(": lookup {}", hp.value.host), ended(addrs.err));
    }
    return fail("", addrs.err);
  }

  Error first;
  std::string first_addr;
  for (const SocketAddress& a : addrs.value) {
    Result<std::unique_ptr<TcpConn>> conn =
        ctx.Done() ? Result<std::unique_ptr<TcpConn>>{nullptr, ctx.Err()}
                   : sockets::ConnectTcp(a, deadline, ctx);
    if (!conn.err) return conn;
    if (!first) {
      first = ended(conn.err);
      first_addr = a.String();
    }
    if (ctx.Done() || Clock::now() >= deadline) break;
  }
  return fail(fmt::format(" {}", first_addr), first);
}

}  // namespace cv::platform
