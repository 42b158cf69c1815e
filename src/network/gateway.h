// Web gateway detection: the finding record shared by the vendor probers, their interface, the
// failure entries, and the aggregation that `network gateway` and interactive mode run.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace cv::gateway {

// GatewayState values.
inline constexpr std::string_view kActive = "ACTIVE";
inline constexpr std::string_view kInactive = "INACTIVE";
inline constexpr std::string_view kNone = "NONE";
inline constexpr std::string_view kUnknown = "UNKNOWN";

// One finding. Its JSON keys are the field names.
struct WebGatewayStatus {
  std::string Name;
  std::string RawStatus;
  std::string Status;  // a GatewayState
  std::string Description;

  static constexpr std::string_view kTypeName = "gateway.WebGatewayStatus";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Name", "Name", Name);
    v.Field("RawStatus", "RawStatus", RawStatus);
    v.Field("Status", "Status", Status);
    v.Field("Description", "Description", Description);
  }
  bool operator==(const WebGatewayStatus&) const = default;
};

using Findings = std::vector<WebGatewayStatus>;

// A vendor check. Status never fails for a finding; it reports what it found as findings.
class WebGatewayStatusProber {
 public:
  virtual ~WebGatewayStatusProber() = default;
  virtual std::string Name() const = 0;
  virtual Result<Findings> Status(const Context& ctx) = 0;
};

// A failure row: what a failed step reports.
struct failureDef {
  std::string_view RawStatus;
  std::string_view Description;
  std::string_view Status;
};
// Rows by failure code (the code is also the row's RawStatus).
using FailureTable = std::map<std::string_view, failureDef, std::less<>>;

// The rows of the Zscaler command-line path and of its auto-configuration path.
const FailureTable& CLIFailures();
const FailureTable& PACFailures();

// One finding from the code's row, and the error "prefix: cause (extra)", or "prefix: cause"
// when extra is empty. A code missing from the table gives an "UNKNOWN" finding with the code
// as its raw status.
Result<Findings> failStatus(std::string_view name, const FailureTable& table, std::string_view code,
                            const Error& cause, std::string_view extra, std::string_view prefix);

}  // namespace cv::gateway

namespace cv::gatewaycmd {

// Runs the probers one after another on the calling thread and joins their findings. A prober
// is skipped, with the error "NAME: <context error>", when the context has ended before it.
// Findings with errors come with "%d prober(s) failed: <joined errors>"; no findings but errors
// give no list and "failed to retrieve web gateway status from all probers: <joined errors>".
Result<std::optional<gateway::Findings>> ProbeWebGatewayStatus(
    const Context& ctx, std::span<gateway::WebGatewayStatusProber* const> probers);
// The same with the real probers: Zscaler, then Fortinet.
Result<std::optional<gateway::Findings>> ProbeWebGatewayStatus(const Context& ctx);

// `network gateway`: probes and prints the findings followed by a line break, as a JSON array
// when format is "json" (null for no list) and as a field-by-field dump otherwise. Returns the
// probe's error after printing, or "failed to marshal result to json: %w".
Error PrintWebGatewayStatus(const Context& ctx, std::ostream& out, std::string_view format,
                            std::span<gateway::WebGatewayStatusProber* const> probers);
Error PrintWebGatewayStatus(const Context& ctx, std::ostream& out, std::string_view format);

}  // namespace cv::gatewaycmd
