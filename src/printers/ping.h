// printers: whether one printer can be reached over IPP, RAW port 9100 and SNMP.
//
// pingIPP sends Get-Printer-Attributes (RFC 8011) to 24 candidate printer URIs, one after the
// other, and keeps what every URI that answered with a successful status reported. ping9100
// opens and at once closes a TCP connection to port 9100. pingSNMP identifies the device with the
// device information probe (Printer MIB, RFC 3805). Ping runs one of them, or all three at once.
// Each check yields a PingCheckResult; a check never keeps anything after it returns.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/task.h"
#include "ipp/ippclient.h"
#include "snmpdeviceinfo/deviceinfo.h"

namespace cv::printers {

inline constexpr std::string_view kStatusSuccess = "SUCCESS";
inline constexpr std::string_view kStatusFailed = "FAILED";

// Time limits: one IPP request through the check's own HTTP client, the 9100 connect, and the
// SNMP probe's wait for each answer.
inline constexpr std::chrono::seconds kIPPRequestTimeout{10};
// The IPP check's limit on each of connect, TLS handshake and the wait for the answer's headers:
// a candidate that has not answered in it is given up, and so are the other paths of its scheme
// and port, so that one silent port leaves the others time within the check's deadline. A port
// that refuses, is unreachable or takes no connection in time loses the paths of both its schemes
// (a refusal can take seconds: Windows retries the SYN before it reports one).
inline constexpr std::chrono::seconds kIPPAnswerTimeout{3};
inline constexpr std::chrono::seconds k9100Timeout{10};
inline constexpr std::chrono::seconds kSNMPTimeout{10};

// What one URI (or the SNMP probe) told about the printer.
struct Info {
  static constexpr std::string_view kTypeName = "printers.Info";
  std::string MakeModel;
  std::vector<std::string> DocumentFormats;
  std::vector<std::string> IPPURLs;
  std::vector<std::string> URIAuthenticationSupported;
  std::string PDLOverrideSupported;
  std::vector<std::string> SupportedPDLs;
  // printer-state (RFC 8011 5.4.11: "idle", "processing", "stopped", or the number sent),
  // printer-state-reasons and printer-is-accepting-jobs; empty or absent when not sent.
  std::string PrinterState;
  std::vector<std::string> PrinterStateReasons;
  std::optional<bool> AcceptingJobs;

  template <typename V>
  void Describe(V& v) const {
    v.Field("MakeModel", "makemodel", MakeModel, json::kOmitEmpty);
    v.Field("DocumentFormats", "documentFormats", DocumentFormats, json::kOmitEmpty);
    v.Field("IPPURLs", "ippURLs", IPPURLs, json::kOmitEmpty);
    v.Field("URIAuthenticationSupported", "uriAuthenticationSupported", URIAuthenticationSupported,
            json::kOmitEmpty);
    v.Field("PDLOverrideSupported", "pdlOverrideSupported", PDLOverrideSupported, json::kOmitEmpty);
    v.Field("SupportedPDLs", "supportedPDLs", SupportedPDLs, json::kOmitEmpty);
    v.Field("PrinterState", "printerState", PrinterState, json::kOmitEmpty);
    v.Field("PrinterStateReasons", "printerStateReasons", PrinterStateReasons, json::kOmitEmpty);
    v.Field("AcceptingJobs", "acceptingJobs", AcceptingJobs, json::kOmitEmpty);
  }
};

// URI to what it reported. In JSON an object whose keys come in ascending order.
struct PrinterMap : std::map<std::string, std::shared_ptr<Info>> {
  void WriteJson(json::Writer& w) const;
};

struct PingCheckResult {
  static constexpr std::string_view kTypeName = "printers.PingCheckResult";
  std::string IPAddress;  // the address passed in, unchanged
  std::string Method;     // "IPP", "9100" or "SNMP"
  std::string Status;     // kStatusSuccess or kStatusFailed
  PrinterMap Printers;
  std::string Error;  // why the check failed

  template <typename V>
  void Describe(V& v) const {
    v.Field("IPAddress", "ipAddress", IPAddress);
    v.Field("Method", "method", Method);
    v.Field("Status", "status", Status);
    // Left out when empty (the JSON writer's omit rule does not know this map type).
    v.Field("Printers", "printers", Printers, Printers.empty() ? json::kJsonSkip : json::kNone);
    v.Field("Error", "error", Error, json::kOmitEmpty);
  }

