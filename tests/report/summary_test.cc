#include "report/summary.h"

#include <gtest/gtest.h>

#include "fakes/fake_env.h"

namespace cv::report {
namespace {

using testing_env::ExpectGolden;
using testing_env::FakeEnv;

checkrun::CheckRequest FullRequest() {
  checkrun::CheckRequest r;
  r.ReadOSInfo = true;
  r.CheckWebGateways = true;
  r.CheckCloudRegion = "uk";
  r.CheckPorts = true;
  r.PortCheckHost = "10.0.0.5";
  r.PortCheckPorts = std::vector<int>{9263, 9265};
  r.PrinterIP = "192.0.2.10";
  r.Protocols = std::vector<std::string>{"RAW Port 9100", "IPP Port 631", "SNMP"};
  return r;
}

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
    FakeEnv f;
    term::Terminal t(f.console);
    PrintSummary(t, c.request);
    ExpectGolden(c.name, f.console.Output());
  }
}

}  // namespace
}  // namespace cv::report
