// Zscaler client connector detection: the state its command-line tool reports for each service,
// and whether the user's proxy auto-configuration address points into the Zscaler cloud.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "network/gateway.h"
#include "platform/process.h"
#include "platform/system.h"

namespace cv::zscaler {

// Where the command-line tool is installed, tried in this order before the search path.
inline constexpr std::array<std::string_view, 4> kCliInstallPaths = {
    "C:\\Program Files\\Zscaler\\ZSACli\\ZSACli.exe",
    "C:\\Program Files (x86)\\Zscaler\\ZSACli\\ZSACli.exe",
    "C:\\Program Files\\Zscaler\\ZSATunnel\\ZSACli.exe",
    "C:\\Program Files\\Zscaler\\ZSTunnel\\ZSACli.exe",
};
inline constexpr std::string_view kCliProgramName = "ZSACli.exe";
inline constexpr std::array<std::string_view, 3> kCliArgs = {"status", "-s", "all"};
// The tool's answer is a few hundred bytes; anything past this is not read.
inline constexpr size_t kMaxCliOutput = size_t{1} << 20;

// The user's Internet settings and the value naming the proxy auto-configuration file.
inline constexpr std::string_view kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
inline constexpr std::string_view kAutoConfigURLValue = "AutoConfigURL";
// Domain suffixes of the Zscaler cloud that serve auto-configuration files.
inline constexpr std::array<std::string_view, 6> kPACHostSuffixes = {
    ".zscaler.net",      ".zscalerone.net", ".zscalertwo.net",
    ".zscalerthree.net", ".zscloud.net",    ".zscalergov.net",
};

// Finds programs on disk: the seam that lets tests stand in for the file system.
class ToolLocator {
 public:
  virtual ~ToolLocator() = default;
  // True when the path exists and is not a directory.
  virtual bool IsFile(const std::string& path) = 0;
  // The program's path found through the search path (PATH), or an error.
  virtual Result<std::string> LookPath(std::string_view name) = 0;
};
// The real file system. Search-path entries that are not absolute are skipped: a program found
// relative to the working directory is not run.
ToolLocator& DefaultToolLocator();

// One service of the tool's JSON answer.
struct zscalerService {
  std::string State;        // "state"
  std::string TunnelState;  // "tunnel_state"
};

// Decodes the tool's answer: a JSON object of service names to records (or null, giving an empty
// set). Record keys are matched without regard to letter case, other keys are ignored, and the
// two values must be texts or null. Invalid UTF-8 is read as U+FFFD.
[[nodiscard]] Result<std::map<std::string, zscalerService>> decodeStatusSet(
    std::string_view output);

// "ON" and "TUNNEL_FORWARDING" are "ACTIVE", "OFF" is "INACTIVE", anything else "UNKNOWN".
std::string mapZscalerStatus(std::string_view state);

// Whether the host (already in lower case) ends with one of the Zscaler suffixes.
bool isZscalerPACHost(std::string_view host);

// The host part of a URL as written (with its port, if any), or an error when the text does not
// read as a URL. An empty host is not an error here.
[[nodiscard]] Result<std::string> urlHost(std::string_view url);

class ZscalerProber final : public gateway::WebGatewayStatusProber {
 public:
  explicit ZscalerProber(platform::ProcessRunner& runner = platform::DefaultProcessRunner(),
                         platform::System& sys = platform::DefaultSystem(),
                         ToolLocator& locator = DefaultToolLocator())
      : runner_(runner), sys_(sys), locator_(locator) {}

  std::string Name() const override { return "Zscaler"; }
  // The command-line findings followed by the auto-configuration finding; never fails.
  Result<gateway::Findings> Status(const Context& ctx) override;

  Result<gateway::Findings> statusViaCLI(const Context& ctx);
  Result<gateway::Findings> statusViaPACFile(const Context& ctx);
  Result<std::string> getZscalerCliPath();

 private:
  platform::ProcessRunner& runner_;
  platform::System& sys_;
  ToolLocator& locator_;
};

}  // namespace cv::zscaler
