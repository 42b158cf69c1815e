// The summary of the selection: the rows that the dialogue shows before the confirmation and
// that the log bundle's summary.txt starts with.
#pragma once

#include <vector>

#include "checkrun/records.h"
#include "term/term.h"

namespace cv::report {

void PrintSummary(term::Terminal& t, const checkrun::CheckRequest& request);
// The summary's rows, header first.
std::vector<term::Row> SummaryRows(const checkrun::CheckRequest& request);

}  // namespace cv::report
