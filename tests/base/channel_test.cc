/*
 * Exercises Channel<int> in its two modes: capacity 0, where a send completes only when a receiver
 * takes the value, and a bounded buffer. It also covers closing, Recv and Send bound to a context,
 * and many concurrent producers. Several tests sleep a few milliseconds so the other thread is
 * already blocked before the main thread acts.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cv {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, RendezvousSendWaitsForReceiver) {
  Channel<int> ch(0);
  std::atomic<bool> sent{false};
  std::thread t([&] {
    EXPECT_TRUE(ch.Send(7));
    sent = true;
  });
  // The sleep gives the sender time to block; had Send returned without a receiver, `sent` would
  // already be true here.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(sent) << "a rendezvous send completed without a receiver";
  EXPECT_EQ(ch.Recv(), 7);
  t.join();
  EXPECT_TRUE(sent);
}

TEST(ChannelTest, RendezvousTrySendNeedsWaitingReceiver) {
  Channel<int> ch(0);
  EXPECT_FALSE(ch.TrySend(1));
  std::thread t([&] { EXPECT_EQ(ch.Recv(), 2); });
  while (!ch.TrySend(2)) std::this_thread::sleep_for(1ms);
  t.join();
}

TEST(ChannelTest, BufferedKeepsOrderAndLimit) {
  Channel<int> ch(2);
  EXPECT_TRUE(ch.Send(1));
  EXPECT_TRUE(ch.TrySend(2));
  EXPECT_FALSE(ch.TrySend(3)) << "full";
  EXPECT_EQ(ch.Size(), 2u);
  EXPECT_EQ(ch.TryRecv(), 1);
  EXPECT_EQ(ch.Recv(), 2);
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
}

TEST(ChannelTest, CloseDrainsThenEnds) {
  Channel<int> ch(2);
  ch.Send(1);
  ch.Close();
  // After Close, sends fail but the value already queued is still delivered; only then does Recv
  // give nullopt.
  EXPECT_FALSE(ch.Send(2));
  EXPECT_FALSE(ch.TrySend(2));
  EXPECT_EQ(ch.Recv(), 1);
  EXPECT_EQ(ch.Recv(), std::nullopt);
}

TEST(ChannelTest, CloseWakesBlockedReceiverAndSender) {
  Channel<int> a(0), b(0);
  std::thread r([&] { EXPECT_EQ(a.Recv(), std::nullopt); });
  std::thread s([&] { EXPECT_FALSE(b.Send(1)); });
  std::this_thread::sleep_for(20ms);
  a.Close();
  b.Close();
  r.join();
  s.join();
  // The blocked Send returned false on Close, and its value is not left for a later receiver.
  EXPECT_EQ(b.TryRecv(), std::nullopt) << "an undelivered rendezvous value is withdrawn";
}

TEST(ChannelTest, RecvReturnsContextErrorWhenContextEnds) {
  Channel<int> ch(0);
  auto [ctx, cancel] = WithTimeout(Background(), 30ms);
  auto got = ch.Recv(ctx);
  EXPECT_FALSE(got.value);
  EXPECT_EQ(got.err.Message(), "context deadline exceeded");
}

TEST(ChannelTest, RecvPrefersValueAndClosedHasNoError) {
  Channel<int> ch(1);
  auto [ctx, cancel] = WithCancel(Background());
  ch.Send(5);
  cancel();
  // A ready value wins over an ended context; on a closed, empty channel `err` stays empty, which
  // tells closing apart from cancellation.
  EXPECT_EQ(ch.Recv(ctx).value, 5);
  ch.Close();
  auto [ctx2, cancel2] = WithCancel(Background());
  auto got = ch.Recv(ctx2);
  EXPECT_FALSE(got.value);
  EXPECT_FALSE(got.err);
}

TEST(ChannelTest, SendWithContextGivesUpAndWithdraws) {
  Channel<int> ch(0);
  auto [ctx, cancel] = WithTimeout(Background(), 20ms);
  EXPECT_EQ(ch.Send(ctx, 1).Message(), "context deadline exceeded");
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
}

TEST(ChannelTest, ManyProducersOneConsumer) {
  Channel<int> ch(0);
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) {
    ts.emplace_back([&, i] {
      for (int k = 0; k < 100; ++k) ch.Send(i * 1000 + k);
    });
  }
  long sum = 0;
  // Order across producers is not fixed, so the sum is compared: each of the 800 values must
  // arrive exactly once, e.g. producer 3 sends 3000 to 3099.
  for (int n = 0; n < 800; ++n) sum += *ch.Recv();
  for (auto& t : ts) t.join();
  long want = 0;
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 100; ++k) want += i * 1000 + k;
  }
  EXPECT_EQ(sum, want);
}

}  // namespace
}  // namespace cv
