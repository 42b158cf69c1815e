/*
 * Runs the default process runner on POSIX through a Spawn helper that fills ProcessOptions and
 * runs them under a context. The tests check stdout and stderr captured apart or merged, that
 * arguments reach the program literally, and the error texts for a non-zero exit, an unknown
 * program and death by signal. They also check that a deadline kills the program and its children,
 * that an ended context stops the run before it starts, and that captured output is capped.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

namespace cv::platform {
namespace {

using namespace std::chrono_literals;

// Defaults keep stderr apart and use a context that never ends; bare names such as sh and printf
// are searched on PATH, as the not-found message shows.
Result<ProcessOutput> Spawn(std::string program, std::vector<std::string> args, bool merge = false,
                            const Context& ctx = Background()) {
  ProcessOptions o;
  o.program = std::move(program);
  o.args = std::move(args);
  o.merge_stderr = merge;
  return DefaultProcessRunner().Run(ctx, o);
}

TEST(ProcessTest, CapturesSeparateOrMergedOutput) {
  auto sep = Spawn("sh", {"-c", "echo out; echo err >&2"});
  ASSERT_FALSE(sep.err) << sep.err.Message();
  EXPECT_EQ(sep.value.out, "out\n");
  EXPECT_EQ(sep.value.err, "err\n");
  EXPECT_EQ(sep.value.exit_code, 0);
  // With merge set, stderr lines land in out in the order written and err stays empty.
  auto merged = Spawn("sh", {"-c", "echo out; echo err >&2"}, true);
  EXPECT_EQ(merged.value.out, "out\nerr\n");
  EXPECT_EQ(merged.value.err, "");
}

TEST(ProcessTest, ArgumentsAreNotInterpretedByAShell) {
  // printf repeats its format for each argument, so each one comes back followed by a bar; the
  // space, dollar sign and semicolon arrive unchanged, so no shell split or expanded them.
  auto r = Spawn("printf", {"%s|", "a b", "$HOME", "; rm -rf /"});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value.out, "a b|$HOME|; rm -rf /|");
}

TEST(ProcessTest, Failures) {
  // A non-zero exit is an error, yet the captured output and exit code are still filled in.
  auto exit3 = Spawn("sh", {"-c", "echo partial; exit 3"});
  EXPECT_EQ(exit3.err.Message(), "exit status 3");
  EXPECT_EQ(exit3.value.out, "partial\n");
  EXPECT_EQ(exit3.value.exit_code, 3);
  EXPECT_EQ(Spawn("no-such-program-here", {}).err.Message(),
            "exec: \"no-such-program-here\": executable file not found in PATH");
  // $$ is the shell's own pid, so the shell kills itself and the runner names the signal.
  EXPECT_EQ(Spawn("sh", {"-c", "kill -9 $$"}).err.Message(), "signal: killed");
  // Only a non-empty message is required here, not the system's exact wording.
  EXPECT_FALSE(Spawn("/no/such/path", {}).err.Message().empty());
}

TEST(ProcessTest, ContextEndKillsProgramAndItsChildren) {
  auto [ctx, cancel] = WithTimeout(Background(), 200ms);
  auto start = Clock::now();
  // The background sleep keeps the output pipe open unless the whole group is killed.
  auto r = Spawn("sh", {"-c", "echo started; sleep 30 & sleep 30"}, false, ctx);
  // Five seconds is far above the 200 ms deadline and far below the 30 s sleeps, so this passes
  // only if the run was killed at the deadline.
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(r.err.Message(), "context deadline exceeded");
  EXPECT_EQ(r.value.out, "started\n");
}

TEST(ProcessTest, EndedContextNeverStarts) {
  auto [ctx, cancel] = WithCancel(Background());
  // Cancelling before Run means the child must not start; the empty output shows echo never ran.
  cancel();
  auto r = Spawn("sh", {"-c", "echo ran"}, false, ctx);
  EXPECT_EQ(r.err.Message(), "context canceled");
  EXPECT_EQ(r.value.out, "");
}

TEST(ProcessTest, OutputIsBounded) {
  // The fourth value caps captured output: head writes 100000 bytes, only 1000 are kept, and the
  // run still succeeds.
  ProcessOptions o{"sh", {"-c", "head -c 100000 /dev/zero"}, false, 1000};
  auto r = DefaultProcessRunner().Run(Background(), o);
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value.out.size(), 1000u);
}

}  // namespace
}  // namespace cv::platform
