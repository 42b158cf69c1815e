/*
 * Golden tests for PrintSummary: each request is printed to a fake console, and the output must
 * match the named golden file. The cases are an empty request, a full request, and saved flags
 * with an escape byte in the port host.
 */
#include "report/summary.h"

#include <gtest/gtest.h>

#include "fakes/fake_env.h"

namespace cv::report {
namespace {

using testing_env::ExpectGolden;
using testing_env::FakeEnv;
using testing_env::FullRequest;

TEST(SummaryTest, Golden) {
  struct Case {
    std::string name;
    checkrun::CheckRequest request;
  };
  std::vector<Case> cases;
  cases.push_back({"summary_empty.txt", {}});
  cases.push_back({"summary_full.txt", FullRequest()});
  checkrun::CheckRequest odd;
  odd.RunSSLChecks = true;
  odd.CheckIot = true;
  odd.CheckPorts = true;
  odd.PortCheckHost = "edge\x1b[2J";  // from an edited saved selection
  odd.PrinterIP = "p";
  cases.push_back({"summary_saved_flags.txt", odd});
  for (const auto& c : cases) {
    // A fresh FakeEnv for each case keeps one case's console output out of the next case's golden
    // comparison.
    FakeEnv f;
    term::Terminal t(f.console);
    PrintSummary(t, c.request);
    ExpectGolden(c.name, f.console.Output());
  }
}

}  // namespace
}  // namespace cv::report
