#include "report/verdict.h"

#include <fmt/format.h>

namespace cv::report {

// A first stand-in: every run reads READY until the findings are computed.
Verdict ComputeVerdict(const checkrun::BasicCheckResult&, const checkrun::ProtocolCheckResult&,
                       const checkrun::NetworkCheckResult&, const checkrun::PrinterCheckResult&,
                       const checkrun::PortCheckingResult&, const checkrun::CheckRequest&,
                       const std::vector<checkrun::GroupNotChecked>&) {
  Verdict v;
  v.Overall = kVerdictReady;
  return v;
}

Advice AdviceFor(std::string_view reason) { return Advice{std::string(reason), "", "", ""}; }

std::string VerdictLine(const Verdict& v) {
  return fmt::format("{}: {} OK, {} WARN, {} FAIL, {} not checked", v.Overall, v.Counts.OK,
                     v.Counts.Warn, v.Counts.Fail, v.Counts.NotChecked);
}

void PrintVerdict(term::Terminal& t, const Verdict& v) {
  t.Println(term::Colorize(VerdictColor(v.Overall), VerdictLine(v)));
  for (const Advice& a : v.Steps) t.Println(fmt::format("  - {} (see {})", a.Text, a.Link));
}

term::Color VerdictColor(std::string_view overall) {
  if (overall == kVerdictReady) return term::Color::kGreen;
  if (overall == kVerdictNotReady) return term::Color::kRed;
  return term::Color::kYellow;
}

}  // namespace cv::report
