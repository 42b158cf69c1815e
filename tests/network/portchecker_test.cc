/*
 * Tests the EdgeNode port check: reading a "host:port,..." argument, rendering results as text and
 * JSON, the checker that dials every port concurrently, and the platform TCP connect with its
 * host:port splitting. Checker tests inject a DialFunc, so the dial's result for each port is
 * scripted and decides OPEN, CLOSED or ERROR. The loopback tests use real sockets: a listener that
 * never accepts, a port that was bound and released, and a listener with a full queue. The full
 * queue stalls handshakes until a time limit or cancellation ends them. The socket tests are
 * compiled only outside Windows.
 */
#include "network/portchecker.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace cv {
namespace {

using namespace std::chrono_literals;
using portchecker::PortCheckResult;

// ---- argument reading

TEST(ParseHostAndPorts, AcceptedArguments) {
  // With no colon, or only blank entries after it, the default list 9263, 9264, 9266 is used.
  // Blank entries are skipped, duplicates are kept, whitespace around the host and each port is
  // trimmed, and a leading '+' or leading zeros are accepted.
  struct Case {
    std::string arg;
    std::string host;
    std::vector<int> ports;
  } cases[] = {
      {"10.0.0.5", "10.0.0.5", {9263, 9264, 9266}},
      {"10.0.0.5:", "10.0.0.5", {9263, 9264, 9266}},
      {"  10.0.0.5 :  ", "10.0.0.5", {9263, 9264, 9266}},
      {"10.0.0.5:80,,443", "10.0.0.5", {80, 443}},
      {"10.0.0.5:80,80", "10.0.0.5", {80, 80}},
      {"host: 1 , +65535 ,", "host", {1, 65535}},
      {"host:,,", "host", {9263, 9264, 9266}},
      {"edge.example:0080", "edge.example", {80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Result<portcmd::HostAndPorts> got = portcmd::parseHostAndPorts(c.arg);
    ASSERT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.value.host, c.host);
    EXPECT_EQ(got.value.ports, c.ports);
  }
}

// Ports are read as signed 64-bit numbers. Anything that fits but lies outside 1-65535 is out of
// range, even -9223372036854775808, while 99999999999999999999 overflows and is invalid, like
// non-digit text. A second colon anywhere, IPv6 literals included, is a format error.
TEST(ParseHostAndPorts, RefusedArguments) {
  struct Case {
    std::string arg;
    std::string reason;  // after "invalid argument format: "
  } cases[] = {
      {"", "empty input"},
      {" \t\n", "empty input"},
      {":80", "empty host"},
      {"  :", "empty host"},
      {"host:0", "port number out of range (1-65535): 0"},
      {"host:65536", "port number out of range (1-65535): 65536"},
      {"host:-1", "port number out of range (1-65535): -1"},
      {"host:99999999999", "port number out of range (1-65535): 99999999999"},
      {"host:-9223372036854775808", "port number out of range (1-65535): -9223372036854775808"},
      {"host:99999999999999999999", "invalid port number: 99999999999999999999"},
      {"host:http", "invalid port number: http"},
      {"host:80,8 0", "invalid port number: 8 0"},
      {"host:+", "invalid port number: +"},
      {"host:--80", "invalid port number: --80"},
      {"host:0x50", "invalid port number: 0x50"},
      {"host:80.0", "invalid port number: 80.0"},
      {"fe80::1", "invalid format, use host:port1,port2,... or just host"},
      {"[::1]:80", "invalid format, use host:port1,port2,... or just host"},
      {"host:80:90", "invalid format, use host:port1,port2,... or just host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Result<portcmd::HostAndPorts> got = portcmd::parseHostAndPorts(c.arg);
    EXPECT_EQ(got.err.Message(), "invalid argument format: " + c.reason);
  }
}

// ---- output forms

portcmd::PortCheckingResult Sample() {
  // Three ports cover each status, and the OPEN one has an empty error to show how both forms
  // leave it out.
  portcmd::PortCheckingResult r;
  r.Host = "10.0.0.5";
  r.RequestedPorts = {9263, 9264, 9266};
  r.Ports = {{9263, "10.0.0.5", "OPEN", ""},
             {9264, "10.0.0.5", "CLOSED", "dial tcp 10.0.0.5:9264: connect: Connection refused"},
             {9266, "10.0.0.5", "ERROR", "timeout"}};
  r.Summary = "1/3 ports open";
  return r;
}

// Ports are space-separated inside brackets. " (Error: ...)" is appended only when an entry's
// error is non-empty.
TEST(PortCheckingResult, TextForm) {
  EXPECT_EQ(Sample().String(),
            "--- EdgeNode Port Connectivity Check ---\n\n"
            "Host: 10.0.0.5\n"
            "Ports checked: [9263 9264 9266]\n"
            "Summary: 1/3 ports open\n\n"
            "Port 9263: OPEN\n"
            "Port 9264: CLOSED (Error: dial tcp 10.0.0.5:9264: connect: Connection refused)\n"
            "Port 9266: ERROR (Error: timeout)\n");
}

// Keys keep the order host, ports, requestedPorts, summary. An empty error has no "error" key at
// all.
TEST(PortCheckingResult, JsonFormLeavesOutEmptyErrors) {
  Result<std::string> js = Sample().MarshalJSON();
  ASSERT_FALSE(js.err);
  EXPECT_EQ(js.value, R"({
  "host": "10.0.0.5",
  "ports": [
    {
      "port": 9263,
      "host": "10.0.0.5",
      "status": "OPEN"
    },
    {
      "port": 9264,
      "host": "10.0.0.5",
      "status": "CLOSED",
      "error": "dial tcp 10.0.0.5:9264: connect: Connection refused"
    },
    {
      "port": 9266,
      "host": "10.0.0.5",
      "status": "ERROR",
      "error": "timeout"
    }
  ],
  "requestedPorts": [
    9263,
    9264,
    9266
  ],
  "summary": "1/3 ports open"
})");
}

// ---- the checker with a stand-in connect

// Answers by port: 1 refuses, 2 waits for the context, anything else accepts. Records calls.
struct ScriptedDial {
  // Guards calls, since the checker dials from several threads.
  std::mutex mu;
  std::vector<std::pair<std::string, Clock::duration>> calls;

  portchecker::DialFunc Func() {
    return [this](const Context& ctx, const std::string& address, Clock::duration timeout) {
      {
        std::lock_guard lk(mu);
        calls.emplace_back(address, timeout);
      }
      Error err;
      // Refused like a real connect. The checker reports this as CLOSED with the error text kept.
      if (address.ends_with(":1")) {
        err = Error::New("dial tcp " + address + ": connect: Connection refused",
                         ErrorKind::kNetwork);
      } else if (address.ends_with(":2")) {
        // Blocks until the context ends, so the error returned is the context's own, either a
        // deadline or a cancellation.
        ctx.Wait();
        err = Error::Wrap("dial tcp " + address, ctx.Err());
      }
      return err;
    };
  }
};

TEST(PortChecker, StatusOfEachOutcome) {
  ScriptedDial dial;
  // 100ms is the per-port limit passed to each dial and used for the derived context.
  portchecker::PortChecker checker(100ms, "edge.test", dial.Func());
  EXPECT_EQ(checker.checkSinglePort(Background(), 9263),
            (PortCheckResult{9263, "edge.test", "OPEN", ""}));
  EXPECT_EQ(checker.checkSinglePort(Background(), 1),
            (PortCheckResult{1, "edge.test", "CLOSED",
                             "dial tcp edge.test:1: connect: Connection refused"}));
  // Port 2 outlives the 100ms limit. The deadline is reported as ERROR, with the message reduced
  // to "timeout".
  EXPECT_EQ(checker.checkSinglePort(Background(), 2),
            (PortCheckResult{2, "edge.test", "ERROR", "timeout"}));
  // The caller's context ending also ends the derived one.
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  EXPECT_EQ(checker.checkSinglePort(ctx, 2).Status, "ERROR");
  // The dial receives "host:port" and the checker's limit unchanged.
  EXPECT_EQ(dial.calls[0], (std::pair<std::string, Clock::duration>{"edge.test:9263", 100ms}));
}

TEST(PortChecker, AllPortsAtOnceInRequestedOrder) {
  std::vector<int> ports;
  // 60 ports plus port 1 plus a repeat of 9000 give 62 dials.
  for (int i = 0; i < 60; ++i) ports.push_back(9000 + i);
  ports.push_back(1);
  ports.push_back(9000);  // a duplicate is tried twice
  // Every connect waits until all of them have started: one after another, none would return
  // before its 5-second guard.
  std::mutex mu;
  std::condition_variable cv;
  size_t arrived = 0;
  std::atomic<int> saw_all{0};
  portchecker::DialFunc dial = [&](const Context&, const std::string& address, Clock::duration) {
    std::unique_lock lk(mu);
    ++arrived;
    cv.notify_all();
    // Each dial waits until all 62 have arrived. Run one after another, the first would wait out
    // its 5s guard and saw_all would fall short.
    if (cv.wait_for(lk, 5s, [&] { return arrived == ports.size(); })) ++saw_all;
    // This error has no kind, yet port 1 is still reported CLOSED.
    return address.ends_with(":1") ? Error::New("refused") : Error();
  };
  std::vector<PortCheckResult> got =
      portchecker::CheckTargetEdgenodePortsWithTimeout("", ports, 10s, dial);
  // All 62 dials saw the full count, so every dial was running at the same time.
  EXPECT_EQ(saw_all.load(), static_cast<int>(ports.size()));
  ASSERT_EQ(got.size(), ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    // Results come back in requested order, not completion order. The empty host is shown as
    // "localhost".
    EXPECT_EQ(got[i].Port, ports[i]);
    EXPECT_EQ(got[i].Host, "localhost");
    EXPECT_EQ(got[i].Status, ports[i] == 1 ? "CLOSED" : "OPEN");
  }
}

TEST(PortChecker, DefaultsApply) {
  ScriptedDial dial;
  // A zero limit is replaced by 10s, and an empty host by "localhost".
  portchecker::CheckTargetEdgenodePortsWithTimeout("", {9263}, 0s, dial.Func());
  ASSERT_EQ(dial.calls.size(), 1u);
  EXPECT_EQ(dial.calls[0].first, "localhost:9263");
  EXPECT_EQ(dial.calls[0].second, 10s);
  // An empty port list means no dials and an empty result.
  EXPECT_TRUE(portchecker::CheckTargetEdgenodePortsWithTimeout("h", {}, 1s, dial.Func()).empty());
}

TEST(PortsCommand, SummaryCountsOpenEntriesOfTheRequestedPorts) {
  ScriptedDial dial;
  std::ostringstream text, js;
  // The summary counts OPEN entries over the requested list, so {80, 1, 80} gives 2/3, with the
  // duplicate counted twice.
  EXPECT_FALSE(portcmd::checkPorts(Background(), text, "text", "h", {80, 1, 80}, 1s, dial.Func()));
  EXPECT_THAT(text.str(),
              ::testing::HasSubstr("Ports checked: [80 1 80]\nSummary: 2/3 ports open\n"));
  // The last port line ends the text output, with no trailing blank line.
  EXPECT_THAT(text.str(), ::testing::EndsWith("Port 80: OPEN\n"));
  EXPECT_FALSE(portcmd::checkPorts(Background(), js, "json", "h", {1}, 1s, dial.Func()));
  // JSON output ends with the closing brace and one newline.
  EXPECT_THAT(js.str(), ::testing::HasSubstr("\"summary\": \"0/1 ports open\"\n}\n"));
}

// ---- the real TCP connect on loopback

TEST(SplitHostPort, Forms) {
  // Bracketed IPv6 hosts and an empty host are accepted. Errors are prefixed "address <input>: ".
  struct Case {
    std::string in, host, port, err;
  } cases[] = {
      {"a:1", "a", "1", ""},
      {"[::1]:80", "::1", "80", ""},
      {":80", "", "80", ""},
      {"a", "", "", "address a: missing port in address"},
      {"fe80::1:80", "", "", "address fe80::1:80: too many colons in address"},
      {"[::1]", "", "", "address [::1]: missing port in address"},
      {"[::1:80", "", "", "address [::1:80: missing ']' in address"},
      {"a]:80", "", "", "address a]:80: unexpected ']' in address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Result<platform::HostPort> got = platform::SplitHostPort(c.in);
    EXPECT_EQ(got.err.Message(), c.err);
    if (c.err.empty()) {
      EXPECT_EQ(got.value.host, c.host);
      EXPECT_EQ(got.value.port, c.port);
    }
  }
}

#if !defined(_WIN32)

// A loopback listener on an ephemeral port with the given backlog that never accepts.
class Listener {
 public:
  // Binding to port 0 lets the system pick a free port, which getsockname reads back. Since accept
  // is never called, completed handshakes stay queued in the backlog.
  explicit Listener(int backlog = 16) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  // Closing the socket frees the port, which FreePort relies on.
  ~Listener() { ::close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that nothing listens on: bound, then closed.
int FreePort() {
  Listener l;
  return l.Port();
}

TEST(DialTcp, OpenRefusedAndBadAddresses) {
  Listener l;
  Result<std::unique_ptr<platform::TcpConn>> ok =
      platform::DialTcp(Background(), fmt::format("127.0.0.1:{}", l.Port()), 2s);
  ASSERT_FALSE(ok.err) << ok.err.Message();
  // RemoteAddress is "ip:port", in the same form as the dialled address.
  EXPECT_EQ(ok.value->RemoteAddress(), fmt::format("127.0.0.1:{}", l.Port()));

  int free_port = FreePort();
  Result<std::unique_ptr<platform::TcpConn>> refused =
      platform::DialTcp(Background(), fmt::format("127.0.0.1:{}", free_port), 2s);
  EXPECT_EQ(refused.err.Message(),
            fmt::format("dial tcp 127.0.0.1:{}: connect: Connection refused", free_port));
  // A refusal has kind kNetwork and the text "dial tcp <address>: connect: Connection refused".
  EXPECT_TRUE(refused.err.Is(ErrorKind::kNetwork));

  // An out-of-range port is refused before any connect, and the message names no address after
  // "dial tcp".
  EXPECT_EQ(platform::DialTcp(Background(), "127.0.0.1:99999", 1s).err.Message(),
            "dial tcp: address 127.0.0.1:99999: invalid port");
  // Failed name resolution has kind kDNS rather than kNetwork.
  EXPECT_TRUE(
      platform::DialTcp(Background(), "no-such-host.invalid:80", 2s).err.Is(ErrorKind::kDNS));
}

// A listener whose queue is full drops further handshakes: the connect waits, on loopback only.
class FullListener {
 public:
  // Backlog 0 plus four filler connects, kept open in fillers_, fill the queue so the next
  // handshake gets no reply.
  FullListener() : l_(0) {
    for (int i = 0; i < 4; ++i) {
      fillers_.push_back(
          platform::DialTcp(Background(), fmt::format("127.0.0.1:{}", l_.Port()), 200ms).value);
    }
  }
  std::string Address() const { return fmt::format("127.0.0.1:{}", l_.Port()); }

 private:
  Listener l_;
  std::vector<std::unique_ptr<platform::TcpConn>> fillers_;
};

TEST(DialTcp, TimeLimitAndContextEndWakeTheConnect) {
  FullListener full;
  auto start = Clock::now();
  Result<std::unique_ptr<platform::TcpConn>> slow =
      platform::DialTcp(Background(), full.Address(), 300ms);
  auto took = Clock::now() - start;
  // If the connect completes anyway, the time limit cannot be observed on this machine.
  if (!slow.err) GTEST_SKIP() << "this kernel accepts past a full queue";
  EXPECT_TRUE(slow.err.Is(ErrorKind::kTimeout)) << slow.err.Message();
  EXPECT_EQ(slow.err.Message(), "dial tcp " + full.Address() + ": i/o timeout");
  // The connect should take about the 300ms limit: no more than 10ms less, and under 1s.
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 1s);

  auto [ctx, cancel] = WithCancel(Background());
  // The init-capture copies cancel into the thread, which fires it 100ms into a connect limited to
  // 10s.
  std::thread canceller([&, c = cancel] {
    std::this_thread::sleep_for(100ms);
    c();
  });
  start = Clock::now();
  Result<std::unique_ptr<platform::TcpConn>> cancelled =
      platform::DialTcp(ctx, full.Address(), 10s);
  took = Clock::now() - start;
  canceller.join();
  // Cancellation ends the connect well before its 10s limit and is reported as kCanceled, not
  // kTimeout.
  EXPECT_TRUE(cancelled.err.Is(ErrorKind::kCanceled)) << cancelled.err.Message();
  EXPECT_LT(took, 1s);

  // Through the checker: the per-port limit gives "ERROR" and "timeout".
  Result<platform::HostPort> hp = platform::SplitHostPort(full.Address());
  // No dial function is given, so the checker uses the real TCP connect.
  portchecker::PortChecker checker(300ms, hp.value.host);
  // The connect's kTimeout becomes ERROR with "timeout", the same as the scripted dial's deadline.
  EXPECT_EQ(checker.checkSinglePort(Background(), std::stoi(hp.value.port)),
            (PortCheckResult{std::stoi(hp.value.port), "127.0.0.1", "ERROR", "timeout"}));
}

TEST(PortChecker, RealConnectsOnLoopback) {
  Listener open;
  int closed = FreePort();
  // The list is the open port, the closed port and the open port again. Order is kept, and the
  // repeat is dialled and reported a second time.
  std::vector<PortCheckResult> got = portchecker::CheckTargetEdgenodePortsWithTimeout(
      "127.0.0.1", {open.Port(), closed, open.Port()}, 2s);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (PortCheckResult{open.Port(), "127.0.0.1", "OPEN", ""}));
  EXPECT_EQ(got[1].Status, "CLOSED");
  EXPECT_THAT(got[1].Error, ::testing::EndsWith("connect: Connection refused"));
  EXPECT_EQ(got[2].Status, "OPEN");
}

#endif  // !_WIN32

}  // namespace
}  // namespace cv
