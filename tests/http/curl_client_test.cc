// The libcurl transport against a scripted HTTP/1.1 server on 127.0.0.1 in this process.
#include "http/curl_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/httputils.h"

namespace cv::http {
namespace {

using std::chrono::milliseconds;

// A loopback HTTP/1.1 server: reads each request (headers and a Content-Length or chunked body),
// answers with what the handler returns (an empty answer: never answers), keeps connections
// open, and records the raw requests. With `send_continue`, a request that expects 100-continue
// gets the interim answer before its body is read.
class LoopbackServer {
 public:
  using Handler = std::function<std::string(const std::string& request)>;

  // sin_port is left at zero, so bind lets the system choose a free loopback port, which
  // getsockname reads back into port_.
  explicit LoopbackServer(Handler handler, bool send_continue = false)
      : handler_(std::move(handler)), send_continue_(send_continue) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Every wait also polls the read end of this pipe, so one byte written to it stops the accept
    // loop and all connection loops together.
    if (::pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    // The accept thread starts only after port_ and stop_ are set, because AcceptLoop reads them.
    accept_ = std::thread([this] { AcceptLoop(); });
  }

  // The stop byte is never read, so the pipe stays readable and wakes every waiter, including
  // waits that begin later.
  ~LoopbackServer() {
    char c = 0;
    (void)!::write(stop_[1], &c, 1);
    accept_.join();  // no connection threads are added after this
    for (auto& t : threads_) t.join();
    ::close(listen_fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Counts accepted connections; tests compare it to tell a reused connection from a new one.
  int accepted() const { return accepted_; }
  std::vector<std::string> requests() const {
    std::lock_guard lk(mu_);
    return requests_;
  }

 private:
  // Waits until fd is readable; false when the server stops.
  bool WaitReadable(int fd) {
    // poll waits with no timeout on the data fd and the stop pipe; a failing poll call is simply
    // repeated.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    // The stop signal wins even when fd is also readable.
    return (fds[1].revents & POLLIN) == 0;
  }

  void AcceptLoop() {
    while (WaitReadable(listen_fd_)) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      // A failed accept is not counted and the loop waits again.
      if (fd < 0) continue;
      ++accepted_;
      std::lock_guard lk(mu_);
      threads_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Returns false when the server stops, the peer closes (read returns 0) or the read fails; each
  // caller then closes the connection.
  bool ReadMore(int fd, std::string& buf) {
    if (!WaitReadable(fd)) return false;
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
  }

  // Serves one connection as a sequence of requests; bytes read past the current request stay in
  // buf and begin the next one.
  void Serve(int fd) {
    std::string buf;
    for (;;) {
      size_t end;
      // The head ends at the first blank line; reading continues until it has arrived.
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (!ReadMore(fd, buf)) return Close(fd);
      }
      std::string head = buf.substr(0, end + 4);
      buf.erase(0, end + 4);
      // A lowercased copy is used only for matching field names; the recorded request keeps the
      // client's case.
      std::string lower = head;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // The interim answer goes out before the body is read, so a client waiting on its Expect
      // field can send the body.
      if (send_continue_ && lower.find("expect: 100-continue") != std::string::npos) {
        std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)!::write(fd, cont.data(), cont.size());
      }
      std::string body;
      if (size_t cl = lower.find("content-length:"); cl != std::string::npos) {
        // 15 is the length of "content-length:"; stoul skips the blanks that follow and stops at
        // the CR.
        size_t want = std::stoul(lower.substr(cl + 15));
        while (buf.size() < want) {
          if (!ReadMore(fd, buf)) return Close(fd);
        }
        body = buf.substr(0, want);
        buf.erase(0, want);
      } else if (lower.find("transfer-encoding: chunked") != std::string::npos) {
        // With no trailer fields, a chunked body ends at the first "0\r\n\r\n"; the body is kept
        // with its chunk framing, as the chunked test compares.
        while ((end = buf.find("0\r\n\r\n")) == std::string::npos) {
          if (!ReadMore(fd, buf)) return Close(fd);
        }
        body = buf.substr(0, end + 5);
        buf.erase(0, end + 5);
      }
      std::string request = head + body;
      {
        // The request is recorded before the handler runs, so a request that never gets an answer
        // still appears in requests().
        std::lock_guard lk(mu_);
        requests_.push_back(request);
      }
      std::string answer = handler_(request);
      // An empty answer keeps the connection open, reading until the client closes or the server
      // stops, so the client sees no response at all.
      if (answer.empty()) {
        while (ReadMore(fd, buf)) {
        }
        return Close(fd);
      }
      (void)!::write(fd, answer.data(), answer.size());
    }
  }

  static void Close(int fd) { ::close(fd); }

  Handler handler_;
  bool send_continue_;
  int listen_fd_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  // Atomic because test threads read it while the accept thread increments it.
  std::atomic<int> accepted_{0};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread accept_;
  std::vector<std::thread> threads_;  // one per connection, guarded by mu_ while accepting
};

// Always sets Content-Length so the client knows where the body ends and can keep the connection;
// extra must end with CRLF. Answer(200, "ok") gives "HTTP/1.1 200 Reason Here\r\nContent-Length:
// 2\r\n\r\nok".
std::string Answer(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) + " Reason Here\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The chooser returns an empty Result, meaning no proxy and no error, so requests connect directly
// to the loopback server.
TransportOptions NoProxy() {
  TransportOptions o;
  o.ProxyChooser = [](const http::Request&) { return Result<std::optional<std::string>>{}; };
  return o;
}

// A construction failure is reported as a test failure, but the pointer is still returned to the
// caller.
std::shared_ptr<http::Client> Transport(TransportOptions o = NoProxy()) {
  auto [t, err] = NewTransport(std::move(o));
  EXPECT_FALSE(err) << err.Message();
  return t;
}

// The header field names of a raw request, in order, without the request line.
std::vector<std::string> FieldNames(const std::string& request) {
  std::vector<std::string> names;
  // Skips the request line and stops at the empty line that ends the head, so body bytes are never
  // read as fields.
  size_t pos = request.find("\r\n") + 2;
  for (;;) {
    size_t eol = request.find("\r\n", pos);
    if (eol == pos || eol == std::string::npos) break;
    std::string line = request.substr(pos, eol - pos);
    names.push_back(line.substr(0, line.find(':')));
    pos = eol + 2;
  }
  return names;
}

TEST(CurlTransport, SendsExactlyTheRequestsFieldsAndParsesTheAnswer) {
  LoopbackServer server([](const std::string&) {
    // The spacing is irregular on purpose: "X-Two:  two  " must come back trimmed on both sides,
    // and the reason phrase is taken from the status line.
    return "HTTP/1.1 404 Not Found\r\nX-One: 1\r\nX-Two:  two  \r\nContent-Length: 3\r\n\r\nabc";
  });
  http::Request req;
  req.url = server.url("/p?q=1");
  // The fields keep their order and case; the transport adds only Host, which it puts first.
  req.headers = {{"X-B", "2"}, {"x-a", "1"}, {"User-Agent", "t/1"}, {"X-Empty", ""}};
  auto [resp, err] = Transport()->Do(Background(), req);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(resp.status, 404);
  EXPECT_EQ(resp.reason, "Not Found");
  EXPECT_EQ(resp.proto, "HTTP/1.1");
  EXPECT_EQ(resp.headers,
            (http::Headers{{"X-One", "1"}, {"X-Two", "two"}, {"Content-Length", "3"}}));
  EXPECT_EQ(resp.body, "abc");
  EXPECT_EQ(resp.url, req.url);
  // Both timings are measured from the start of the request, so the first byte cannot come before
  // the connection.
  EXPECT_GE(resp.time_to_first_byte, resp.connect_time);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  // Path and query are sent unchanged in the request line.
  EXPECT_EQ(seen[0].substr(0, seen[0].find("\r\n")), "GET /p?q=1 HTTP/1.1");
  // No Accept, Expect or User-Agent of curl's own; empty values are sent as empty.
  EXPECT_EQ(FieldNames(seen[0]),
            (std::vector<std::string>{"Host", "X-B", "x-a", "User-Agent", "X-Empty"}));
  // An empty value still sends the field name with a colon.
  EXPECT_NE(seen[0].find("\r\nX-Empty:"), std::string::npos);
}

TEST(CurlTransport, LargeBodyWithoutExpectUnlessAsked) {
  // With true, this server answers 100 Continue whenever a request carries that expectation.
  LoopbackServer server([](const std::string&) { return Answer(200, "ok"); }, true);
  auto t = Transport();
  http::Request post;
  post.method = "POST";
  post.url = server.url("/ipp/print");
  post.headers = {{"Content-Type", "application/ipp"}};
  // The first request has no expect_continue, so it must go out with Content-Length and no Expect
  // field, whatever the body size.
  post.body = std::string(5000, 'x');
  auto plain = t->Do(Background(), post);
  ASSERT_FALSE(plain.err) << plain.err.Message();

  http::Request expect = post;
  expect.expect_continue = true;
  auto with = t->Do(Background(), expect);
  ASSERT_FALSE(with.err) << with.err.Message();
  EXPECT_EQ(with.value.status, 200);  // the interim 100 is not the answer
  EXPECT_EQ(with.value.body, "ok");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].find("Expect"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("Content-Length: 5000\r\n"), std::string::npos);
  // The body is the last 5000 bytes of the recorded raw request.
  EXPECT_EQ(seen[0].substr(seen[0].size() - 5000), post.body);
  EXPECT_NE(seen[1].find("Expect: 100-continue\r\n"), std::string::npos) << seen[1];
}

TEST(CurlTransport, ChunkedBodyWhenTheRequestSaysSo) {
  LoopbackServer server([](const std::string&) { return Answer(200, ""); });
  http::Request post;
  post.method = "POST";
  post.url = server.url("/ipp/print");
  // Naming chunked transfer in the request's own fields switches the transport from Content-Length
  // to chunk framing.
  post.headers = {{"Transfer-Encoding", "chunked"}};
  post.body = "ipp-message";
  ASSERT_FALSE(Transport()->Do(Background(), post).err);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].find("Content-Length"), std::string::npos);
  // "b" is the chunk size in hex: "ipp-message" is 11 bytes, followed by the zero chunk that ends
  // the body.
  EXPECT_NE(seen[0].find("\r\n\r\nb\r\nipp-message\r\n0\r\n\r\n"), std::string::npos) << seen[0];
}

