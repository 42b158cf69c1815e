/*
 * Tests gateway discovery from three sources: the text printed by the Windows route print command,
 * the Linux /proc/net/route table and the /proc/net/arp table. Printout parsing is checked against
 * fixture files read from the source tree and against hand-built texts, and Outcome folds each
 * Result into one string that can be compared. GatewayFromRouteCommand is run against a
 * FakeProcessRunner that records its calls and answers through a lambda. This lets the tests
 * inspect the program, its arguments and the deadline it set, and simulate failed and hanging
 * runs.
 */
#include "platform/route.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/fake_process.h"

namespace cv::platform {
namespace {

using namespace std::chrono_literals;

// CV_SOURCE_DIR points at the source tree, with the current directory as the fallback; a missing
// fixture fails the test, but its empty text still lets the case run on.
std::string Fixture(const std::string& name) {
  const char* root = std::getenv("CV_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/tests/fixtures/route/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Seventy-five equals signs, the separator line used to build printouts.
const std::string kSep(75, '=');

// "OK value" or "ERR message", so a table row states either outcome in one text.
std::string Outcome(const Result<std::string>& r) {
  return r.err ? "ERR " + r.err.Message() : "OK " + r.value;
}

TEST(RoutePrintTest, WindowsPrintouts) {
  struct Case {
    const char* fixture;
    const char* want;
  };
  for (const Case& c : {
           Case{"wifi_single_default.txt", "OK 192.168.1.1"},
           Case{"two_defaults.txt", "OK 10.20.0.1"},  // the first row wins, not the lower metric
           // The first default row decides, even though a later one has an address.
           Case{"vpn_onlink_first.txt", "OK On-link"},
           // Persistent routes have only four columns and are never taken.
           Case{"no_default_route.txt", "ERR failed to get gateway IP"},
       }) {
    EXPECT_EQ(Outcome(ParseRoutePrintGateway(Fixture(c.fixture))), c.want) << c.fixture;
  }
}

TEST(RoutePrintTest, SeparatorsAndRows) {
  const std::string s = kSep + "\n";
  const std::string row = "          0.0.0.0          0.0.0.0      10.0.0.1      10.0.0.9     25\n";
  struct Case {
    std::string name;
    std::string printout;
    const char* want;
  };
  for (const Case& c : {
           Case{"empty", "", "ERR failed to get gateway IP"},
           Case{"row after two separators only", s + s + row, "ERR failed to get gateway IP"},
           Case{"row before the third separator is ignored",
                s + row + s + "0.0.0.0 0.0.0.0 10.9.9.9 x 1\n" + s + row, "OK 10.0.0.1"},
           Case{"13 equals signs do not separate", s + s + std::string(13, '=') + "\n" + row,
                "ERR failed to get gateway IP"},
           Case{"exactly 14 equals signs separate", s + s + std::string(14, '=') + "\n" + row,
                "OK 10.0.0.1"},
           Case{"separators after the third still allow rows", s + s + s + s + row, "OK 10.0.0.1"},
           Case{"fewer than five fields skipped", s + s + s + "0.0.0.0 0.0.0.0 10.1.1.1 25\n" + row,
                "OK 10.0.0.1"},
           Case{"tabs and CR are white space", s + s + s + "0.0.0.0\t0.0.0.0\t10.2.2.2\tx\t1\r\n",
                "OK 10.2.2.2"},
           Case{"no final line break", s + s + s + "0.0.0.0 0.0.0.0 10.3.3.3 x 1", "OK 10.3.3.3"},
           Case{"other destinations skipped", s + s + s + "10.0.0.0 255.0.0.0 10.4.4.4 x 1\n" + row,
                "OK 10.0.0.1"},
           Case{"only equals signs", std::string(200, '='), "ERR failed to get gateway IP"},
       }) {
    EXPECT_EQ(Outcome(ParseRoutePrintGateway(c.printout)), c.want) << c.name;
  }
}

TEST(RouteCommandTest, RunsRoutePrintWithItsOwnTimeLimit) {
  fakes::FakeProcessRunner runner;
  std::optional<Clock::time_point> deadline;
  runner.answer = [&](const Context& ctx, const ProcessOptions&) -> Result<ProcessOutput> {
    // Records the deadline the caller put on the context, so the command's own time limit can be
    // checked.
    deadline = ctx.Deadline();
    return {{Fixture("wifi_single_default.txt"), "", 0}, Error()};
  };
  Clock::time_point before = Clock::now();
  EXPECT_EQ(Outcome(GatewayFromRouteCommand(runner)), "OK 192.168.1.1");
  ASSERT_EQ(runner.Calls().size(), 1u);
  const ProcessOptions opts = runner.Calls()[0];
  EXPECT_EQ(opts.program, "route");
  EXPECT_EQ(opts.args, (std::vector<std::string>{"print", "0.0.0.0"}));
  // stderr is merged, so an error message ends up in the one output the parser reads.
  EXPECT_TRUE(opts.merge_stderr);
  ASSERT_TRUE(deadline.has_value());
  // The deadline must lie between the start plus the limit and now plus the limit, which shows it
  // was taken from the clock at call time.
  EXPECT_GE(*deadline, before + kRouteCommandTimeout);
  EXPECT_LE(*deadline, Clock::now() + kRouteCommandTimeout);
}

TEST(RouteCommandTest, RunFailuresAreWrapped) {
  fakes::FakeProcessRunner runner;
  // The fixture output would yield a gateway, so getting the prefixed run error instead shows that
  // output from a failed run is never parsed.
  for (const char* msg : {"exit status 1", "exec: \"route\": executable file not found in PATH"}) {
    runner.answer = [&](const Context&, const ProcessOptions&) -> Result<ProcessOutput> {
      // Output of a failed run is not parsed, even when it holds a default row.
      return {{Fixture("wifi_single_default.txt"), "", 1}, Error::New(msg)};
    };
    EXPECT_EQ(Outcome(GatewayFromRouteCommand(runner)),
              std::string("ERR failed to call route command: ") + msg);
  }
}

TEST(RouteCommandTest, HangingRunEndsAtTheTimeLimit) {
  fakes::FakeProcessRunner runner;
  // A false return is read as the 10 s wait running out, which answers success; the context ending
  // first answers as a killed program.
  runner.answer = [](const Context& ctx, const ProcessOptions&) -> Result<ProcessOutput> {
    // Like the real runner: wait for the program, kill it when the context ends.
    if (!ctx.WaitFor(10s)) return {{"", "", 0}, Error()};
    return {{"", "", -1}, Error::New("signal: killed")};
  };
  Clock::time_point start = Clock::now();
  Result<std::string> r = GatewayFromRouteCommand(runner);
  auto took = Clock::now() - start;
  EXPECT_EQ(r.err.Message(), "failed to call route command: signal: killed");
  // Fifty ms of slack below the limit allows for clock granularity; two seconds above it allows
  // for a slow wakeup.
  EXPECT_GE(took, kRouteCommandTimeout - 50ms);
  EXPECT_LT(took, kRouteCommandTimeout + 2s);
}

TEST(ProcNetRouteTest, FirstDefaultRouteWithGateway) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "little-endian text";
  const std::string header =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  struct Case {
    std::string name;
    std::string rows;
    const char* want;
  };
  for (const Case& c : {
           // A row counts when its destination is zero and its flags include the 2 bit: 0003
           // qualifies, 0001 does not. The first such row wins even over a lower metric (600
           // before 100), and rows with bad hex, too few fields or an over-long gateway are
           // skipped.
           Case{"default via gateway",
                "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
                "OK 192.168.0.1"},
           Case{"first of two defaults",
                "wlan0\t00000000\t01010A0A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
                "OK 10.10.1.1"},
           Case{"default without the gateway flag",
                "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
                "ERR failed to get gateway IP"},
           Case{"malformed rows skipped",
                "eth0\t0000000G\t0100A8C0\t0003\n"
                "eth0\t00000000\n"
                "eth0\t00000000\t0100A8C0FF\t0003\n"
                "eth0\t00000000\t0200A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
                "OK 192.168.0.2"},
           Case{"header only", "", "ERR failed to get gateway IP"},
       }) {
    // The header is put in front of each case, because the parser treats the first line as the
    // header.
    EXPECT_EQ(Outcome(ParseProcNetRouteGateway(header + c.rows)), c.want) << c.name;
  }
  // Without its header line, the first row is taken for the header.
  EXPECT_TRUE(ParseProcNetRouteGateway("eth0\t00000000\t0100A8C0\t0003\n").err);
}

TEST(ProcNetArpTest, CompleteEntriesOnly) {
  // Only entries whose flags include 0x2 are kept (0x2 and 0x6 here, not 0x0). For a repeated
  // address the first entry wins, and rows with unparseable flags or too few fields are dropped.
  const std::string table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.168.0.1      0x1         0x2         52:54:00:12:34:56     *        eth0\n"
      "192.168.0.7      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
      "10.0.0.1         0x1         0x6         0a:00:27:00:00:01     *        veth0\n"
      "192.168.0.1      0x1         0x2         ff:ff:ff:ff:ff:01     *        eth1\n"
      "10.0.0.9 0x1 zz 0a:00:27:00:00:09 * eth0\n"
      "10.0.0.10 0x1\n";
  ArpTable want = {{"192.168.0.1", "52:54:00:12:34:56"}, {"10.0.0.1", "0a:00:27:00:00:01"}};
  EXPECT_EQ(ParseProcNetArp(table), want);
  EXPECT_TRUE(ParseProcNetArp("").empty());
}

}  // namespace
}  // namespace cv::platform
