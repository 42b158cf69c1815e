// The records of interactive mode: the user's selection (CheckRequest), the result record of each
// check group, the overall CheckResult written to the log bundle, and the status vocabulary with
// its tags.
//
// JSON member names are the field names unless a field says otherwise. A list that its producer
// never filled is an empty optional (null); the two lists that a producer creates before filling
// (the cloud endpoint list of a network group that ran, the IPP printer list of a successful IPP
// check) are present and may be empty ([]). Absent references are null, except in CheckResult,
// where they are left out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "network/gateway.h"

namespace cv::checkrun {

// A status text: "OK", "SUCCESS", "WARN", "FAIL", "INFO", "SKIPPED" or "" as stored by the
// groups; the report also passes the display-only "NOT DETECTED", "OK Shorter than 15
// characters" and "UNKNOWN", and "TIMEOUT" and "ABORTED" for the rows of a group that did not
// deliver its record.
using CheckResultStatus = std::string;

inline constexpr std::string_view kStatusOK = "OK";
inline constexpr std::string_view kStatusSuccess = "SUCCESS";
inline constexpr std::string_view kStatusWarn = "WARN";
inline constexpr std::string_view kStatusFail = "FAIL";
inline constexpr std::string_view kStatusInfo = "INFO";
inline constexpr std::string_view kStatusSkipped = "SKIPPED";
inline constexpr std::string_view kStatusNotDetected = "NOT DETECTED";
inline constexpr std::string_view kStatusHostnameOK = "OK Shorter than 15 characters";
inline constexpr std::string_view kStatusUnknown = "UNKNOWN";
inline constexpr std::string_view kStatusTimeout = "TIMEOUT";
inline constexpr std::string_view kStatusAborted = "ABORTED";

// The tag of a status, matched without regard to case: the tag in its colour, and the same colour
// around an empty text. A status cell is the second followed by the first. The empty status
// gives two empty texts.
std::pair<std::string, std::string> formatStatus(std::string_view status);

// The labels of the three protocols, in the order the dialogue lists them.
inline constexpr std::string_view kProtocolRaw9100 = "RAW Port 9100";
inline constexpr std::string_view kProtocolIPP = "IPP Port 631";
inline constexpr std::string_view kProtocolSNMP = "SNMP";

struct CheckRequest {
  bool ReadOSInfo = false;
  bool RunSSLChecks = false;
  bool CheckWebGateways = false;
  std::string CheckCloudRegion;
  bool CheckIot = false;
  bool CheckPorts = false;
  std::string PortCheckHost;
  std::optional<std::vector<int>> PortCheckPorts;
  std::string PrinterIP;
  std::optional<std::vector<std::string>> Protocols;

  static constexpr std::string_view kTypeName = "types.CheckRequest";
  template <typename V>
  void Describe(V& v) const {
    v.Field("ReadOSInfo", "ReadOSInfo", ReadOSInfo);
    v.Field("RunSSLChecks", "RunSSLChecks", RunSSLChecks);
    v.Field("CheckWebGateways", "CheckWebGateways", CheckWebGateways);
    v.Field("CheckCloudRegion", "CheckCloudRegion", CheckCloudRegion);
    v.Field("CheckIot", "CheckIot", CheckIot);
    v.Field("CheckPorts", "CheckPorts", CheckPorts);
    v.Field("PortCheckHost", "PortCheckHost", PortCheckHost);
    v.Field("PortCheckPorts", "PortCheckPorts", PortCheckPorts);
    v.Field("PrinterIP", "PrinterIP", PrinterIP);
    v.Field("Protocols", "Protocols", Protocols);
  }
  bool operator==(const CheckRequest&) const = default;
};

struct BasicCheckResult {
  std::string Hostname;
  std::string OSInfo;
  CheckResultStatus Status;
  std::string Warning;

  static constexpr std::string_view kTypeName = "types.BasicCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Hostname", "Hostname", Hostname);
    v.Field("OSInfo", "OSInfo", OSInfo);
    v.Field("Status", "Status", Status);
    v.Field("Warning", "Warning", Warning);
  }
};

struct CloudEndpointCheck {
  std::string Endpoint;
  bool OK = false;
  std::string Error;
  std::string Category;
  std::string Region;

  static constexpr std::string_view kTypeName = "types.CloudEndpointCheck";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Endpoint", "Endpoint", Endpoint);
    v.Field("OK", "OK", OK);
    v.Field("Error", "Error", Error);
    v.Field("Category", "Category", Category);
    v.Field("Region", "Region", Region);
  }
};

