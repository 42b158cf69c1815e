/*
 * Discovers the system's DNS resolvers from the adapter-address records, and runs PowerShell and
 * decodes its JSON output when that query fails, throws or finds nothing. GetDNSResolvers sets the
 * order of the two paths. fetchViaAPI queries with a growing buffer and hands the bytes to
 * processWindowsAddresses, which tags each server with its adapter's metric and sorts them.
 * fetchViaPowerShell runs the fallback program and decodePowerShellOutput parses what it prints.
 * Both paths end in getNormalisedResolverAddresses, which trims, canonicalises and deduplicates.
 * The context is checked before each record and before the process starts, and once it is done its
 * error replaces a run error.
 */
#include "network/dnsresolvers.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/cvlog.h"
#include "base/json.h"
#include "base/strfmt.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/adapters.h"

namespace cv::dnsresolvers {
namespace {

// One resolver found through the adapter query.
struct dnsEntry {
  // Already formatted, including a "%<index>" zone suffix for link-local IPv6 servers.
  std::string address;
  // The adapter's metric for this server's family, with 0 already replaced before the entry is
  // stored, so sorting never sees 0.
  uint32_t metric = 0;
};

// IPv4 is formatted from the first four of the 16 address bytes, and IPv6 from all of them. A
// link-local IPv6 address only identifies a server together with its interface, so it gets
// "%<index>" when the adapter's IPv6 index is non-zero; on interface 12 it ends in "%12".
std::string EntryText(const platform::AdapterDnsServer& d, uint32_t ipv6_if_index) {
  if (d.family == platform::adapters::kFamilyInet) {
    return platform::FormatIPv4(std::span<const uint8_t, 16>(d.addr).subspan<0, 4>());
  }
  std::string text = platform::FormatIPv6(d.addr);
  if (platform::IsLinkLocalUnicast(d.addr) && ipv6_if_index != 0) {
    text = fmt::format("{}%{}", text, ipv6_if_index);
  }
  return text;
}

// Every fault caught in fetchViaAPI becomes this error, with the fault text and a position trace
// in its message, and it is written to the developer log before it is returned.
Error Panic(std::string_view what, std::string_view trace) {
  Error err = Error::New(fmt::format("iphlpapi panic: {}\n\nStack trace:\n{}", what, trace));
  cvlog::Dev("iphlpapi panic: {}", err.Message());
  return err;
}

}  // namespace

// Adapters are read one record at a time, and the context is checked before each one; a cancelled
// context returns its error and drops the servers gathered so far. Each server takes the metric of
// its own family (IPv4 or IPv6) from the adapter that lists it.
Result<std::vector<std::string>> processWindowsAddresses(const Context& ctx,
                                                         std::span<const std::byte> buffer) {
  std::vector<dnsEntry> entries;
  platform::AdapterWalker walker(buffer);
  for (;;) {
    if (ctx.Done()) return {{}, ctx.Err()};
    std::optional<platform::AdapterEntry> adapter = walker.Next();
    if (!adapter) break;
    for (const platform::AdapterDnsServer& d : adapter->dns_servers) {
      uint32_t metric =
          d.family == platform::adapters::kFamilyInet ? adapter->ipv4_metric : adapter->ipv6_metric;
      // A zero metric counts as 999, so such adapters sort after every adapter whose metric is
      // below 999.
      if (metric == 0) metric = kZeroMetricStandIn;
      entries.push_back({EntryText(d, adapter->ipv6_if_index), metric});
    }
  }
  // stable_sort keeps discovery order among equal metrics: servers A (25), B (999) and C (25) come
  // out A, C, B. Deduplication runs after the sort, so a server listed twice keeps its
  // lowest-metric position.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const dnsEntry& a, const dnsEntry& b) { return a.metric < b.metric; });
  std::vector<std::string> addresses;
  addresses.reserve(entries.size());
  for (dnsEntry& e : entries) addresses.push_back(std::move(e.address));
  return {getNormalisedResolverAddresses(addresses), Error()};
}

// The query's progress callback updates attempt and size, so a fault's trace reports the last
// attempt and buffer size; before the first callback they hold 0 and the initial size.
Result<std::vector<std::string>> fetchViaAPI(const Context& ctx, platform::ResolverSystem& system) {
  size_t size = kInitialBufferSize;
  int attempt = 0;
  // The guard: whatever goes wrong inside the query or the walk ends here as an error value.
  try {
    Result<platform::AdapterAddresses> records =
        platform::QueryAdapterAddresses(ctx, system, platform::kAdapterFamilyUnspecified,
                                        platform::kAdapterFlagIncludeAllInterfaces,
                                        {.initial_size = kInitialBufferSize,
                                         .attempts = kQueryAttempts,
                                         .max_size = kMaxBufferSize},
                                        [&](int a, size_t s) {
                                          attempt = a;
                                          size = s;
                                        });
    // A query error is returned as it is, without the panic wrapper; only thrown faults become
    // panics.
    if (records.err) return {{}, records.err};
    // This inner handler catches record faults from the walk so that the trace names
    // processWindowsAddresses and the fault's position; other exceptions go on to the outer
    // handlers.
    try {
      return processWindowsAddresses(ctx, records.value.Bytes());
    } catch (const platform::AdapterRecordFault& f) {
      return {{},
              Panic(f.what(), fmt::format("processWindowsAddresses: {}\nfetchViaAPI: "
                                          "attempt {} of {}, buffer of {} bytes",
                                          f.Position(), attempt, kQueryAttempts, size))};
    }
  } catch (const std::exception& e) {
    return {{},
            Panic(e.what(), fmt::format("fetchViaAPI: attempt {} of {}, buffer of {} bytes",
                                        attempt, kQueryAttempts, size))};
  } catch (...) {
    // Even exceptions that do not derive from std::exception end as an error value rather than
    // leaving the function.
    return {{},
            Panic("unknown fault", fmt::format("fetchViaAPI: attempt {} of {}, buffer of {} "
                                               "bytes",
                                               attempt, kQueryAttempts, size))};
  }
}

Result<std::vector<std::string>> decodePowerShellOutput(std::string_view out) {
  using nlohmann::json;
  json doc;
  try {
    // When parsing fails, the error carries the parser's message as cv::json::ParserMessage
    // reshapes it.
    doc = json::parse(out);
  } catch (const json::exception& e) {
    return {{}, Error::New(std::string(cv::json::ParserMessage(e.what())))};
  }
  std::vector<std::string> items;
  // JSON null, which is what the pipeline prints for no servers, is an empty list without an
  // error.
  if (doc.is_null()) return {items, Error()};
  // One server: the pipeline hands ConvertTo-Json a single text, which it prints as a text.
  if (doc.is_string()) {
    items.push_back(doc.get<std::string>());
    return {items, Error()};
  }
  if (!doc.is_array()) {
    return {{}, Error::New(fmt::format("expected an array of texts, got {}", doc.type_name()))};
  }
  for (size_t i = 0; i < doc.size(); ++i) {
    const json& v = doc[i];
    // Null items are kept as blank texts, which getNormalisedResolverAddresses drops later. An
    // item of any other type fails the whole decode, and the error names its index.
    if (v.is_null()) {
      items.emplace_back();
    } else if (v.is_string()) {
      items.push_back(v.get<std::string>());
    } else {
      return {{}, Error::New(fmt::format("item {} is {}, not a text", i, v.type_name()))};
    }
  }
  return {items, Error()};
}

// The program path is built from %SystemRoot%, the program runs with kPowerShellArgs unless the
// context is already done, and its standard output is decoded. Standard error is kept apart and
// appears only in the log. Either failure returns nullopt with a wrapped error.
Result<ResolverList> fetchViaPowerShell(const Context& ctx, platform::ResolverSystem& system,
                                        platform::ProcessRunner& runner) {
  Error run_err;
  platform::ProcessOutput output;
  std::optional<std::string> root = system.LookupEnv("SystemRoot");
  std::string program;
  // A relative path would run whatever file of that name the working directory holds.
  if (!root || root->empty()) {
    run_err = Error::New("environment variable SystemRoot is not set");
  } else {
    program =
        platform::JoinPath({*root, "System32", "WindowsPowerShell", "v1.0", "powershell.exe"});
    if (!platform::IsAbsolutePath(program)) {
      run_err =
          Error::New(fmt::format("PowerShell path {} is not absolute", strfmt::Quote(program)));
    }
  }
  // The context is checked only when the path is valid, so an unset SystemRoot is reported even if
  // the context is also done.
  if (!run_err && ctx.Done()) run_err = ctx.Err();
  if (!run_err) {
    platform::ProcessOptions opts;
    opts.program = program;
    opts.args.assign(std::begin(kPowerShellArgs), std::end(kPowerShellArgs));
    opts.merge_stderr = false;
    opts.max_output = kMaxPowerShellOutput;
    Result<platform::ProcessOutput> r = runner.Run(ctx, opts);
    output = std::move(r.value);
    run_err = r.err;
    // A run ended by the context reports the context's reason.
    if (run_err && ctx.Done()) run_err = ctx.Err();
  }
  if (run_err) {
    // The logged stderr, like the logged stdout below, is cut to kLoggedOutputChars (200)
    // characters.
    cvlog::Dev("get DNS resolvers via PowerShell failed: {} (stderr: {})", run_err.Message(),
               strfmt::Truncate(output.err, kLoggedOutputChars));
    return {std::nullopt, Error::Wrap("powershell failed", run_err)};
  }
  Result<std::vector<std::string>> items = decodePowerShellOutput(output.out);
  if (items.err) {
    cvlog::Dev("get DNS resolvers via PowerShell: malformed JSON: {} (stdout: {})",
               items.err.Message(), strfmt::Truncate(output.out, kLoggedOutputChars));
    return {std::nullopt, Error::Wrap("powershell DNS output: invalid JSON", items.err)};
  }
  return {getNormalisedResolverAddresses(items.value), Error()};
}

// Items that parse as IP addresses are formatted again in canonical form, so differently written
// forms of one address fall together in the seen set. Text that does not parse is kept trimmed but
// otherwise unchanged. The output follows each text's first occurrence.
std::vector<std::string> getNormalisedResolverAddresses(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& item : items) {
    std::string_view t = text::TrimUnicodeSpace(item);
    if (t.empty()) continue;
    std::optional<platform::IpText> ip = platform::ParseIpText(t);
    std::string text = ip ? platform::FormatIpText(*ip) : std::string(t);
    if (seen.insert(text).second) out.push_back(std::move(text));
  }
  return out;
}

// Both an API error and an empty API list lead to the fallback. Only the fallback can set the
// error, so an API failure followed by a successful fallback returns no error.
Result<ResolverList> GetDNSResolvers(const Context& ctx, platform::ResolverSystem& system,
                                     platform::ProcessRunner& runner) {
  Result<std::vector<std::string>> api = fetchViaAPI(ctx, system);
  if (!api.err && !api.value.empty()) return {std::move(api.value), Error()};
  if (!api.err) {
    cvlog::Dev("get DNS resolvers via Win32 API returned no results, falling back to PowerShell");
  } else {
    cvlog::Dev("get DNS resolvers via Win32 API failed, falling back to PowerShell: {}",
               api.err.Message());
  }
  return fetchViaPowerShell(ctx, system, runner);
}

Result<ResolverList> GetDNSResolvers(const Context& ctx) {
  // Uses the platform's default resolver system and process runner.
  return GetDNSResolvers(ctx, platform::DefaultResolverSystem(), platform::DefaultProcessRunner());
}

}  // namespace cv::dnsresolvers