TEST(CurlTransport, ConnectionReuseFollowsTheIdleLimits) {
  LoopbackServer server([](const std::string&) { return Answer(200, "x"); });
  {
    auto t = Transport();
    http::Request req;
    req.url = server.url();
    auto first = t->Do(Background(), req);
    auto second = t->Do(Background(), req);
    ASSERT_FALSE(first.err);
    ASSERT_FALSE(second.err);
    EXPECT_EQ(server.accepted(), 1);
    // A connect time of zero marks a request sent over a pooled connection.
    EXPECT_EQ(second.value.connect_time, Clock::duration::zero());  // reused
    // Closing idle connections empties the pool, so the third request has to connect again.
    t->CloseIdleConnections();
    ASSERT_FALSE(t->Do(Background(), req).err);
    EXPECT_EQ(server.accepted(), 2);
  }
  // A negative per-host limit keeps no idle connection.
  TransportOptions o = NoProxy();
  o.MaxIdleConnectionsPerHost = -1;
  auto t = Transport(o);
  http::Request req;
  req.url = server.url();
  ASSERT_FALSE(t->Do(Background(), req).err);
  ASSERT_FALSE(t->Do(Background(), req).err);
  // Each of the two requests opens its own connection: 2 from the block above plus 2 makes 4.
  EXPECT_EQ(server.accepted(), 4);
}

