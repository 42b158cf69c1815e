/*
 * Checks that AtProcessExit hooks run last-added first after earlier stderr output, that a
 * throwing hook leaves the others running, and that ExitProcess keeps its exit code.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "base/task.h"

namespace cv {
namespace {

TEST(ExitHooksDeathTest, RunLastAddedFirstAfterTheStreamsAreFlushed) {
  EXPECT_EXIT(
      {
        AtProcessExit([] { std::cerr << "first added\n"; });
        AtProcessExit([] { throw std::runtime_error("ignored"); });
        AtProcessExit([] { std::cerr << "second added\n"; });
        std::cerr << "before the exit\n";
        ExitProcess(4);
      },
      ::testing::ExitedWithCode(4), "before the exit\r?\nsecond added\r?\nfirst added");
}

}  // namespace
}  // namespace cv
