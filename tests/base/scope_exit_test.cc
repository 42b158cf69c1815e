/*
 * Checks that ScopeExit runs its callable exactly once when its scope ends, whether by an early
 * return, a normal return or a thrown exception.
 */
#include "base/scope_exit.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace cv {
namespace {

TEST(ScopeExitTest, RunsOnceWhenTheScopeEndsByReturnOrException) {
  int runs = 0;
  auto leaveEarly = [&](bool early) {
    const int before = runs;
    ScopeExit count([&] { ++runs; });
    if (early) return 1;
    // The callable must not have run while the guard is still in scope.
    EXPECT_EQ(runs, before);
    return 2;
  };
  EXPECT_EQ(leaveEarly(true), 1);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(leaveEarly(false), 2);
  EXPECT_EQ(runs, 2);

  try {
    ScopeExit count([&] { ++runs; });
    throw std::runtime_error("out");
  } catch (const std::runtime_error&) {
    // Unwinding has already destroyed the guard by the time the handler runs, so the count is 3.
    EXPECT_EQ(runs, 3);
  }
}

}  // namespace
}  // namespace cv
