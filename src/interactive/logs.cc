// The log bundle: a zip of the request, the results and the flattened results table, and the
// saved selection for the next run, both under the working directory's "logs" folder.
#include <fmt/format.h>

#include "base/json.h"
#include "base/strfmt.h"
#include "interactive/savedconfig.h"
#include "interactive/ui.h"
#include "interactive/zip.h"

namespace cv::ui {

namespace {

// The part before the last '/' or '\', or "." when there is neither. For example, "logs/run.zip"
// gives "logs" and "run.zip" gives ".".
std::string DirOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A null pointer stays null, so a group that has no record stays absent in the encoded results;
// otherwise the record is copied into a new shared object.
template <typename T>
std::shared_ptr<T> Copy(const T* p) {
  return p ? std::make_shared<T>(*p) : nullptr;
}

}  // namespace

// A row of exactly two cells becomes its first cell padded to 60 columns, a space, then its second
// cell. Any other non-empty row is joined with " | ", and empty rows are dropped.
std::string buildSummaryText(const std::vector<term::Row>& rows) {
  std::string out = "Corvane Compatibility Tool Results\n";
  out += "-----------------------------------\n\n";
  out += "Summary Table (flattened):\n";
  auto line = [&out](const term::Row& r) {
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

// Terminal escapes are removed first, so their printable parts are not left behind. Then every
// byte at or above 0x80 is dropped, so a multi-byte UTF-8 character disappears entirely rather
// than being replaced.
std::string sanitizeToASCII(std::string_view text) {
  std::string stripped = term::StripEscapes(text);
  std::string out;
  out.reserve(stripped.size());
  for (char c : stripped) {
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  }
  return out;
}

Result<std::string> writeLogBundle(
    Env& env, const types::BasicCheckResult* basic, const types::ProtocolCheckResult* protocols,
    const types::NetworkCheckResult* network, const types::PrinterCheckResult* printer,
    const types::PortCheckingResult* ports, const std::string& bundle_path,
    const types::CheckRequest& request, const std::vector<term::Row>& rows) {
  // The folder is created before the zip file is opened inside it; with no slash in the path, the
  // current directory "." is used.
  if (Error e = env.files.CreateDirectories(DirOf(bundle_path))) {
    return {{}, Error::Wrap("create logs dir", e)};
  }

  types::CheckResult result{Copy(basic), Copy(protocols), Copy(network), Copy(printer),
                            Copy(ports)};
  // Encoding cannot fail for these records (no floating-point members); what was produced is
  // written in any case.
  json::Writer request_json(2), result_json(2);
  json::Encode(request_json, request);
  json::Encode(result_json, result);
  // Only the summary is made ASCII; the two JSON texts go into the bundle unchanged.
  std::string summary = sanitizeToASCII(buildSummaryText(rows));

  auto file = env.files.CreateFile(bundle_path);
  if (file.err) return {{}, Error::Wrap("create zip", file.err)};
  // From here on the bundle is finished and closed on every way out.
  struct Finish {
    platform::WritableFile& f;
    zip::Writer zw;
    explicit Finish(platform::WritableFile& file) : f(file), zw(file) {}
    // Members are built in declaration order, so the zip writer is made over the file that is
    // already bound. The destructor closes the zip before the file, on the error returns below as
    // well.
    ~Finish() {
      zw.Close();
      f.Close();
    }
  } bundle(*file.value);

  // The three entries go into the zip in this order.
  const std::pair<std::string_view, const std::string*> entries[] = {
      {"request.json", &request_json.Text()},
      {"results.json", &result_json.Text()},
      {"summary.txt", &summary},
  };
  for (const auto& [name, content] : entries) {
    if (Error e = bundle.zw.Create(name)) {
      return {{}, Error::Wrap(fmt::format("zip create {}", name), e)};
    }
    if (Error e = bundle.zw.Write(*content)) {
      return {{}, Error::Wrap(fmt::format("zip write {}", name), e)};
    }
  }

  // The saved selection is written only after every zip entry succeeded. A failure here still
  // returns an error, even though the bundle is already complete.
  auto saved_path = savedconfig::LastSavedConfigPath(env.files);
  if (saved_path.err) return {{}, Error::Wrap("get last-config path", saved_path.err)};

  savedconfig::lastConfigFile saved{request,
                                    platform::FourteenDigits(env.clock.ToLocal(env.clock.Now()))};
  auto saved_json = json::MarshalIndent(saved, 2);
  if (!saved_json) return {{}, Error::New("marshal last-config: cannot encode")};
  if (Error e = env.files.WriteFileAtomic(saved_path.value, *saved_json, 0644)) {
    return {{}, Error::Wrap("write last-config.json", e)};
  }
  // The path returned is the saved-selection file, not the bundle.
  return {saved_path.value, {}};
}

}  // namespace cv::ui
