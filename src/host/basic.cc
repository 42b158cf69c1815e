/*
 * Gathers the basic host checks: hostname length, system volume space, OS information and the HTTP
 * printing group policy. Each check turns a failure or a canceled context into a Warning on its
 * own record instead of an error, so performChecks always fills all four records. String prints
 * those records as a text block, and MarshalJSON gives the indented JSON form.
 */
#include "host/basic.h"

#include <fmt/format.h>

#include "cv/build_info.h"

namespace cv::host {

namespace {

std::string HostnameWarning() {
  // The apostrophe is U+2019; the spaces around each line break belong to the message.
  return std::string(
             "The hostname doesn\xE2\x80\x99t meet Corvane printing requirements and may cause "
             "print failures. \n Shorten the hostname to ensure printing works. (Note: Machine "
             "names must conform to Windows NetBIOS naming conventions and be 15 characters and "
             "less) \n See: ") +
         build::kDocumentationHost +
         "/help/manuals/vellis-tarrow/plan-and-get-started/system-requirements/";
}

constexpr std::string_view kHTTPPrintingDisabledWarning =
    "HTTP printing is disabled via Group Policy. This will prevent IPP communication. See: "
    "<your-doco-link-here>";

// Shifting right by 30 divides by 2^30 and drops the remainder. For example, 500,000,000,000 bytes
// gives 465 GB.
constexpr int kGiBShift = 30;

}  // namespace

HostnameResult Hostname(const Context& ctx, platform::System& sys) {
  HostnameResult r;
  // Checked before the lookup, so a canceled run leaves Name empty with the context's error as the
  // warning.
  if (ctx.Done()) {
    r.Warning = "context canceled before hostname lookup: " + ctx.Err().Message();
    return r;
  }
  Result<std::string> name = sys.PhysicalDnsHostname();
  if (name.err) {
    r.Warning = "Failed to get hostname: " + name.err.Message();
    return r;
  }
  r.Name = std::move(name.value);
  // The length is counted in bytes, so a name of multibyte UTF-8 characters can go over the limit
  // with fewer characters.
  if (r.Name.size() > kMaxHostnameBytes) r.Warning = HostnameWarning();
  return r;
}

DiskSpaceResult DiskSpace(const Context& ctx, platform::System& sys) {
  DiskSpaceResult r;
  if (ctx.Done()) {
    r.Warning = "disk space check cancelled: " + ctx.Err().Message();
    return r;
  }
  // The volume name is set before usage is read, so the failure warning still comes with the path.
  r.Path = sys.SystemVolumeName();
  Result<platform::DiskUsage> usage = sys.SystemVolumeUsage();
  if (usage.err) {
    r.Warning = "failed to read disk usage: " + usage.err.Message();
    return r;
  }
  r.TotalGB = usage.value.total_bytes >> kGiBShift;
  r.FreeGB = usage.value.free_bytes >> kGiBShift;
  return r;
}

PolicyResult checkHTTPPrintingPolicy(platform::System& sys) {
  PolicyResult r;
  // The key is opened under the local machine root.
  Result<std::unique_ptr<platform::RegistryKey>> key = sys.OpenLocalMachineKey(kPrinterPolicyKey);
  if (key.err) {
    // No key means no policy.
    if (!key.err.Is(ErrorKind::kNotFound)) {
      r.Warning = "Could not open registry key to check HTTP printing policy: " + key.err.Message();
    }
    return r;
  }
  // A successful open with a null handle is reported like a failed open.
  if (!key.value) {
    r.Warning = "Could not open registry key to check HTTP printing policy: no key handle";
    return r;
  }
  // The key closes when `key` goes out of scope, on every path below.
  Result<uint64_t> value = key.value->ReadInteger(kDisableHTTPPrintingValue);
  // Only the integer 1 counts as disabled. A missing value, a read error or any other number
  // leaves Disabled false with no warning.
  if (value.err || value.value != 1) return r;
  r.Disabled = true;
  r.Warning = std::string(kHTTPPrintingDisabledWarning);
  return r;
}

BasicCheckResult performChecks(const Context& ctx, platform::System& sys,
                               PlatformInfoCache& cache) {
  BasicCheckResult r;
  // The checks run in this order, each testing the context itself, so a cancel partway through
  // leaves the later records with warnings.
  r.Hostname = Hostname(ctx, sys);
  r.DiskSpace = DiskSpace(ctx, sys);
  r.OSInfo = OSInfo(ctx, cache);
  r.GroupPolicies = GroupPoliciesResult{checkHTTPPrintingPolicy(sys)};
  return r;
}

BasicCheckResult performChecks(const Context& ctx) {
  // Uses the platform's default system and OS information cache.
  return performChecks(ctx, platform::DefaultSystem(), DefaultPlatformInfoCache());
}

std::string BasicCheckResult::String() const {
  // An absent record reads as an empty one.
  const HostnameResult host = Hostname.value_or(HostnameResult{});
  const OSInfoResult os = OSInfo.value_or(OSInfoResult{});
  const DiskSpaceResult disk = DiskSpace.value_or(DiskSpaceResult{});

  std::string out = "--- Basic System Checks ---\n";
  out += fmt::format("Hostname: {}\n", host.Name);
  if (!host.Warning.empty()) out += fmt::format("  [!] Warning: {}\n", host.Warning);
  out += fmt::format("OS: {} ({})\n", os.OS, os.Arch);
  out += fmt::format("OS Version: {}\n", os.Version);
  out += fmt::format("Disk Space ({}): {} GB Free / {} GB Total\n", disk.Path, disk.FreeGB,
                     disk.TotalGB);
  // The policy lines appear only when both the group record and its policy entry are present.
  if (GroupPolicies && GroupPolicies->HTTPPrintingDisabled) {
    const PolicyResult& policy = *GroupPolicies->HTTPPrintingDisabled;
    // Disabled is printed through fmt's bool formatting, as true or false.
    out += fmt::format("HTTP Printing Policy: {}\n", policy.Disabled);
    if (!policy.Warning.empty()) out += fmt::format("  [!] Warning: {}\n", policy.Warning);
  }
  return out;
}

Result<std::string> BasicCheckResult::MarshalJSON() const {
  std::optional<std::string> text = json::MarshalIndent(*this);
  // Marshalling yields no text when the record holds a value that JSON cannot encode. That case
  // becomes a wrapped error.
  if (!text) {
    return {"", Error::Wrap("failed to marshal BasicCheckResult",
                            Error::New("json: unsupported value"))};
  }
  return {std::move(*text), Error()};
}

}  // namespace cv::host