TEST(CurlTransport, SharedByManyThreads) {
  LoopbackServer server([](const std::string& r) {
    // Echoes the path from "GET /i-j HTTP/1.1" (the text from offset 4 up to the next space), so
    // each thread can check that it got its own answer, not another thread's.
    std::string path = r.substr(4, r.find(' ', 4) - 4);
    return Answer(200, path);
  });
  TransportOptions o = NoProxy();
  o.MaxIdleConnectionsPerHost = 2;
  auto t = Transport(o);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < 5; ++j) {
        http::Request req;
        std::string path = "/" + std::to_string(i) + "-" + std::to_string(j);
        req.url = server.url(path);
        auto [resp, err] = t->Do(Background(), req);
        if (!err && resp.body == path) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  // Six threads each make five requests, 30 in total, and all must succeed with the right body.
  EXPECT_EQ(good, 30);
  EXPECT_LE(server.accepted(), 30);
  // At most two connections stay open for the next request to reuse.
  int before = server.accepted();
  // With MaxIdleConnectionsPerHost at 2, two concurrent requests can each take a pooled
  // connection, so at most two new connects occur.
  std::vector<std::thread> again;
  for (int i = 0; i < 2; ++i) {
    again.emplace_back([&] {
      http::Request req;
      req.url = server.url();
      EXPECT_FALSE(t->Do(Background(), req).err);
    });
  }
  for (auto& th : again) th.join();
  EXPECT_LE(server.accepted() - before, 2);
}

