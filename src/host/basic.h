// Basic system checks: host name, system volume space, operating system and the HTTP printing
// Group Policy, and the `basic` command's result with its text and JSON forms.
//
// No check fails its caller: every problem becomes a warning text in the result record. A
// check honours its context only when that has already ended before the check starts; a
// platform query in progress is not interrupted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "host/info.h"
#include "host/osinfo.h"
#include "platform/system.h"

namespace cv::host {

// Longest host name the print services accept: the NetBIOS limit, counted in bytes.
inline constexpr size_t kMaxHostnameBytes = 15;

// Where the policy is set, under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kPrinterPolicyKey =
    "SOFTWARE\\Policies\\Microsoft\\Windows NT\\Printers";
inline constexpr std::string_view kDisableHTTPPrintingValue = "DisableHTTPPrinting";

struct HostnameResult {
  std::string Name;
  std::string Warning;

  static constexpr std::string_view kTypeName = "checks.HostnameResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Name", "name", Name);
    v.Field("Warning", "warning", Warning, json::kOmitEmpty);
  }
};

struct DiskSpaceResult {
  uint64_t TotalGB = 0;  // units of 2^30 bytes, rounded down
  uint64_t FreeGB = 0;
  std::string Path;  // the system volume's name once the query was attempted
  std::string Warning;

  static constexpr std::string_view kTypeName = "checks.DiskSpaceResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("TotalGB", "totalGb", TotalGB);
    v.Field("FreeGB", "freeGb", FreeGB);
    v.Field("Path", "path", Path);
    v.Field("Warning", "warning", Warning, json::kOmitEmpty);
  }
};

struct PolicyResult {
  bool Disabled = false;  // the policy switches HTTP printing off
  std::string Warning;

  static constexpr std::string_view kTypeName = "checks.PolicyResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Disabled", "disabled", Disabled);
    v.Field("Warning", "warning", Warning, json::kOmitEmpty);
  }
};

struct GroupPoliciesResult {
  std::optional<PolicyResult> HTTPPrintingDisabled;

  static constexpr std::string_view kTypeName = "checks.GroupPoliciesResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("HTTPPrintingDisabled", "httpPrintingDisabled", HTTPPrintingDisabled);
  }
};

// The `basic` command's result.
struct BasicCheckResult {
  std::optional<HostnameResult> Hostname;
  std::optional<DiskSpaceResult> DiskSpace;
  std::optional<OSInfoResult> OSInfo;
  std::optional<GroupPoliciesResult> GroupPolicies;

  static constexpr std::string_view kTypeName = "checks.BasicCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Hostname", "hostname", Hostname);
    v.Field("DiskSpace", "diskSpace", DiskSpace);
    v.Field("OSInfo", "osInfo", OSInfo);
    v.Field("GroupPolicies", "groupPolicies", GroupPolicies, json::kOmitEmpty);
  }

  // The text form: one line per fact, each ending with a line break. Only the host-name and
  // policy warnings appear; the others are in the JSON form only.
  std::string String() const;
  // Indented JSON without a trailing line break.
  Result<std::string> MarshalJSON() const;
};

// The computer's host name; warns when it is longer than kMaxHostnameBytes.
HostnameResult Hostname(const Context& ctx, platform::System& sys = platform::DefaultSystem());
// Total and free space of the system volume.
DiskSpaceResult DiskSpace(const Context& ctx, platform::System& sys = platform::DefaultSystem());
// Whether Group Policy switches printing over HTTP (and so IPP) off.
PolicyResult checkHTTPPrintingPolicy(platform::System& sys = platform::DefaultSystem());

// The four checks one after another on the calling thread: host name, disk space, operating
// system, HTTP printing policy. The policy check runs even when the context has ended.
BasicCheckResult performChecks(const Context& ctx);
BasicCheckResult performChecks(const Context& ctx, platform::System& sys, PlatformInfoCache& cache);

}  // namespace cv::host
