// The report as one self-contained HTML page: the verdict first, then each group's rows, the
// errors in full and a footer that says which run it was. Inline style only, no script, and a
// Content-Security-Policy that forbids both; every text from a device, a server or the user is
// escaped.
#pragma once

#include <string>

#include "checkrun/records.h"
#include "platform/clock.h"
#include "report/report.h"
#include "report/verdict.h"

namespace cv::report {

std::string RenderHtmlReport(const checkrun::CheckResult& result,
                             const checkrun::CheckRequest& request, const RunFacts& facts,
                             const Verdict& verdict, const platform::LocalTime& when);

}  // namespace cv::report