TEST(CurlTransport, ResponseHeaderLimitIsPrecise) {
  LoopbackServer server([](const std::string&) { return std::string(); });  // never answers
  TransportOptions o = NoProxy();
  // The error must name the limit and carry the timeout kind; an elapsed time between 190 ms and 1
  // s shows the timer fired neither early nor much later.
  o.HeaderWaitTimeout = milliseconds(200);
  http::Request req;
  req.url = server.url();
  auto start = Clock::now();
  auto [resp, err] = Transport(o)->Do(Background(), req);
  auto took = Clock::now() - start;
  EXPECT_EQ(err.Message(), "timeout awaiting response headers after 200ms");
  EXPECT_TRUE(err.Is(ErrorKind::kTimeout));
  EXPECT_GE(took, milliseconds(190));
  EXPECT_LT(took, milliseconds(1000));
}

TEST(CurlTransport, ContextEndsTheTransferAtOnce) {
  LoopbackServer server([](const std::string&) { return std::string(); });
  auto t = Transport();
  http::Request req;
  req.url = server.url();
  auto [ctx, cancel] = WithCancel(Background());
  // Cancels after 100 ms while Do is blocked waiting for headers that never arrive.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(milliseconds(100));
    cancel();
  });
  auto start = Clock::now();
  auto [resp, err] = t->Do(ctx, req);
  auto took = Clock::now() - start;
  canceller.join();
  EXPECT_EQ(err.Message(), "context canceled");
  EXPECT_TRUE(err.Is(ErrorKind::kCanceled));
  // Finishing well under 600 ms shows that cancellation interrupts the wait instead of being
  // noticed later.
  EXPECT_LT(took, milliseconds(600));

  // An ended context sends nothing.
  auto [dctx, dcancel] = WithTimeout(Background(), milliseconds(0));
  // A zero timeout makes the context already past its deadline, so Do fails with the deadline
  // kind.
  auto late = t->Do(dctx, req);
  dcancel();
  EXPECT_TRUE(late.err.Is(ErrorKind::kDeadlineExceeded));
  // Only the cancelled request reached the server; the late one was never sent.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(CurlTransport, RefusedPortIsANetworkError) {
  // Binding to port zero and then closing the socket gives a loopback port with no listener, so
  // the connect is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // nobody listens on this port now
  http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  auto [resp, err] = Transport()->Do(Background(), req);
  EXPECT_TRUE(err.Is(ErrorKind::kNetwork)) << err.Message();
  // The message reads "connect to host:port: " followed by the system's reason.
  EXPECT_EQ(err.Message(), "connect to 127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) +
                               ": Connection refused");
  // A refused connection counts as a network error but not as a timeout.
  EXPECT_FALSE(err.IsTimeout());
}

TEST(CurlTransport, RedirectsChooseTheProxyPerHopAndDropCredentialsAcrossHosts) {
  // next is filled in after the server exists, because it needs the port; the handler captures it
  // by reference and reads it only when a request arrives.
  std::string next;
  LoopbackServer server([&](const std::string& r) {
    // rfind with position 0 tests whether the request begins with that prefix.
    if (r.rfind("POST /start", 0) == 0) return Answer(302, "", "Location: " + next + "\r\n");
    return Answer(200, "landed");
  });
  next = server.url("/next");
  std::vector<std::string> chosen;
  std::mutex mu;
  TransportOptions o;
  // Records the URL of each hop the chooser is asked about, under mu.
  o.ProxyChooser = [&](const http::Request& r) {
    std::lock_guard lk(mu);
    chosen.push_back(r.url);
    return Result<std::optional<std::string>>{};
  };
  http::Request req;
  req.method = "POST";
  req.body = "form";
  req.url = "http://localhost:" + std::to_string(server.port()) + "/start";
  req.headers = {{"Authorization", "secret"}, {"Content-Type", "text/plain"}};
  req.max_redirects = 3;
  auto [resp, err] = Transport(o)->Do(Background(), req);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, "landed");
  EXPECT_EQ(resp.url, next);
  // The chooser is called once per hop, with that hop's URL.
  EXPECT_EQ(chosen, (std::vector<std::string>{req.url, next}));
  EXPECT_EQ(req.method, "POST");  // the caller's request is left as it was
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find("Authorization: secret"), std::string::npos);
  // After a 302 the POST is repeated as a GET without a body, so Content-Type is dropped along
  // with the body.
  EXPECT_EQ(seen[1].rfind("GET /next HTTP/1.1", 0), 0u) << seen[1];
  // Authorization is dropped because the host changed.
  EXPECT_EQ(seen[1].find("Authorization"), std::string::npos);
  EXPECT_EQ(seen[1].find("Content-Type"), std::string::npos);
}