// Whether something re-signs the cloud connections (tlsintercept::Finding): the product or the
// root's owner, the root's name and how many endpoints showed it. Left out of the JSON when not
// inspected.
struct TLSInspectionResult {
  bool Inspected = false;
  std::string By;
  std::string Root;
  int Endpoints = 0;

  bool IsEmpty() const { return !Inspected; }
  static constexpr std::string_view kTypeName = "types.TLSInspectionResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Inspected", "Inspected", Inspected);
    v.Field("By", "By", By);
    v.Field("Root", "Root", Root);
    v.Field("Endpoints", "Endpoints", Endpoints);
  }
};

struct CloudCheckResult {
  bool OK = false;
  std::string Error;
  std::string Region;
  std::optional<std::vector<CloudEndpointCheck>> Endpoints;
  // The system's proxy settings name a proxy that the checks did not use (netinfo::
  // FindSystemProxy); empty when not.
  std::string SystemProxyWarning;
  TLSInspectionResult TLSInspection;

  static constexpr std::string_view kTypeName = "types.CloudCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("OK", "OK", OK);
    v.Field("Error", "Error", Error);
    v.Field("Region", "Region", Region);
    v.Field("Endpoints", "Endpoints", Endpoints);
    v.Field("SystemProxyWarning", "SystemProxyWarning", SystemProxyWarning, json::kOmitEmpty);
    v.Field("TLSInspection", "TLSInspection", TLSInspection, json::kOmitEmpty);
  }
};

struct IotCheckResult {
  bool OK = false;
  std::string Warning;
  std::string Broker;

  static constexpr std::string_view kTypeName = "types.IotCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("OK", "OK", OK);
    v.Field("Warning", "Warning", Warning);
    v.Field("Broker", "Broker", Broker);
  }
};

// The network group's error in JSON: null without an error, {} with one (its text stays out of
// the JSON, as an error value has no members to show).
struct ErrorPresence {
  const cv::Error& err;
  void WriteJson(json::Writer& w) const;
  std::string DumpText() const;
};

struct NetworkCheckResult {
  std::optional<std::vector<std::string>> DNSResolvers;
  std::optional<std::vector<gateway::WebGatewayStatus>> WebGateways;
  checkrun::CloudCheckResult CloudCheckResult;
  checkrun::IotCheckResult IotCheckResult;
  cv::Error Error;

  static constexpr std::string_view kTypeName = "types.NetworkCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("DNSResolvers", "DNSResolvers", DNSResolvers);
    v.Field("WebGateways", "WebGateways", WebGateways);
    v.Field("CloudCheckResult", "CloudCheckResult", CloudCheckResult);
    v.Field("IotCheckResult", "IotCheckResult", IotCheckResult);
    v.Field("Error", "Error", ErrorPresence{Error});
  }
};

struct PortCheckResult {
  int Port = 0;
  std::string Host;
  std::string Status;  // "OPEN", "CLOSED" or "ERROR"
  std::string Error;

  static constexpr std::string_view kTypeName = "types.PortCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Port", "Port", Port);
    v.Field("Host", "Host", Host);
    v.Field("Status", "Status", Status);
    v.Field("Error", "Error", Error);
  }
};

struct PortCheckingResult {
  std::optional<std::vector<PortCheckResult>> EdgeNodePorts;
  CheckResultStatus Status;
  std::string Error;

  static constexpr std::string_view kTypeName = "types.PortCheckingResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("EdgeNodePorts", "EdgeNodePorts", EdgeNodePorts);
    v.Field("Status", "Status", Status);
    v.Field("Error", "Error", Error);
  }
};

struct IPPPrinterResult {
  std::string MakeModel;
  std::string DocumentFormats;
  std::string PDLOverrideSupported;
  std::string IPPURL;
  std::string URIAuthenticationSupported;

  static constexpr std::string_view kTypeName = "types.IPPPrinterResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("MakeModel", "MakeModel", MakeModel);
    v.Field("DocumentFormats", "DocumentFormats", DocumentFormats);
    v.Field("PDLOverrideSupported", "PDLOverrideSupported", PDLOverrideSupported);
    v.Field("IPPURL", "IPPURL", IPPURL);
    v.Field("URIAuthenticationSupported", "URIAuthenticationSupported", URIAuthenticationSupported);
  }
};

struct IPPCheckResult {
  std::optional<std::vector<std::shared_ptr<IPPPrinterResult>>> PrinterResults;
  CheckResultStatus Status;
  std::string Error;

  static constexpr std::string_view kTypeName = "types.IPPCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("PrinterResults", "PrinterResults", PrinterResults);
    v.Field("Status", "Status", Status);
    v.Field("Error", "Error", Error);
  }
};

