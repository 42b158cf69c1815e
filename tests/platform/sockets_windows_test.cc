/*
 * Checks the Windows socket layer through its public calls: TCP dialing to a local listener and to
 * a closed port, UDP send and receive with truncation, timeout and cancellation, and host lookups
 * for literals, localhost and a bracketed IPv6 address. Listener owns a raw Winsock socket bound
 * to loopback on a port the system picks. This gives the dial test a real endpoint, and closing it
 * later makes the same address refuse connections.
 */
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <thread>

#include "platform/lookup.h"
#include "platform/tcp.h"
#include "platform/udp.h"

namespace cv::platform {
namespace {

using namespace std::chrono_literals;

// A listening TCP socket on 127.0.0.1 and an ephemeral port.
class Listener {
 public:
  Listener() {
    WSADATA data;
    // Winsock must be started in this process before socket() works; repeated startups are
    // counted, so each Listener may call it.
    WSAStartup(MAKEWORD(2, 2), &data);
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address leaves port 0, so bind picks a free port; getsockname reads it back and
    // ntohs converts it from network order.
    bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s_, 8);
    int len = sizeof a;
    getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { Close(); }
  // Resetting to INVALID_SOCKET turns a second Close, including the one from the destructor, into
  // a no-op.
  void Close() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  SOCKET s_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

TEST(WindowsSocketsTest, TcpConnectAndRefusal) {
  Listener l;
  auto ok = DialTcp(Background(), l.Address(), 5s);
  ASSERT_FALSE(ok.err) << ok.err.Message();
  EXPECT_EQ(ok.value->RemoteAddress(), l.Address());

  std::string addr = l.Address();
  // Closing the listener frees the port, so the second dial to the same address is refused.
  l.Close();
  auto refused = DialTcp(Background(), addr, 5s);
  ASSERT_TRUE(refused.err);
  EXPECT_TRUE(refused.err.Is(ErrorKind::kNetwork)) << refused.err.Message();
  // Only the prefix is fixed; after it must come a real system message, not an empty one or
  // Unknown error.
  std::string prefix = "dial tcp " + addr + ": connect: ";
  EXPECT_EQ(refused.err.Message().substr(0, prefix.size()), prefix) << refused.err.Message();
  EXPECT_GT(refused.err.Message().size(), prefix.size());
  EXPECT_EQ(refused.err.Message().find("Unknown error"), std::string::npos);

  // An address without a port fails before any connection attempt, with the parse error.
  EXPECT_EQ(DialTcp(Background(), "127.0.0.1", 1s).err.Message(),
            "dial tcp: address 127.0.0.1: missing port in address");
}

TEST(WindowsSocketsTest, UdpRoundTripTimeoutAndWakeUp) {
  // Port 0 binds an ephemeral port; LocalAddress reports the chosen one, and the client sends to
  // it.
  auto server = BindUdpSocket("127.0.0.1", 0);
  ASSERT_FALSE(server.err) << server.err.Message();
  auto where = server.value->LocalAddress();
  ASSERT_FALSE(where.err);
  auto client = OpenUdpSocket(where.value);
  ASSERT_FALSE(client.err);
  const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_FALSE(client.value->SendTo(hello, where.value));
  // A 3-byte buffer for a 5-byte datagram: size reports the 3 bytes kept, and truncated marks the
  // loss.
  uint8_t small[3];
  auto got = server.value->RecvFrom(small, Clock::now() + 5s, Background());
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_EQ(got.value.size, 3u);
  EXPECT_TRUE(got.value.truncated);
  EXPECT_EQ(got.value.from.String().substr(0, 10), "127.0.0.1:");

  uint8_t buf[64];
  auto start = Clock::now();
  // Nothing more was sent, so the receive waits out its own 300 ms deadline and reports a timeout.
  auto late = server.value->RecvFrom(buf, Clock::now() + 300ms, Background());
  EXPECT_TRUE(late.err.Is(ErrorKind::kTimeout));
  EXPECT_EQ(late.err.Message(), "request timeout");
  EXPECT_GE(Clock::now() - start, 300ms);

  auto [ctx, cancel] = WithCancel(Background());
  // A second thread cancels after 200 ms while the receive waits on a 60 s deadline; returning
  // well within 30 s shows the cancel woke it.
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  start = Clock::now();
  auto woken = server.value->RecvFrom(buf, Clock::now() + 60s, ctx);
  stopper.join();
  EXPECT_EQ(woken.err.Message(), "context canceled");
  EXPECT_LT(Clock::now() - start, 30s);
}

TEST(WindowsSocketsTest, HostLookups) {
  auto literal = SystemHostLookup().LookupHost(Background(), "::1");
  ASSERT_FALSE(literal.err);
  EXPECT_EQ(literal.value, std::vector<std::string>{"::1"});
  auto local = SystemHostLookup().LookupHost(Background(), "localhost");
  ASSERT_FALSE(local.err) << local.err.Message();
  EXPECT_FALSE(local.value.empty());
  // Brackets around an IPv6 literal are accepted and put back in the formatted address, together
  // with the given port.
  auto v6 = ResolveUdp("[::1]", 161);
  ASSERT_FALSE(v6.err);
  EXPECT_EQ(v6.value.front().String(), "[::1]:161");
}

}  // namespace
}  // namespace cv::platform
