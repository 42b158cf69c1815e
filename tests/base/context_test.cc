/*
 * Exercises Context: the never-ending Background, WithCancel, WithTimeout and WithDeadline,
 * WithValue lookups, and OnDone registrations. Ending a parent ends its children, and the first
 * cause of ending is the one Err keeps. Deadlines are served by one shared timer thread, which two
 * tests stress with thousands of entries and with a cancel racing its wait. Registrations can be
 * stopped, and Stop waits for a callback already running. Several tests repeat their rounds to
 * expose races between cancel and wait.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cv {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  Context bg = Background();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.CanEnd());
  EXPECT_FALSE(bg.Deadline());
  // WaitFor returns true only when the context ends within the time; on Background it always times
  // out.
  EXPECT_FALSE(bg.WaitFor(1ms));
  bool ran = false;
  Registration r = bg.OnDone([&] { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(ContextTest, CancelEndsContextAndChildrenWithCanceled) {
  auto [parent, cancel] = WithCancel(Background());
  // The child's own 1h timeout is irrelevant: it ends with the parent's cancel, so its error is
  // kCanceled, not a timeout.
  auto [child, child_cancel] = WithTimeout(parent, 1h);
  Context valued = WithValue(child, ContextKey::Of<int>("k"), 1);
  cancel();
  cancel();  // idempotent
  EXPECT_TRUE(parent.Done());
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(valued.Done());
  EXPECT_EQ(child.Err().Message(), "context canceled");
  EXPECT_TRUE(valued.Err().Is(ErrorKind::kCanceled));
  EXPECT_FALSE(child.Err().IsTimeout());
}

TEST(ContextTest, CancellingChildLeavesParentRunning) {
  auto [parent, cancel] = WithCancel(Background());
  auto [child, child_cancel] = WithCancel(parent);
  child_cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  cancel();
}

TEST(ContextTest, DeadlineEndsWithDeadlineExceeded) {
  auto start = Clock::now();
  auto [ctx, cancel] = WithTimeout(Background(), 50ms);
  ASSERT_TRUE(ctx.Deadline());
  EXPECT_TRUE(ctx.WaitFor(5s));
  // Checks the wait lasted about as long as the 50ms timeout rather than returning early.
  EXPECT_GE(Clock::now() - start, 45ms);
  EXPECT_EQ(ctx.Err().Message(), "context deadline exceeded");
  EXPECT_TRUE(ctx.Err().IsTimeout());
  cancel();
  EXPECT_EQ(ctx.Err().Message(), "context deadline exceeded") << "first cause stays";
}

TEST(ContextTest, PastDeadlineEndsAtOnce) {
  // A deadline already in the past ends the context at creation, with no wait.
  auto [ctx, cancel] = WithDeadline(Background(), Clock::now() - 1s);
  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(ctx.Err().Is(ErrorKind::kDeadlineExceeded));
}

TEST(ContextTest, ChildKeepsEarlierParentDeadline) {
  auto [parent, pc] = WithTimeout(Background(), 40ms);
  auto [child, cc] = WithTimeout(parent, 1h);
  // A child's deadline is the earlier of its own and its parent's: 40ms beats 1h, so both report
  // the same time.
  EXPECT_EQ(child.Deadline(), parent.Deadline());
  EXPECT_TRUE(child.WaitFor(5s));
  EXPECT_EQ(child.Err().Message(), "context deadline exceeded");
}

TEST(ContextTest, ManyDeadlinesShareOneTimerThread) {
  // Thousands of pending deadlines must not cost a thread each; all fire in order of time.
  std::vector<std::pair<Context, CancelFunc>> ctxs;
  // Deadlines are spaced 10us apart, so the last one is at 20ms + 1999 × 10us = 39.99ms; when it
  // has fired, all the earlier ones must have too.
  for (int i = 0; i < 2000; ++i) ctxs.push_back(WithTimeout(Background(), 20ms + i * 10us));
  EXPECT_TRUE(ctxs.back().first.WaitFor(5s));
  for (auto& [c, cancel] : ctxs) EXPECT_TRUE(c.Done());
}

TEST(ContextTest, CancelWhileTimerThreadWaitsOnThatDeadline) {
  // The timer thread sleeps until the earliest deadline; cancelling that context removes the
  // entry under it. The thread must not read the removed entry when it wakes.
  for (int i = 0; i < 20; ++i) {
    auto [far, cancel_far] = WithTimeout(Background(), 1h);
    // The sleep lets the timer thread start waiting on the 1h entry before it is removed; the near
    // deadline must still fire afterwards.
    std::this_thread::sleep_for(2ms);
    cancel_far();
    auto [near, cancel_near] = WithTimeout(Background(), 1ms);
    EXPECT_TRUE(near.WaitFor(5s));
  }
}

TEST(ContextTest, ValuesMatchKeyTypeAndText) {
  struct KeyA {};
  struct KeyB {};
  Context ctx = WithValue(Background(), ContextKey::Of<KeyA>("cmdConfig"), std::string("v"));
  auto [child, cancel] = WithCancel(ctx);
  // Value searches up through the child; a key matches only when both its type and its text match.
  const std::any* v = child.Value(ContextKey::Of<KeyA>("cmdConfig"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::any_cast<std::string>(*v), "v");
  EXPECT_EQ(child.Value(ContextKey::Of<KeyB>("cmdConfig")), nullptr);
  EXPECT_EQ(child.Value(ContextKey::Of<KeyA>("other")), nullptr);
  // The nearest WithValue shadows the same key further up.
  Context shadow = WithValue(child, ContextKey::Of<KeyA>("cmdConfig"), std::string("w"));
  EXPECT_EQ(std::any_cast<std::string>(*shadow.Value(ContextKey::Of<KeyA>("cmdConfig"))), "w");
}

TEST(ContextTest, OnDoneWakesBlockedWorkAtOnce) {
  auto [ctx, cancel] = WithCancel(Background());
  std::atomic<bool> woke{false};
  Registration reg = ctx.OnDone([&] { woke = true; });
  std::thread t([c = cancel] {
    std::this_thread::sleep_for(10ms);
    c();
  });
  EXPECT_TRUE(ctx.WaitFor(5s));
  t.join();
  EXPECT_TRUE(woke);
  // Registering on an ended context runs the callback immediately.
  bool late = false;
  Registration r2 = ctx.OnDone([&] { late = true; });
  EXPECT_TRUE(late);
}

TEST(ContextTest, StoppedRegistrationNeverRuns) {
  auto [ctx, cancel] = WithCancel(Background());
  bool ran = false;
  {
    Registration reg = ctx.OnDone([&] { ran = true; });
    // Stop returns true when it kept the callback from running.
    EXPECT_TRUE(reg.Stop());
  }
  {
    Registration reg = ctx.OnDone([&] { ran = true; });
  }  // destroyed: stopped too
  cancel();
  EXPECT_FALSE(ran);
}

TEST(ContextTest, StopWaitsForRunningCallback) {
  auto [ctx, cancel] = WithCancel(Background());
  std::atomic<bool> started{false}, finished{false};
  Registration reg = ctx.OnDone([&] {
    started = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  std::thread t([c = cancel] { c(); });
  while (!started) std::this_thread::yield();
  // Stop returns false because the callback has already started, and it blocks until that callback
  // returns.
  EXPECT_FALSE(reg.Stop());
  EXPECT_TRUE(finished) << "Stop returned while the callback was still running";
  t.join();
}

TEST(ContextTest, DroppedChildUnsubscribesFromParent) {
  auto [parent, cancel] = WithCancel(Background());
  for (int i = 0; i < 1000; ++i) {
    // Each child and its cancel function are destroyed without cancelling; afterwards the parent's
    // cancel must still run r's callback exactly once.
    auto [child, cc] = WithCancel(parent);  // neither cancelled nor kept
  }
  std::atomic<int> calls{0};
  Registration r = parent.OnDone([&] { ++calls; });
  cancel();
  EXPECT_EQ(calls, 1);
}

TEST(ContextTest, ConcurrentCancelAndWait) {
  for (int round = 0; round < 50; ++round) {
    auto [ctx, cancel] = WithCancel(Background());
    std::vector<std::thread> ts;
    std::atomic<int> woke{0};
    for (int i = 0; i < 4; ++i) {
      // Four waiters race two cancellers; every waiter must wake, and the second cancel must do no
      // harm.
      ts.emplace_back([&, c = ctx] {
        c.Wait();
        ++woke;
      });
    }
    for (int i = 0; i < 2; ++i) ts.emplace_back([c = cancel] { c(); });
    for (auto& t : ts) t.join();
    EXPECT_EQ(woke, 4);
  }
}

}  // namespace
}  // namespace cv
