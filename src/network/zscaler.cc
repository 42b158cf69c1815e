/*
 * Finds out whether Zscaler is active on this computer in two independent ways. One runs the
 * Zscaler CLI and decodes its JSON status set with a streaming reader. The other reads the
 * configuration script address from the current user's internet settings. ZscalerProber::Status
 * runs both and joins their findings, CLI first; each way reports its own failures through
 * gateway::failStatus with codes of its own. The prober reaches files, processes and the registry
 * through its locator_, runner_ and sys_ members.
 */
#include "network/zscaler.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "base/cvlog.h"
#include "base/json.h"
#include "base/text.h"
#include "base/url.h"
#include "base/utf8.h"
#include "platform/env.h"
#include "platform/programs.h"
#include "platform/utf8path.h"

namespace cv::zscaler {

namespace {

using text::TrimSpace;

constexpr std::string_view kCliName = "zscaler_cli";
constexpr std::string_view kCliPrefix = "zscaler cli failed";
constexpr std::string_view kPACName = "zscaler_pac_url";
constexpr std::string_view kPACPrefix = "zscaler pac failed";
constexpr std::string_view kPolicyDisabledText = "cli is disabled from the policy";

// Tags a CLI failure with the CLI finding name, the CLI failure table and the CLI prefix;
// failPACStatus does the same for the script check.
Result<gateway::Findings> failCLIStatus(std::string_view code, const Error& cause,
                                        std::string_view extra) {
  return gateway::failStatus(kCliName, gateway::CLIFailures(), code, cause, extra, kCliPrefix);
}

Result<gateway::Findings> failPACStatus(std::string_view code, const Error& cause,
                                        std::string_view extra) {
  return gateway::failStatus(kPACName, gateway::PACFailures(), code, cause, extra, kPACPrefix);
}

bool EqualFold(std::string_view a, std::string_view b) { return text::Lower(a) == text::Lower(b); }

class FileSystemLocator final : public ToolLocator {
 public:
  // Any error from the status lookup counts as not a file, and a directory at the path is refused.
  bool IsFile(const std::string& path) override {
    std::error_code ec;
    auto st = std::filesystem::status(platform::PathFromUtf8(path), ec);
    return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
  }