TEST(CurlTransport, RedirectsAreFollowedWhenOnlyHeadersAreRead) {
  LoopbackServer server([&](const std::string& r) {
    // "next?hop=1" is relative and resolves against /start to /next?hop=1; /loop then redirects to
    // itself.
    if (r.rfind("GET /start", 0) == 0) return Answer(302, "", "Location: next?hop=1\r\n");
    if (r.rfind("GET /next?hop=1", 0) == 0) return Answer(301, "", "Location: /loop\r\n");
    if (r.rfind("GET /loop", 0) == 0) return Answer(302, "", "Location: /loop\r\n");
    return Answer(200, "landed");
  });
  http::Request req;
  req.url = server.url("/start");
  req.headers_only = true;
  req.max_redirects = 3;
  auto [resp, err] = Transport()->Do(Background(), req);
  // With a limit of 3, the server sees /start, /next, /loop and /loop again, 4 requests, and the
  // 4th redirect answer ends the transfer with this error.
  EXPECT_EQ(err.Message(), "stopped after 3 redirects");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].rfind("GET /next?hop=1 HTTP/1.1", 0), 0u) << seen[1];  // relative reference
  EXPECT_EQ(seen[3].rfind("GET /loop HTTP/1.1", 0), 0u) << seen[3];
}

TEST(CurlTransport, ChosenProxyCarriesTheRequest) {
  // A name under .invalid cannot resolve, so a successful answer proves the request travelled
  // through the chosen proxy.
  LoopbackServer proxy([](const std::string&) { return Answer(200, "from proxy"); });
  TransportOptions o;
  o.ProxyChooser = [&](const http::Request&) {
    return Result<std::optional<std::string>>{proxy.url(""), Error()};
  };
  http::Request req;
  req.url = "http://printer.invalid/status";
  auto [resp, err] = Transport(o)->Do(Background(), req);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(resp.body, "from proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // Through an HTTP proxy the request line carries the absolute target URL.
  EXPECT_EQ(proxy.requests()[0].rfind("GET http://printer.invalid/status HTTP/1.1", 0), 0u);
}

TEST(CurlTransport, RequestFailuresBeforeSending) {
  LoopbackServer server([](const std::string&) { return Answer(200, "x"); });
  TransportOptions o;
  // The chooser's error is returned as it is, and nothing is sent.
  o.ProxyChooser = [](const http::Request&) {
    return Result<std::optional<std::string>>{std::nullopt, Error::New("proxy refused")};
  };
  http::Request req;
  req.url = server.url();
  EXPECT_EQ(Transport(o)->Do(Background(), req).err.Message(), "proxy refused");

  // A proxy URL that curl cannot read is a proxy error, not a failed name lookup.
  o.ProxyChooser = [](const http::Request&) {
    // The host part of this proxy URL is malformed, which is how the test provokes the proxy error
    // below.
    return Result<std::optional<std::string>>{std::string("http://::::"), Error()};
  };
  Error bad_proxy = Transport(o)->Do(Background(), req).err;
  EXPECT_TRUE(bad_proxy.Message().starts_with("proxy: ")) << bad_proxy.Message();
  EXPECT_TRUE(bad_proxy.Is(ErrorKind::kNetwork));
  EXPECT_FALSE(bad_proxy.Is(ErrorKind::kDNS));

  http::Request injected;
  injected.url = server.url();
  // A CR LF inside a value is refused before any connection is made, so the server accepts
  // nothing.
  injected.headers = {{"X-A", "1\r\nX-Injected: 2"}};
  EXPECT_TRUE(Transport()->Do(Background(), injected).err);
  EXPECT_EQ(server.accepted(), 0);
}

TEST(CurlTransport, BodyLimitAndHeadersOnly) {
  LoopbackServer server([](const std::string&) { return Answer(200, std::string(100, 'b')); });
  auto t = Transport();
  http::Request small;
  small.url = server.url();
  small.max_body_bytes = 10;
  // A 100-byte body over the 10-byte limit fails, and the message states the limit.
  EXPECT_EQ(t->Do(Background(), small).err.Message(), "response body larger than 10 bytes");

  http::Request head;
  head.url = server.url();
  // With headers_only the body is left unread, but the headers, including Content-Length 100, are
  // still returned.
  head.headers_only = true;
  auto [resp, err] = t->Do(Background(), head);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body, "");
  // Matching by HeaderValue ignores case: the lowercase name finds "Content-Length".
  EXPECT_EQ(http::HeaderValue(resp.headers, "content-length"), "100");
}

