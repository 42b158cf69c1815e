#include "report/html.h"

namespace cv::report {

// A first stand-in until the page is written.
std::string RenderHtmlReport(const checkrun::CheckResult&, const checkrun::CheckRequest&,
                             const RunFacts&, const Verdict& verdict, const platform::LocalTime&) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Report</title></head><body>" +
         VerdictLine(verdict) + "</body></html>\n";
}

}  // namespace cv::report