  // The text block: address, method and status lines, the error unless the check succeeded,
  // and the details per URI; every line ends with a line break.
  std::string String() const;
};

// A check: context and address in, the result and an error out.
using PingFunc = std::function<Result<PingCheckResult>(const Context&, const std::string&)>;

struct pingFn {
  std::string name;
  PingFunc fn;
};

// The unit that the tasks of runAllPings hand over.
struct result {
  std::shared_ptr<PingCheckResult> res;
  cv::Error err;
};

// The three checks in the order runAllPings starts them: "ipp", "9100", "snmp". Tests replace them.
struct PingChecks {
  PingFunc ipp;
  PingFunc raw9100;
  PingFunc snmp;
};
// The real checks; SNMP asks with the given read community.
PingChecks DefaultPingChecks(std::string community = std::string(snmp::kDefaultCommunity));

// One method ("ipp", "9100", "snmp") or "all"; anything else fails with "unsupported method: %s".
// A single check's error is returned unchanged, with no results.
[[nodiscard]] Result<std::vector<PingCheckResult>> Ping(
    const Context& ctx, std::string_view method, const std::string& address,
    const PingChecks& checks = DefaultPingChecks());

// The three checks at once, each on a task of its own; results and errors in order of arrival.
// Any error makes the whole "some ping checks failed: ..." (the errors one per line) while the
// results that did come back are returned too.
[[nodiscard]] Result<std::vector<PingCheckResult>> runAllPings(
    const Context& ctx, const std::string& address, const PingChecks& checks = DefaultPingChecks());

// The 24 candidate URIs: schemes and ports (https 631, http 631, https 443, http 80) outside,
// paths (/ipp/print, /ipp/printer, /ipp, /printer, /print, /) inside. An IPv6 literal (any
// address with a colon) is put in square brackets.
std::vector<std::string> connectionURIs(std::string_view address);

// The attributes asked for by the IPP check.
const std::vector<std::string>& requestedAttributes();

// The IPP check's client: TLS 1.0 and up, certificates not verified, 10 s per request and
// kIPPAnswerTimeout for each of connect, TLS handshake and the answer's headers.
using IPPClientFactory = std::function<Result<std::shared_ptr<ippclient::IPPClient>>()>;
[[nodiscard]] Result<std::shared_ptr<ippclient::IPPClient>> newIPPClient();

[[nodiscard]] ippclient::GetPrinterAttributesResult getPrinterAttributesWithContext(
    const Context& ctx, std::shared_ptr<const ippclient::IPPClient> client, const std::string& uri,
    const std::vector<std::string>& requested);

// Every candidate URI is tried, except the other paths of a scheme and port that did not answer
// in time (a time-out of kIPPAnswerTimeout or kIPPRequestTimeout) and the other paths and schemes
// of a port that could not be connected to; each of those is listed as failed with the error of
// the candidate that gave its port up. A failure to answer successfully is a "FAILED" result, not
// an error, and so is the deadline passing with no URI found (the result's error is the
// deadline's); the error is set only when the client cannot be made (no result) or the context
// was cancelled with no URI found.
[[nodiscard]] Result<PingCheckResult> pingIPP(const Context& ctx, const std::string& address,
                                              const IPPClientFactory& newClient = newIPPClient);

[[nodiscard]] Result<PingCheckResult> ping9100(const Context& ctx, const std::string& address);

// ProbeDeviceInfo's shape (with the caller's context), so that tests can stand in for the device.
using ProbeFunc = std::function<Result<std::optional<snmpdeviceinfo::DeviceDescription>>(
    const Context&, std::string_view, std::string_view, Clock::duration,
    std::shared_ptr<snmp::AgentConnection>)>;
// The real device information probe, bounded by the caller's context.
Result<std::optional<snmpdeviceinfo::DeviceDescription>> probeDevice(
    const Context& ctx, std::string_view address, std::string_view community,
    Clock::duration timeout, std::shared_ptr<snmp::AgentConnection> mock);

// Text of the error of a device that answers SNMP but has no Printer MIB.
inline constexpr std::string_view kNoPrinterMib = "device does not support the Printer MIB";

// A time-out says which community went unanswered: "public" by name; a community of the site's own
// is a secret and stays unnamed, in the error and in the result's SNMP URI ("community=xxxxx").
[[nodiscard]] Result<PingCheckResult> pingSNMP(
    const Context& ctx, const std::string& address, const ProbeFunc& probe = probeDevice,
    std::string_view community = snmp::kDefaultCommunity);

// The error of an SNMP check that got no answer in time, with the community that was asked
// ("the device did not answer SNMP with community \"public\": ..."); other errors unchanged.
cv::Error withCommunityHint(const cv::Error& err, std::string_view community);

// "json": one indented JSON array and a line break; otherwise the text blocks, each followed by
// an empty line, with a line "---" between two blocks.
cv::Error printPingResults(std::ostream& out, const std::vector<PingCheckResult>& results,
                           std::string_view format);

}  // namespace cv::printers
