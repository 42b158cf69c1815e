// The table of reason codes that the verdict's findings carry, with their advice (reasons.cc).
#pragma once

#include <span>
#include <string_view>

namespace cv::report {

struct ReasonRow {
  std::string_view code;    // "cloud.unreachable"
  std::string_view advice;  // empty for the code of an OK finding; "{maker}", "{ports}" filled in
  std::string_view anchor;  // the section of the troubleshooting guide; empty with no advice
};

// The row of a code, or null for a code the table does not know.
const ReasonRow* FindReason(std::string_view code);
// Every row, in the table's order.
std::span<const ReasonRow> AllReasons();

}  // namespace cv::report