TEST(CurlTLSSettings, OpenSSLNamesAndSecurityLevel) {
  // Builds an environment lookup from a map; any name not in the map reads as unset.
  auto env = [](std::map<std::string, std::string> vars) -> EnvLookup {
    return [vars](const std::string& n) -> std::optional<std::string> {
      auto it = vars.find(n);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  http::TLSConfig old;
  // A TLS 1.0 minimum appends "@SECLEVEL=0" to the cipher list; with no suites listed, the list
  // starts from DEFAULT.
  old.MinVersion = http::kVersionTLS10;
  CurlTLSSettings a = curlTLSSettings(old, env({}));
  EXPECT_EQ(a.cipher_list, "DEFAULT:@SECLEVEL=0");
  EXPECT_EQ(a.tls13_ciphers, "");
  EXPECT_TRUE(a.verify);
  EXPECT_FALSE(a.revoke_best_effort);  // OpenSSL checks no revocation unless asked
  EXPECT_EQ(a.ca_file, "");

  // The listed suites become OpenSSL names in the given order, and the security-level suffix is
  // kept because the minimum is still TLS 1.0.
  old.CipherSuites = {0x002F, 0xC013};
  old.InsecureSkipVerify = true;
  CurlTLSSettings b = curlTLSSettings(old, env({}));
  EXPECT_EQ(b.cipher_list, "AES128-SHA:ECDHE-RSA-AES128-SHA:@SECLEVEL=0");
  EXPECT_FALSE(b.verify);

  http::TLSConfig modern;
  // The TLS 1.3 suites go to tls13_ciphers and the others to cipher_list, each keeping its
  // relative order; an unset minimum comes out as TLS 1.2, with no level suffix.
  modern.CipherSuites = {0xC02F, 0x1302, 0xCCA8, 0x1301};
  CurlTLSSettings c = curlTLSSettings(
      modern, env({{"SSL_CERT_FILE", "/ca/file.pem"}, {"SSL_CERT_DIR", "/ca/dir"}}));
  EXPECT_EQ(c.min_version, http::kVersionTLS12);
  EXPECT_EQ(c.cipher_list, "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305");
  EXPECT_EQ(c.tls13_ciphers, "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256");
  EXPECT_EQ(c.ca_file, "/ca/file.pem");
  EXPECT_EQ(c.ca_dir, "/ca/dir");

  CurlTLSSettings d = curlTLSSettings(http::TLSConfig{}, env({}));
  EXPECT_EQ(d.cipher_list, "");  // the TLS layer's defaults
}

// The handshake limit starts when the connection the first handshake runs over is up: curl's
// TCP line directly or to an HTTPS proxy, its tunnel line through an HTTP proxy, nothing where no
// TLS follows or a SOCKS proxy sits between.
TEST(CurlHandshakeMarker, TheLineThatPrecedesTheFirstHandshake) {
  struct Case {
    const char* url;
    std::optional<std::string> proxy;
    // want is the marker line; empty means no handshake limit is armed for that case.
    std::string_view want;
  } cases[] = {
      {"https://a.test/", std::nullopt, "Connected to "},
      {"http://a.test/", std::nullopt, ""},
      {"https://a.test/", "https://proxy.test:3129", "Connected to "},
      {"http://a.test/", "https://proxy.test", "Connected to "},
      {"https://a.test/", "http://proxy.test:3128", "CONNECT tunnel established"},
      {"http://a.test/", "http://proxy.test:3128", ""},
      {"https://a.test/", "socks5h://proxy.test", ""},
  };
  for (const Case& c : cases) {
    http::Request req;
    req.url = c.url;
    // URL and proxy are printed with a failure, so a mismatch identifies its row.
    EXPECT_EQ(curlHandshakeMarker(req, c.proxy), c.want)
        << c.url << " via " << c.proxy.value_or("-");
  }
}

TEST(RedactURL, DropsCredentialsAndQuery) {
  // User, password, query and fragment are removed; scheme, host, port and path are kept.
  EXPECT_EQ(RedactURL("http://user:pw@proxy:3128/x?token=1#f"), "http://proxy:3128/x");
  EXPECT_EQ(RedactURL("https://host/path"), "https://host/path");
  // A user-only credential is removed too, and no path is added.
  EXPECT_EQ(RedactURL("https://u@host"), "https://host");
}

}  // namespace
}  // namespace cv::http
