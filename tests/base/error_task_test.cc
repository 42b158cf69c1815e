#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/task.h"

namespace cv {
namespace {

using namespace std::chrono_literals;

TEST(ErrorTest, WrapKeepsInnerReachable) {
  Error inner = Error::New("connection refused", ErrorKind::kNetwork);
  Error outer = Error::Wrap("error probing device", Error::Wrap("dial", inner));
  EXPECT_EQ(outer.Message(), "error probing device: dial: connection refused");
  EXPECT_TRUE(outer.Is(ErrorKind::kNetwork));
  EXPECT_FALSE(outer.Is(ErrorKind::kTLS));
  ASSERT_EQ(outer.Causes().size(), 1u);
  EXPECT_EQ(outer.Causes()[0].Causes()[0].Message(), "connection refused");
}

TEST(ErrorTest, JoinSkipsEmptyAndSeparatesByLineBreaks) {
  EXPECT_FALSE(Error::Join({Error(), Error()}));
  Error one = Error::New("a");
  EXPECT_EQ(Error::Join({Error(), one}).Message(), "a");
  Error j = Error::Join({one, Error(), Error::Wrap("b", ErrDeadlineExceeded())});
  EXPECT_EQ(j.Message(), "a\nb: context deadline exceeded");
  EXPECT_TRUE(j.IsTimeout());
  EXPECT_TRUE(j.Is(ErrorKind::kDeadlineExceeded));
}

TEST(ErrorTest, EmptyError) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_EQ(e.Message(), "");
  EXPECT_FALSE(e.Is(ErrorKind::kGeneric));
  EXPECT_EQ(Error::Wrap("just this", Error()).Message(), "just this");
}

TEST(TaskTest, RunWithContextReturnsOutcome) {
  auto r = RunWithContext<int>(Background(), [] { return Result<int>{42, Error()}; });
  EXPECT_EQ(r.value, 42);
  EXPECT_FALSE(r.err);
}

TEST(TaskTest, RunWithContextReportsAThrowAtOnce) {
  // With no deadline, a throw that reached nobody would leave the caller waiting for ever.
  auto r = RunWithContext<int>(
      Background(), []() -> Result<int> { throw std::runtime_error("no memory for the answer"); });
  EXPECT_EQ(r.err.Message(), "unexpected failure: no memory for the answer");
  EXPECT_EQ(r.value, 0);
}

TEST(TaskTest, AbandonedTaskOutlivesCaller) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    auto [ctx, cancel] = WithTimeout(Background(), 20ms);
    auto r = RunWithContext<std::string>(ctx, [finished] {
      std::this_thread::sleep_for(100ms);
      finished->store(true);
      return Result<std::string>{"late", Error()};
    });
    EXPECT_EQ(r.err.Message(), "context deadline exceeded");
    EXPECT_EQ(r.value, "");
  }
  // The caller's frame is gone; the task still runs to its end on its own state.
  for (int i = 0; i < 1000 && !*finished; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(*finished);
}

TEST(TaskTest, ExceptionInTaskDoesNotEndProcess) {
  std::atomic<bool> after{false};
  Go([] { throw std::runtime_error("boom"); });
  Go([&] { after = true; });
  for (int i = 0; i < 200 && !after; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(after);
}

TEST(TaskDeathTest, ExitProcessWhileTasksRun) {
  // Exiting while detached tasks still run and log must not crash in static destructors.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 4; ++i) {
          Go([] {
            for (;;) std::this_thread::sleep_for(1ms);
          });
        }
        std::this_thread::sleep_for(10ms);
        ExitProcess(3);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(TaskDeathTest, ExitProcessWhileTasksAllocate) {
  // Threads stopped in the middle of the allocator or of a lock's wake-up must not keep the exit
  // from finishing. Under Wine, exiting through ExitProcess made 7 of 20 runs of this test hang.
  for (int run = 0; run < 3; ++run) {
    EXPECT_EXIT(
        {
          for (int i = 0; i < 4; ++i) {
            Go([] {
              std::vector<std::string> held;
              for (unsigned n = 0;; ++n) {
                held.emplace_back(64 + n % 512, 'x');
                if (held.size() > 64) held.clear();
              }
            });
          }
          std::this_thread::sleep_for(20ms);
          ExitProcess(3);
        },
        ::testing::ExitedWithCode(3), "");
  }
}

}  // namespace
}  // namespace cv
