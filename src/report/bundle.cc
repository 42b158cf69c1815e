/*
 * Builds the diagnostic log bundle and the files written beside it. writeLogBundle copies the five
 * records into one CheckResult and computes the verdict from them. It then renders everything
 * first: request and results JSON, the summary (heading, verdict and flattened table, cleaned to
 * ASCII), the details (ErrorsInFull formatted by AddError) and the HTML page. Only then does it
 * open the zip and write these as entries. The report page and the saved selection are written
 * next to the bundle only after the archive has been finished and closed without error, and their
 * failures are reported apart from the bundle's in BundleOutcome.
 */
#include "report/bundle.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/json.h"
#include "base/strfmt.h"
#include "base/text.h"
#include "cv/build_info.h"
#include "report/html.h"
#include "report/savedconfig.h"
#include "report/summary.h"
#include "report/zip.h"

namespace cv::report {

namespace {

// Takes the text before the last slash or backslash, so "logs/x.zip" gives "logs". A bare file
// name gives ".", which keeps the later JoinPath calls in the working directory.
std::string DirOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Gives the result its own copy of each record, and a null pointer stays null so an absent group
// stays absent in results.json.
template <typename T>
std::shared_ptr<T> Copy(const T* p) {
  return p ? std::make_shared<T>(*p) : nullptr;
}

// One error of details.txt: "where: text", further lines of the text indented by two spaces.
void AddError(std::string& out, std::string_view where, std::string_view text) {
  // Control characters are stripped first, and then each newline is followed by two spaces. So
  // "a\nb" at "ports" becomes "ports: a\n  b\n", and continuation lines stay visibly part of one
  // error.
  std::string clean = term::StripControls(text);
  out += where;
  out += ": ";
  for (char c : clean) {
    out += c;
    if (c == '\n') out += "  ";
  }
  out += '\n';
}

// The page beside a bundle "diag_<14 digits>.zip": "report_<the same digits>.html"; beside a bundle
// named otherwise, the digits of `when`.
std::string PageName(const std::string& bundle_path, const platform::LocalTime& when) {
  size_t slash = bundle_path.find_last_of("/\\");
  std::string_view name(bundle_path);
  if (slash != std::string::npos) name.remove_prefix(slash + 1);
  std::string digits = platform::FourteenDigits(when);
  // 23 is "diag_" (5) plus 14 digits plus ".zip" (4). For example, "diag_12345678901234.zip" gives
  // "report_12345678901234.html", while any other name, or one with a non-digit in those 14
  // places, falls back to the digits of `when`.
  if (name.size() == 23 && name.substr(0, 5) == "diag_" && name.substr(19) == ".zip" &&
      std::all_of(name.begin() + 5, name.begin() + 19,
                  [](char c) { return c >= '0' && c <= '9'; })) {
    digits = name.substr(5, 14);
  }
  return "report_" + digits + ".html";
}

std::string Underlined(std::string_view title) {
  return fmt::format("{}\n{}\n", title, std::string(title.size(), '-'));
}

}  // namespace

std::string buildSummaryHeading(const checkrun::CheckRequest& request, const RunFacts& facts,
                                const platform::LocalTime& when) {
  std::string out = fmt::format("Tool version: {}\n", build::kVersion);
  out += fmt::format("Local time: {:04}-{:02}-{:02} {:02}:{:02}:{:02} (UTC{})\n", when.year,
                     when.month, when.day, when.hour, when.minute, when.second,
                     platform::UTCOffsetText(when));
  out += fmt::format("Host name: {}\n", facts.host_name.empty() ? "unknown" : facts.host_name);
  out += "Selection:\n";
  std::vector<term::Row> selection = SummaryRows(request);
  // Rows whose first cell is empty are skipped; the second cell is appended only when it exists
  // and is not empty.
  for (size_t i = 1; i < selection.size(); ++i) {  // the first row is the header
    const term::Row& r = selection[i];
    if (r.empty() || r[0].empty()) continue;
    out += "  " + r[0];
    if (r.size() > 1 && !r[1].empty()) out += " " + r[1];
    out += '\n';
  }
  out += fmt::format("HTTPS proxy: {}\n", facts.https_proxy.empty() ? "none" : facts.https_proxy);
  std::vector<std::string> missed;
  // Each group that did not deliver becomes "Group (Reason)", all joined by ", ", or "none" when
  // the list is empty.
  for (const checkrun::GroupNotChecked& g : facts.not_checked) {
    missed.push_back(fmt::format("{} ({})", g.Group, g.Reason));
  }
  out += fmt::format("Not checked: {}\n\n", missed.empty() ? "none" : text::Join(missed, ", "));
  return out;
}

std::string buildSummaryVerdict(const Verdict& verdict) {
  std::string out = fmt::format("Verdict: {}\n", VerdictLine(verdict));
  std::string reasons;
  for (const Finding& f : verdict.Findings) {
    // OK findings are left out, and the "Reasons:" header is written only when at least one
    // finding remains.
    if (f.Status == checkrun::kStatusOK) continue;
    reasons += fmt::format("  {} {}", f.Status, f.Reason);
    if (!f.Subject.empty()) reasons += " (" + f.Subject + ")";
    reasons += '\n';
  }
  if (!reasons.empty()) out += "Reasons:\n" + reasons;
  if (!verdict.Steps.empty()) {
    out += "What to do:\n";
    for (const Advice& a : verdict.Steps) out += fmt::format("  - {} (see {})\n", a.Text, a.Link);
  }
  out += '\n';
  return out;
}

std::string buildSummaryText(const std::vector<term::Row>& rows) {
  std::string out = "Corvane Compatibility Tool Results\n";
  out += "-----------------------------------\n\n";
  out += "Summary Table (flattened):\n";
  auto line = [&out](const term::Row& r) {
    // Two-cell rows are aligned with the label padded to 60 columns; other rows are joined with "
    // | ", and empty rows produce nothing.
    if (r.size() == 2) {
      out += strfmt::PadRight(r[0], 60);
      out += ' ';
      out += r[1];
      out += '\n';
    } else if (!r.empty()) {
      out += fmt::format("{}\n", fmt::join(r, " | "));
    }
  };
  for (const auto& r : rows) line(r);
  return out;
}

std::string sanitizeToASCII(std::string_view text) {
  // Escape sequences are removed before the byte filter, so their printable tails do not survive
  // it. Every byte of 0x80 or above is dropped, so a multi-byte UTF-8 character disappears whole.
  std::string stripped = term::StripEscapes(text);
  std::string out;
  out.reserve(stripped.size());
  for (char c : stripped) {
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  }
  return out;
}

std::vector<ErrorInFull> ErrorsInFull(const checkrun::CheckResult& result) {
  std::vector<ErrorInFull> errors;
  // Empty texts are skipped, so only fields that carry an error appear. The order is fixed: basic,
  // network, ports, printer, protocols, then the groups not checked.
  auto add = [&errors](std::string where, std::string_view text) {
    if (!text.empty()) errors.push_back({std::move(where), std::string(text)});
  };
  if (const auto& b = result.Basic) add("basic, warning", b->Warning);
  if (const auto& n = result.Network) {
    if (n->Error) add("network", n->Error.Message());
    add("network, cloud regions", n->CloudCheckResult.Error);
    if (n->CloudCheckResult.Endpoints) {
      for (const auto& e : *n->CloudCheckResult.Endpoints) {
        add(fmt::format("network, {} ({})", e.Endpoint, e.Region), e.Error);
      }
    }
  }
  if (const auto& p = result.Ports) {
    add("ports", p->Error);
    if (p->EdgeNodePorts) {
      for (const auto& port : *p->EdgeNodePorts) {
        add(fmt::format("ports, port {} ({})", port.Port, port.Host), port.Error);
      }
    }
  }
  if (const auto& p = result.Printer) {
    add("printer", p->Error);
    if (p->PrinterErrorState) {
      for (const auto& e : *p->PrinterErrorState) add("printer, error state", e);
    }
  }
  if (const auto& p = result.Protocols) {
    if (p->Raw9100CheckResult) add("protocols, RAW 9100", p->Raw9100CheckResult->Error);
    if (p->IPPCheckResult) add("protocols, IPP", p->IPPCheckResult->Error);
    if (p->SNMPCheckResult) add("protocols, SNMP", p->SNMPCheckResult->Error);
  }
  for (const checkrun::GroupNotChecked& g : result.NotChecked) {
    add(g.Group, "not checked: " + g.Reason);
  }
  return errors;
}

std::string buildDetailsText(const checkrun::CheckResult& result, const RunFacts& facts) {
  std::string errors;
  for (const ErrorInFull& e : ErrorsInFull(result)) AddError(errors, e.where, e.text);

  std::string out = Underlined("Errors, in full");
  // Both sections always appear, with "(none)" when they have nothing, so the file layout does not
  // depend on the run.
  out += errors.empty() ? "(none)\n" : errors;
  out += '\n';
  out += Underlined("Log lines of the run");
  std::string logs = term::StripControls(facts.log_lines);
  if (logs.empty()) {
    out += "(none)\n";
  } else {
    out += logs;
    // Makes the section end with a newline even when the log lines do not.
    if (logs.back() != '\n') out += '\n';
  }
  return out;
}

BundleOutcome writeLogBundle(Env& env, const checkrun::BasicCheckResult* basic,
                             const checkrun::ProtocolCheckResult* protocols,
                             const checkrun::NetworkCheckResult* network,
                             const checkrun::PrinterCheckResult* printer,
                             const checkrun::PortCheckingResult* ports,
                             const std::string& bundle_path, const checkrun::CheckRequest& request,
                             const std::vector<term::Row>& rows, const RunFacts& facts,
                             const platform::LocalTime& when) {
  BundleOutcome out;
  // The directory comes first; if it cannot be created, nothing is written and `started` stays
  // false.
  if (Error e = env.files.CreateDirectories(DirOf(bundle_path))) {
    out.bundle = Error::Wrap("create logs dir", e);
    return out;
  }

  // ComputeVerdict takes values, so a group without a record is judged from a default-constructed
  // record of its type.
  checkrun::CheckResult result{Copy(basic),   Copy(protocols), Copy(network),
                               Copy(printer), Copy(ports),     facts.not_checked};
  // Encoding cannot fail for these records (no floating-point members); what was produced is
  // written in any case.
  const Verdict verdict = ComputeVerdict(
      result.Basic ? *result.Basic : checkrun::BasicCheckResult{},
      result.Protocols ? *result.Protocols : checkrun::ProtocolCheckResult{},
      result.Network ? *result.Network : checkrun::NetworkCheckResult{},
      result.Printer ? *result.Printer : checkrun::PrinterCheckResult{},
      result.Ports ? *result.Ports : checkrun::PortCheckingResult{}, request, facts.not_checked);
  json::Writer request_json(2), result_json(2);
  json::Encode(request_json, request);
  json::Encode(result_json, ResultsDocument{result, verdict});
  // The three parts are joined before cleaning, so the heading's host name and proxy are reduced
  // to ASCII as well.
  std::string summary = sanitizeToASCII(buildSummaryHeading(request, facts, when) +
                                        buildSummaryVerdict(verdict) + buildSummaryText(rows));
  std::string details = buildDetailsText(result, facts);
  std::string page = RenderHtmlReport(result, request, facts, verdict, when);

  auto file = env.files.CreateFile(bundle_path);
  if (file.err) {
    out.bundle = Error::Wrap("create zip", file.err);
    return out;
  }
  // Set only once the file exists, so callers can tell that a later failure may have left a
  // partial file behind.
  out.started = true;
  // From here on the bundle is finished (central directory) and closed on every way out, and the
  // first error is the one reported: "saved" only for a complete archive on disk.
  Writer zw(*file.value, ToDosTime(when));
  // The entries point at texts that outlive the loop; their order here is the order of the
  // archive.
  const std::pair<std::string_view, const std::string*> entries[] = {
      {"request.json", &request_json.Text()},
      {"results.json", &result_json.Text()},
      {"summary.txt", &summary},
      {"details.txt", &details},
      {"report.html", &page},
  };
  // The first failing entry stops the loop, so later entries are not attempted, but the archive is
  // still finished below.
  for (const auto& [name, content] : entries) {
    if (Error e = zw.Create(name)) {
      out.bundle = Error::Wrap(fmt::format("zip create {}", name), e);
      break;
    }
    if (Error e = zw.Write(*content)) {
      out.bundle = Error::Wrap(fmt::format("zip write {}", name), e);
      break;
    }
  }
  // Both closes always run. The error kept is the first in this order: the entry error, then
  // finishing the zip, then closing the file.
  Error finished = zw.Close();
  Error closed = file.value->Close();
  if (!out.bundle && finished) out.bundle = Error::Wrap("finish zip", finished);
  if (!out.bundle && closed) out.bundle = Error::Wrap("close zip", closed);
  // On any bundle error, neither the page nor the saved selection is written.
  if (out.bundle) return out;

  // The page also goes beside the bundle, to be opened without unpacking it.
  const std::string page_path = platform::JoinPath(DirOf(bundle_path), PageName(bundle_path, when));
  // A failure to write the page is recorded, but it does not stop the saved selection from being
  // written.
  if (Error e = env.files.WriteFileAtomic(page_path, page, 0644)) {
    out.page = Error::Wrap("write report page", e);
  } else {
    out.page_path = page_path;
  }

  // The saved selection goes beside the bundle: the logs folder the bundle went to.
  const std::string saved_path = platform::JoinPath(DirOf(bundle_path), kFileName);
  // The saved selection is stamped with the clock's current local time, not with `when`.
  lastConfigFile saved{request, platform::FourteenDigits(env.clock.ToLocal(env.clock.Now()))};
  auto saved_json = json::MarshalIndent(saved, 2);
  // On either failure here, `saved_path` stays empty while the bundle and page results already set
  // remain.
  if (!saved_json) {
    out.saved = Error::New("marshal last-config: cannot encode");
    return out;
  }
  if (Error e = env.files.WriteFileAtomic(saved_path, *saved_json, 0644)) {
    out.saved = Error::Wrap("write last-config.json", e);
    return out;
  }
  out.saved_path = saved_path;
  return out;
}

}  // namespace cv::report
