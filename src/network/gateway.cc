/*
 * Turns failed vendor steps into findings and runs the vendor probers behind `network gateway`.
 * failStatus maps a failure code to one finding plus a prefixed error, using tables that are built
 * once and never freed. ProbeWebGatewayStatus calls each prober's Status in order, appends its
 * findings and wraps each error in the prober's name, so one failing prober does not hide
 * another's findings. The print functions probe first, render the list, and return the probe's
 * error only after writing.
 */
#include "network/gateway.h"

#include <fmt/format.h>

#include <array>

#include "base/cvlog.h"
#include "base/dump.h"
#include "base/json.h"
#include "network/fortinet.h"
#include "network/zscaler.h"

namespace cv::gateway {

const FailureTable& CLIFailures() {
  // Only the not-found row reports kNone; every other row of this table reports kActive. The table
  // is never deleted, so the returned reference stays valid until the process ends.
  static const FailureTable* table = new FailureTable{
      {"CLI_NOT_FOUND", {"CLI_NOT_FOUND", "Zscaler CLI not found", kNone}},
      {"CLI_DISABLED_BY_POLICY",
       {"CLI_DISABLED_BY_POLICY",
        "Zscaler CLI access is disabled by tenant policy; runtime status cannot be queried "
        "locally via cli tool",
        kActive}},
      {"CLI_FAILED_TO_EXECUTE",
       {"CLI_FAILED_TO_EXECUTE", "Zscaler CLI failed to execute", kActive}},
      {"CLI_RES_FAILED_TO_PARSE",
       {"CLI_RES_FAILED_TO_PARSE", "Zscaler CLI response failed to parse", kActive}},
      {"CLI_EMPTY_STATUS_SET",
       {"CLI_EMPTY_STATUS_SET", "Zscaler CLI returned empty status set", kActive}},
  };
  return *table;
}

const FailureTable& PACFailures() {
  // Every row here reports kUnknown, unlike the command-line table.
  static const FailureTable* table = new FailureTable{
      {"PAC_PARSE_FAILED", {"PAC_PARSE_FAILED", "Zscaler PAC parse failed", kUnknown}},
      {"PAC_OPEN_REGISTRY_FAILED",
       {"PAC_OPEN_REGISTRY_FAILED", "Zscaler PAC open registry failed", kUnknown}},
      {"PAC_READ_AUTO_CONFIG_URL_FAILED",
       {"PAC_READ_AUTO_CONFIG_URL_FAILED", "Zscaler PAC read AutoConfigURL failed", kUnknown}},
  };
  return *table;
}

Result<Findings> failStatus(std::string_view name, const FailureTable& table, std::string_view code,
                            const Error& cause, std::string_view extra, std::string_view prefix) {
  WebGatewayStatus finding{std::string(name), std::string(code), std::string(kUnknown), ""};
  if (auto it = table.find(code); it != table.end()) {
    finding.RawStatus = it->second.RawStatus;
    finding.Status = it->second.Status;
    finding.Description = it->second.Description;
  }
  Error err;
  if (extra.empty()) {
    err = Error::Wrap(prefix, cause, cause.Kind());
  } else {
    // The error type has no way to keep a cause under a message that does not end with it; the
    // kind is kept so that questions about the cause still have their answer.
    err = Error::New(fmt::format("{}: {} ({})", prefix, cause.Message(), extra), cause.Kind());
  }
  // The error and a one-element list come back together.
  return {Findings{std::move(finding)}, err};
}

}  // namespace cv::gateway

namespace cv::gatewaycmd {

using gateway::Findings;

Result<std::optional<Findings>> ProbeWebGatewayStatus(
    const Context& ctx, std::span<gateway::WebGatewayStatusProber* const> probers) {
  Findings all;
  std::vector<Error> errs;
  for (gateway::WebGatewayStatusProber* p : probers) {
    // Checked before each prober, not once. If a deadline passes during the first of two probers,
    // the second is recorded as an error without being called.
    if (ctx.Done()) {
      errs.push_back(Error::Wrap(p->Name(), ctx.Err(), ctx.Err().Kind()));
      continue;
    }
    Result<Findings> got = p->Status(ctx);
    // Findings from a prober that returns an error are dropped; only error-free results are
    // appended.
    if (got.err) {
      cvlog::Error("Failed to get status from {}: {}", p->Name(), got.err.Message());
      errs.push_back(Error::Wrap(p->Name(), got.err, got.err.Kind()));
      continue;
    }
    all.insert(all.end(), got.value.begin(), got.value.end());
  }
  // With no errors the list is returned even when empty, so an empty list and nullopt mean
  // different things.
  if (errs.empty()) return {std::move(all), Error()};
  Error joined = Error::Join(errs);
  // This also covers a prober that succeeded with an empty list while another failed: nothing was
  // gathered, so the result is nullopt.
  if (all.empty()) {
    return {std::nullopt,
            Error::Wrap("failed to retrieve web gateway status from all probers", joined)};
  }
  return {std::move(all), Error::Wrap(fmt::format("{} prober(s) failed", errs.size()), joined)};
}

Result<std::optional<Findings>> ProbeWebGatewayStatus(const Context& ctx) {
  zscaler::ZscalerProber z;
  fortinet::FortinetProber f;
  // Both probers live in this frame, so the span does not outlive the call.
  std::array<gateway::WebGatewayStatusProber*, 2> probers = {&z, &f};
  return ProbeWebGatewayStatus(ctx, probers);
}

Error PrintWebGatewayStatus(const Context& ctx, std::ostream& out, std::string_view format,
                            std::span<gateway::WebGatewayStatusProber* const> probers) {
  Result<std::optional<Findings>> got = ProbeWebGatewayStatus(ctx, probers);
  std::string text;
  if (format == "json") {
    std::optional<std::string> js = json::MarshalIndent(got.value);
    if (!js) {
      // A marshal failure replaces the probe's error, which is then not returned.
      return Error::Wrap("failed to marshal result to json", Error::New("json: unsupported value"));
    }
    text = std::move(*js);
  } else {
    text = dump::Dump(got.value);
  }
  // Output is written even when every prober failed, so the caller sees the printed value before
  // the error.
  out << text << "\n";
  out.flush();
  return got.err;
}

Error PrintWebGatewayStatus(const Context& ctx, std::ostream& out, std::string_view format) {
  zscaler::ZscalerProber z;
  fortinet::FortinetProber f;
  std::array<gateway::WebGatewayStatusProber*, 2> probers = {&z, &f};
  return PrintWebGatewayStatus(ctx, out, format, probers);
}

}  // namespace cv::gatewaycmd
