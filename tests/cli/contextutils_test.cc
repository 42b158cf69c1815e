/*
 * Checks SigCancelCtx, which returns a context and a stop function: the first listed signal
 * cancels the context, later listed signals are absorbed instead of ending the process, stop
 * cancels and drops the subscription, and a parent that has already ended yields a context that is
 * already done.
 */
#include "cli/contextutils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace cv::contextutils {
namespace {

using namespace std::chrono_literals;
using platform::Signal;

TEST(SigCancelCtxTest, FirstInterruptCancelsSecondIsAbsorbed) {
  auto [ctx, stop] = SigCancelCtx(Background(), {Signal::kInterrupt, Signal::kTerminate});
  ASSERT_FALSE(ctx.Done());
  std::raise(SIGINT);
  ASSERT_TRUE(ctx.WaitFor(5s)) << "SIGINT did not cancel the context";
  EXPECT_EQ(ctx.Err().Message(), "context canceled");
  std::raise(SIGINT);  // must not end the test process
  std::raise(SIGTERM);
  // The pause gives the two raised signals time to be handled while the subscription still holds,
  // before stop removes it.
  std::this_thread::sleep_for(50ms);
  stop();
  SUCCEED();
}

TEST(SigCancelCtxTest, StopCancelsAndUnsubscribes) {
  auto [ctx, stop] = SigCancelCtx(Background(), {Signal::kTerminate});
  stop();
  EXPECT_TRUE(ctx.Done());
  // With the subscription gone, SIGTERM has its default effect again.
  EXPECT_EXIT(std::raise(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
}

TEST(SigCancelCtxTest, EndedParentGivesEndedContext) {
  auto [parent, cancel] = WithCancel(Background());
  cancel();
  // The parent is cancelled before SigCancelCtx runs, so the new context must report Done without
  // any signal.
  auto [ctx, stop] = SigCancelCtx(parent, {Signal::kInterrupt});
  EXPECT_TRUE(ctx.Done());
  stop();
}

}  // namespace
}  // namespace cv::contextutils