struct SNMPCheckResult {
  std::string MakeModel;
  std::string SupportedPDLs;
  CheckResultStatus Status;
  std::string Error;

  static constexpr std::string_view kTypeName = "types.SNMPCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("MakeModel", "MakeModel", MakeModel);
    v.Field("SupportedPDLs", "SupportedPDLs", SupportedPDLs);
    v.Field("Status", "Status", Status);
    v.Field("Error", "Error", Error);
  }
};

struct Raw9100CheckResult {
  std::string RawPortStatus;
  CheckResultStatus Status;
  std::string Error;

  static constexpr std::string_view kTypeName = "types.Raw9100CheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("RawPortStatus", "RawPortStatus", RawPortStatus);
    v.Field("Status", "Status", Status);
    v.Field("Error", "Error", Error);
  }
};

struct ProtocolCheckResult {
  std::string PrinterIP;
  std::shared_ptr<checkrun::IPPCheckResult> IPPCheckResult;
  std::shared_ptr<checkrun::SNMPCheckResult> SNMPCheckResult;
  std::shared_ptr<checkrun::Raw9100CheckResult> Raw9100CheckResult;

  static constexpr std::string_view kTypeName = "types.ProtocolCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("PrinterIP", "PrinterIP", PrinterIP);
    v.Field("IPPCheckResult", "IPPCheckResult", IPPCheckResult);
    v.Field("SNMPCheckResult", "SNMPCheckResult", SNMPCheckResult);
    v.Field("Raw9100CheckResult", "Raw9100CheckResult", Raw9100CheckResult);
  }
};

struct PrinterCheckResult {
  std::string DeviceStatus;
  std::string PrinterStatus;
  std::optional<std::vector<std::string>> PrinterErrorState;
  CheckResultStatus Status;
  std::string Error;

  static constexpr std::string_view kTypeName = "types.PrinterCheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("DeviceStatus", "deviceStatus", DeviceStatus);
    v.Field("PrinterStatus", "printerStatus", PrinterStatus);
    v.Field("PrinterErrorState", "printerErrorState", PrinterErrorState);
    v.Field("Status", "Status", Status);
    v.Field("Error", "Error", Error);
  }
};

// A check group that had not delivered its record when the run ended: the deadline passed
// (TIMEOUT) or Ctrl+C ended the wait (ABORTED). Its record is empty or the "check aborted"
// fall-back, so the report shows its rows as not checked rather than as findings.
struct GroupNotChecked {
  std::string Group;         // the group's member name in CheckResult: "basic", "network", ...
  CheckResultStatus Status;  // kStatusTimeout or kStatusAborted
  std::string Reason;        // "the 60-second limit was reached" or "aborted"

  static constexpr std::string_view kTypeName = "types.GroupNotChecked";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Group", "group", Group);
    v.Field("Status", "status", Status);
    v.Field("Reason", "reason", Reason);
  }
  bool operator==(const GroupNotChecked&) const = default;
};

// The member names of the five groups in CheckResult, which GroupNotChecked::Group holds.
inline constexpr std::string_view kGroupBasic = "basic";
inline constexpr std::string_view kGroupProtocols = "protocols";
inline constexpr std::string_view kGroupNetwork = "network";
inline constexpr std::string_view kGroupPrinter = "printer";
inline constexpr std::string_view kGroupPorts = "ports";

// The entry of `group`, or null when it delivered (or was never started).
const GroupNotChecked* FindNotChecked(const std::vector<GroupNotChecked>& list,
                                      std::string_view group);

// The overall result of a run, as written to the log bundle. "notChecked" lists the groups that
// did not deliver and is left out when every group did.
struct CheckResult {
  std::shared_ptr<BasicCheckResult> Basic;
  std::shared_ptr<ProtocolCheckResult> Protocols;
  std::shared_ptr<NetworkCheckResult> Network;
  std::shared_ptr<PrinterCheckResult> Printer;
  std::shared_ptr<PortCheckingResult> Ports;
  std::vector<GroupNotChecked> NotChecked;

  static constexpr std::string_view kTypeName = "types.CheckResult";
  template <typename V>
  void Describe(V& v) const {
    v.Field("Basic", "basic", Basic, json::kOmitEmpty);
    v.Field("Protocols", "protocols", Protocols, json::kOmitEmpty);
    v.Field("Network", "network", Network, json::kOmitEmpty);
    v.Field("Printer", "printer", Printer, json::kOmitEmpty);
    v.Field("Ports", "ports", Ports, json::kOmitEmpty);
    v.Field("NotChecked", "notChecked", NotChecked, json::kOmitEmpty);
  }
};

}  // namespace cv::checkrun
