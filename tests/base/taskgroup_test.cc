#include "base/taskgroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "fakes/no_new_threads.h"

namespace cv {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroupTest, WaitReturnsWhenEveryTaskHasFinished) {
  TaskGroup g;
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i) {
    ASSERT_FALSE(g.Start([&, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
      ++done;
    }));
  }
  ASSERT_FALSE(
      g.Start([] { throw std::runtime_error("a task that throws still counts as finished"); }));
  g.Wait();
  EXPECT_EQ(done, 50);
  EXPECT_FALSE(g.Wait(Background()));  // nothing left: returns at once
}

TEST(TaskGroupTest, WaitWithContextGivesUpAndLeavesTheTaskRunning) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    TaskGroup g;
    ASSERT_FALSE(g.Start([release, finished] {
      while (!*release) std::this_thread::sleep_for(1ms);
      *finished = true;
    }));
    auto [ctx, cancel] = WithTimeout(Background(), 20ms);
    EXPECT_EQ(g.Wait(ctx).Message(), "context deadline exceeded");
    auto [gone, cancel_gone] = WithCancel(Background());
    cancel_gone();
    EXPECT_EQ(g.Wait(gone).Message(), "context canceled");
  }
  // The group is gone; the abandoned task runs to its end on its own state.
  *release = true;
  for (int i = 0; i < 2000 && !*finished; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(*finished);
}

TEST(TaskGroupTest, ThreadThatCannotStartIsReportedOrRunsHere) {
  fakes::NoNewThreads no_threads;
  if (!no_threads.Active()) GTEST_SKIP() << "cannot make thread starts fail here";
  TaskGroup g;
  bool ran = false;
  Error err = g.Start([&] { ran = true; });
  EXPECT_TRUE(err.Message().starts_with("cannot start a task: ")) << err.Message();
  EXPECT_FALSE(ran);

  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  g.StartOrRunHere([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, caller);
  g.Wait();  // neither start left anything to wait for

  OwnedThread t;
  err = t.Start(Background(), [](const Context&) {});
  EXPECT_TRUE(err.Message().starts_with("cannot start a thread: ")) << err.Message();
  EXPECT_FALSE(t.Running());
}

TEST(OwnedThreadTest, StopEndsTheContextAndJoins) {
  std::atomic<bool> returned{false};
  {
    OwnedThread t;
    ASSERT_FALSE(t.Start(Background(), [&](const Context& ctx) {
      ctx.Wait();
      returned = true;
    }));
    EXPECT_TRUE(t.Running());
    EXPECT_EQ(t.Start(Background(), [](const Context&) {}).Message(),
              "the thread is already running");
    t.Stop();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(t.Running());
    t.Stop();  // again: nothing
    returned = false;
    ASSERT_FALSE(t.Start(Background(), [&](const Context& ctx) {
      ctx.Wait();
      returned = true;
    }));
  }  // the destructor stops and joins
  EXPECT_TRUE(returned);
}

TEST(OwnedThreadTest, ParentEndEndsTheThreadsContext) {
  auto [parent, cancel] = WithCancel(Background());
  std::atomic<bool> ended{false};
  OwnedThread t;
  ASSERT_FALSE(t.Start(parent, [&](const Context& ctx) {
    ctx.Wait();
    ended = true;
  }));
  cancel();
  for (int i = 0; i < 2000 && !ended; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace cv
