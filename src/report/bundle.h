// The log bundle: a zip of the request, the results, the flattened results table and the full
// texts of the run's errors and log lines, and the saved selection for the next run, both under
// the working directory's "logs" folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "checkrun/records.h"
#include "platform/clock.h"
#include "report/report.h"
#include "report/verdict.h"
#include "term/env.h"
#include "term/term.h"

namespace cv::report {

// The heading of the bundle's "summary.txt": tool version, local time with its UTC offset, host
// name, the selection, the proxy of the cloud checks and the groups that did not deliver.
std::string buildSummaryHeading(const checkrun::CheckRequest& request, const RunFacts& facts,
                                const platform::LocalTime& when);
// The verdict block of "summary.txt" (after the heading): the verdict line, every finding that is
// not OK with its reason code, and the advice.
std::string buildSummaryVerdict(const Verdict& verdict);
// The flattened table of "summary.txt" (after the heading), before cleaning.
std::string buildSummaryText(const std::vector<term::Row>& rows);
// Removes terminal control sequences, then every character outside ASCII.
std::string sanitizeToASCII(std::string_view text);
// One error of a run in full, and where it came from ("ports, port 9264 (10.0.0.5)").
struct ErrorInFull {
  std::string where;
  std::string text;
};
// Every error of the records, group by group, the groups that did not deliver last: the list of
// details.txt and of the page.
std::vector<ErrorInFull> ErrorsInFull(const checkrun::CheckResult& result);
// The bundle's "details.txt": the full text of every error in the records, then the log lines.
std::string buildDetailsText(const checkrun::CheckResult& result, const RunFacts& facts);

// The outcome of writeLogBundle. `bundle` is the error that kept the bundle from being complete
// (nothing else was written then); otherwise the bundle is saved and `saved` is the error of the
// saved selection, or none with its path in `saved_path`.
struct BundleOutcome {
  Error bundle;
  bool started = false;  // the zip file was created (a failure before leaves nothing behind)
  Error saved;
  std::string saved_path;
  // The report page written beside a saved bundle (report_<14 digits>.html): its error, or none
  // with its path in `page_path`.
  Error page;
  std::string page_path;
};

// The bundle's "results.json": the five records and the groups not checked, then the verdict's
// members ("verdict", "counts", "groups", "reasons", "advice").
struct ResultsDocument {
  const checkrun::CheckResult& result;
  const Verdict& verdict;

  static constexpr std::string_view kTypeName = "types.CheckResult";
  template <typename V>
  void Describe(V& v) const {
    result.Describe(v);
    verdict.Describe(v);
  }
};

// Writes the zip bundle (request.json, results.json, summary.txt, details.txt, report.html;
// entries dated `when`), finishes and closes it, and then writes the report page and the saved
// selection beside it. The verdict in results.json, summary.txt and the page is computed from the
// records.
BundleOutcome writeLogBundle(Env& env, const checkrun::BasicCheckResult* basic,
                             const checkrun::ProtocolCheckResult* protocols,
                             const checkrun::NetworkCheckResult* network,
                             const checkrun::PrinterCheckResult* printer,
                             const checkrun::PortCheckingResult* ports,
                             const std::string& bundle_path, const checkrun::CheckRequest& request,
                             const std::vector<term::Row>& rows, const RunFacts& facts,
                             const platform::LocalTime& when);

}  // namespace cv::report