  Result<std::string> LookPath(std::string_view name) override {
    // An unset PATH reads as empty, which leads straight to the not-found error below.
    std::string env = platform::GetEnv("PATH").value_or("");
    std::string_view list = env;
    while (true) {
      size_t sep = list.find(platform::PathListSeparator());
      std::string_view dir = list.substr(0, sep);
      // Empty entries are skipped. An entry such as "." yields a relative candidate and is passed
      // over, because only absolute candidates are accepted.
      if (!dir.empty()) {
        std::filesystem::path candidate =
            platform::PathFromUtf8(dir) / platform::PathFromUtf8(name);
        if (candidate.is_absolute() && platform::IsProgramFile(candidate)) {
          return {platform::PathToUtf8(candidate), Error()};
        }
      }
      // The last entry has no separator after it; it is tried before the loop ends.
      if (sep == std::string_view::npos) break;
      list.remove_prefix(sep + 1);
    }
    return {"", Error::New(fmt::format("exec: \"{}\": executable file not found in PATH", name),
                           ErrorKind::kNotFound)};
  }
};

// Replaces invalid UTF-8 sequences by U+FFFD, as a lenient decoder would read them.
std::string ValidUTF8(std::string_view s) {
  // Valid input is returned as is, without the per-rune pass.
  if (utf8::IsValid(s)) return std::string(s);
  std::string out;
  // The extra room allows for growth, since each replacement takes three bytes in UTF-8 where the
  // invalid sequence may have taken one.
  out.reserve(s.size() + 16);
  while (!s.empty()) {
    utf8::Decoded d = utf8::DecodeRune(s);
    if (d.invalid) {
      utf8::AppendRune(out, U'\uFFFD');
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

// A SAX reader of the status set that keeps only what it needs: memory stays bounded by the
// names and texts, whatever the nesting of the values it ignores.
class StatusSetReader {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // Maps each service name to its two texts. An entry is made for every service key whose value is
  // an object or null, even one without known fields.
  std::map<std::string, zscalerService> services;
  // Only the first is kept and parsing continues after it, so a later syntax error still takes
  // precedence in decodeStatusSet.
  Error type_error;  // the first value of the wrong kind
  Error syntax_error;

  bool null() { return Scalar("null", nullptr); }
  bool boolean(bool) { return Scalar("bool", nullptr); }
  bool number_integer(number_integer_t) { return Scalar("number", nullptr); }
  bool number_unsigned(number_unsigned_t) { return Scalar("number", nullptr); }
  bool number_float(number_float_t, const string_t&) { return Scalar("number", nullptr); }
  bool string(string_t& s) { return Scalar("string", &s); }
  bool binary(binary_t&) { return Scalar("binary", nullptr); }

  bool start_object(size_t) { return Open("object"); }
  bool end_object() { return Close(); }
  bool start_array(size_t) { return Open("array"); }
  bool end_array() { return Close(); }

  bool key(string_t& k) {
    // Keys inside a skipped container change nothing.
    if (skip_depth_ > 0) return true;
    if (depth_ == 1) {
      service_ = k;
    } else if (depth_ == 2) {
      field_ = nullptr;
      // Field names match in any case ("State", "STATE"), while service names are kept as written.
      // field_ points into the map entry, which std::map keeps in place as other services are
      // added.
      if (EqualFold(k, "state")) {
        field_ = &services[service_].State;
      } else if (EqualFold(k, "tunnel_state")) {
        field_ = &services[service_].TunnelState;
      }
      // The key as written, kept for type error messages.
      field_name_ = k;
    }
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    syntax_error = Error::New(fmt::format("invalid JSON: {}", cv::json::ParserMessage(e.what())));
    // Returning false stops the parse, and sax_parse then returns false.
    return false;
  }

 private:
  void TypeError(std::string_view kind, std::string_view where) {
    if (!type_error) {
      type_error = Error::New(fmt::format("json: cannot read {} as {}", kind, where));
    }
  }

  // A value that is not a container, at the current depth.
  bool Scalar(std::string_view kind, string_t* text) {
    if (skip_depth_ > 0) return true;
    if (depth_ == 0) {
      // A top-level null is accepted and gives an empty map, which the CLI check reports as an
      // empty status set.
      if (kind != "null") TypeError(kind, "the map of services");
    } else if (depth_ == 1) {
      // A null record is a service with empty texts.
      if (kind == "null") {
        services[service_];
      } else {
        TypeError(kind, fmt::format("the record of service \"{}\"", service_));
      }
    } else if (depth_ == 2 && field_ != nullptr) {
      if (text != nullptr) {
        *field_ = *text;
      } else if (kind != "null") {
        TypeError(kind, fmt::format("the text {} of service \"{}\"", field_name_, service_));
      }
    }
    return true;
  }

  bool Open(std::string_view kind) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    // Only an object for the map and an object for each record go deeper; every other container is
    // skipped whole.
    bool wanted = (depth_ == 0 && kind == "object") || (depth_ == 1 && kind == "object");
    if (!wanted) {
      // A container where a text or a record belongs, or an ignored member's value: skipped.
      if (depth_ == 0) TypeError(kind, "the map of services");
      if (depth_ == 1) TypeError(kind, fmt::format("the record of service \"{}\"", service_));
      if (depth_ == 2 && field_ != nullptr) {
        TypeError(kind, fmt::format("the text {} of service \"{}\"", field_name_, service_));
      }
      // From here skip_depth_ counts the nesting inside the skipped value, so its keys and scalars
      // change nothing however deep they go.
      skip_depth_ = 1;
      return true;
    }
    // Opening a record creates its entry, so {"svc": {}} yields a service with empty texts.
    if (depth_ == 1) services[service_];
    ++depth_;
    return true;
  }

  bool Close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    --depth_;
    // Leaving a record or the map forgets the current field.
    field_ = nullptr;
    return true;
  }

  int depth_ = 0;       // 1 inside the map of services, 2 inside a service record
  int skip_depth_ = 0;  // > 0 while inside a skipped container
  std::string service_;
  std::string field_name_;
  std::string* field_ = nullptr;
};

}  // namespace

ToolLocator& DefaultToolLocator() {
  // Made on the first call and kept for the whole run, so the returned reference stays valid for
  // every caller.
  static ToolLocator* locator = new FileSystemLocator();
  return *locator;
}

Result<std::map<std::string, zscalerService>> decodeStatusSet(std::string_view output) {
  // Invalid UTF-8 is replaced before parsing, so output in another encoding still decodes instead
  // of failing as a parse error.
  std::string text = ValidUTF8(output);
  StatusSetReader reader;
  bool ok = nlohmann::json::sax_parse(text, &reader);
  // A syntax error takes precedence over a type error. A failed parse without a recorded message
  // reports plain "invalid JSON".
  if (!ok || reader.syntax_error) {
    return {{}, reader.syntax_error ? reader.syntax_error : Error::New("invalid JSON")};
  }
  // Type errors are checked only after the whole text has parsed; when there is one, no services
  // are returned.
  if (reader.type_error) return {{}, reader.type_error};
  return {std::move(reader.services), Error()};
}

std::string mapZscalerStatus(std::string_view state) {
  // Matching is exact and upper-case; statusViaCLI upper-cases the state before calling. Anything
  // else, including empty, is unknown.
  if (state == "ON" || state == "TUNNEL_FORWARDING") return std::string(gateway::kActive);
  if (state == "OFF") return std::string(gateway::kInactive);
  return std::string(gateway::kUnknown);
}

bool isZscalerPACHost(std::string_view host) {
  // Suffix match on the host as given; the caller lower-cases it first.
  return std::any_of(kPACHostSuffixes.begin(), kPACHostSuffixes.end(),
                     [&](std::string_view suffix) { return host.ends_with(suffix); });
}

Result<std::string> urlHost(std::string_view url) {
  Result<url::URL> parsed = url::Parse(url);
  if (parsed.err) return {"", parsed.err};
  // The host as it stands in the URL. The caller treats an empty host as a parse failure.
  return {std::move(parsed.value.raw_host), Error()};
}

Result<gateway::Findings> ZscalerProber::Status(const Context& ctx) {
  // Both checks always run and their errors are only logged at DEV level. Whatever findings each
  // returned, even alongside an error, are joined, so Status itself never fails.
  Result<gateway::Findings> cli = statusViaCLI(ctx);
  if (cli.err) cvlog::Dev("zscaler CLI error: {}", cli.err.Message());
  Result<gateway::Findings> pac = statusViaPACFile(ctx);
  if (pac.err) cvlog::Dev("zscaler PAC error: {}", pac.err.Message());
  gateway::Findings all = std::move(cli.value);
  all.insert(all.end(), pac.value.begin(), pac.value.end());
  return {std::move(all), Error()};
}

Result<std::string> ZscalerProber::getZscalerCliPath() {
  // Known install paths come first, in their order, and PATH is searched only when none is a file.
  // A PATH lookup error is replaced by one not-found error naming both places.
  for (std::string_view p : kCliInstallPaths) {
    std::string path(p);
    if (locator_.IsFile(path)) return {path, Error()};
  }
  Result<std::string> found = locator_.LookPath(kCliProgramName);
  if (!found.err && !found.value.empty()) return found;
  return {"", Error::New("zscaler CLI (ZSACli.exe) not found: checked known install paths and "
                         "system PATH",
                         ErrorKind::kNotFound)};
}

Result<gateway::Findings> ZscalerProber::statusViaCLI(const Context& ctx) {
  Result<std::string> path = getZscalerCliPath();
  if (path.err) return failCLIStatus("CLI_NOT_FOUND", path.err, "");

  platform::ProcessOptions opts;
  opts.program = path.value;
  opts.args.assign(kCliArgs.begin(), kCliArgs.end());
  // Merging stderr lets the policy text be found whichever stream the CLI writes it to; output is
  // capped at kMaxCliOutput.
  opts.merge_stderr = true;
  opts.max_output = kMaxCliOutput;
  cvlog::Support("Running command: {} {}", opts.program, fmt::join(opts.args, " "));
  Result<platform::ProcessOutput> run = runner_.Run(ctx, opts);
  // Output is captured even when the run failed, and it is passed as the extra text of every
  // failure below.
  std::string_view captured = TrimSpace(run.value.out);
  if (run.err) {
    // The policy text is matched in lower case anywhere in the output, and it gets its own code
    // apart from other run failures.
    if (text::Lower(captured).find(kPolicyDisabledText) != std::string::npos) {
      return failCLIStatus("CLI_DISABLED_BY_POLICY", run.err, captured);
    }
    return failCLIStatus("CLI_FAILED_TO_EXECUTE", run.err, captured);
  }

  // Decoding uses the untrimmed output; the trimmed copy is only for messages.
  Result<std::map<std::string, zscalerService>> set = decodeStatusSet(run.value.out);
  if (set.err) return failCLIStatus("CLI_RES_FAILED_TO_PARSE", set.err, captured);
  // A map with no services, such as one from "{}" or a top-level null, is a failure of its own.
  if (set.value.empty()) {
    return failCLIStatus("CLI_EMPTY_STATUS_SET", Error::New("empty status set"), captured);
  }

  gateway::Findings findings;
  for (const auto& [name, svc] : set.value) {
    std::string state = text::Upper(TrimSpace(svc.State));
    std::string tunnel = text::Upper(TrimSpace(svc.TunnelState));
    // A tunnel state other than empty or "NONE" replaces the service state. For example, state
    // "on" with tunnel_state "tunnel_forwarding" gives "TUNNEL_FORWARDING", which maps to active.
    if (!tunnel.empty() && tunnel != "NONE") state = tunnel;
    findings.push_back({name, state, mapZscalerStatus(state),
                        fmt::format("Zscaler service {} reported {}", name, state)});
  }
  // Findings come out ordered by service name.
  std::stable_sort(findings.begin(), findings.end(),
                   [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return {std::move(findings), Error()};
}

Result<gateway::Findings> ZscalerProber::statusViaPACFile(const Context&) {
  Result<std::unique_ptr<platform::RegistryKey>> key =
      sys_.OpenCurrentUserKey(kInternetSettingsKey);
  // A null key object counts as a failure, just like an open error.
  if (key.err || !key.value) {
    return failPACStatus("PAC_OPEN_REGISTRY_FAILED",
                         key.err ? key.err : Error::New("no registry key"), "");
  }
  Result<std::string> value = key.value->ReadString(kAutoConfigURLValue);
  // A missing AutoConfigURL value is not a failure; any other read error is.
  if (value.err && !value.err.Is(ErrorKind::kNotFound)) {
    return failPACStatus("PAC_READ_AUTO_CONFIG_URL_FAILED", value.err, "");
  }
  // No script address, whether the value is absent or empty, gives one finding with none as both
  // its value and its state.
  if (value.err || value.value.empty()) {
    return {{{std::string(kPACName), std::string(gateway::kNone), std::string(gateway::kNone), ""}},
            Error()};
  }
  Result<std::string> host = urlHost(value.value);
  if (host.err || host.value.empty()) {
    Error cause = host.err
                      ? host.err
                      : Error::New(fmt::format("AutoConfigURL \"{}\" has no host", value.value));
    return failPACStatus("PAC_PARSE_FAILED", cause, value.value);
  }
  // The host is lower-cased so the suffix match ignores case. The finding carries the full URL as
  // its value, and a host that does not match gives none rather than inactive.
  std::string_view state =
      isZscalerPACHost(text::Lower(host.value)) ? gateway::kActive : gateway::kNone;
  return {{{std::string(kPACName), value.value, std::string(state), ""}}, Error()};
}

}  // namespace cv::zscaler
