// Made-up outcomes of a run for the report's tests: the request and the five records as the
// groups left them, from all good to problems everywhere and groups that did not deliver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "checkrun/records.h"

namespace cv::testing_sets {

using namespace checkrun;

// One made-up outcome of a run: the request and the five records as the groups left them.
struct ResultSet {
  // Tests look a set up by this name, so each name must be unique within Sets().
  std::string name;
  CheckRequest request;
  BasicCheckResult basic;
  ProtocolCheckResult protocols;
  NetworkCheckResult network;
  PrinterCheckResult printer;
  PortCheckingResult ports;
  // Groups that delivered no record, each as group, status word and detail text. The verdict turns
  // each entry into a check.not-finished finding.
  std::vector<GroupNotChecked> not_checked;
};

// A failing endpoint always gets the error "timeout" and a passing one an empty error. The verdict
// test reports the failed EU endpoint in report_problems.txt as cloud.timeout.
inline CloudEndpointCheck Endpoint(std::string url, bool ok, std::string category,
                                   std::string region) {
  return CloudEndpointCheck{std::move(url), ok, ok ? "" : "timeout", std::move(category),
                            std::move(region)};
}

// Starts from a value-initialized ResultSet, so every record and request member a set does not
// fill keeps its default.
inline ResultSet Named(std::string name) {
  ResultSet s;
  s.name = std::move(name);
  return s;
}

// Builds every set anew on each call, and the sets come back in push order. Callers change copies,
// so one test never sees another's changes.
inline std::vector<ResultSet> Sets() {
  std::vector<ResultSet> sets;

  // Nothing selected: only the network group ran, and it missed the deadline.
  sets.push_back(Named("report_nothing_selected.txt"));

  // Gateway detection selected but the network group gave an empty record.
  ResultSet deadline = Named("report_network_deadline.txt");
  // Only gateway detection is selected and the network record stays empty. The verdict gives
  // gateway.check-failed and cloud.unreachable, both FAIL.
  deadline.request.CheckWebGateways = true;
  deadline.request.CheckCloudRegion = "";
  sets.push_back(deadline);

  // Everything passed.
  ResultSet good = Named("report_all_good.txt");
  good.request.ReadOSInfo = true;
  good.request.CheckWebGateways = true;
  good.request.CheckPorts = true;
  // The same host as in the EdgeNodePorts records below.
  good.request.PortCheckHost = "10.0.0.5";
  good.request.PrinterIP = "192.0.2.10";
  // Names the three protocol checks whose results are filled in below.
  good.request.Protocols = std::vector<std::string>{"RAW Port 9100", "IPP Port 631", "SNMP"};
  // Hostname, OS text, status and an empty warning, in the record's field order. The verdict test
  // later uses the OS text as a finding's subject.
  good.basic = {"desk-01", "windows (amd64) 10.0.22631", "OK", ""};
  good.network.DNSResolvers = std::vector<std::string>{"192.0.2.53", "2001:db8::53"};
  // One gateway not installed and one stopped: neither produces a WARN, since the all-good counts
  // are {16, 0, 0, 0}.
  good.network.WebGateways = std::vector<gateway::WebGatewayStatus>{
      {"Zscaler", "", "NONE", ""}, {"Fortinet", "stopped", "INACTIVE", "FortiClient"}};
  good.network.CloudCheckResult.OK = true;
  good.network.CloudCheckResult.Region = "ALL";
  // Seven endpoints across US and EU under region "ALL". Index 1 is the endpoint that one verdict
  // mix turns into a DNS failure.
  good.network.CloudCheckResult.Endpoints = std::vector<CloudEndpointCheck>{
      Endpoint("https://other.example.net", true, "Other", "US"),
      Endpoint("https://api.corvane.com", true, "Core Corvane", "US"),
      Endpoint("https://securetoken.googleapis.com", true, "Identity & Auth", "US"),
      Endpoint("https://storage.googleapis.com", true, "Scanning & Storage", "US"),
      Endpoint("https://eu.api.corvane.com", true, "Core Corvane", "EU"),
      Endpoint("https://hp.printerapps.corvane.com", true, "Devices & Apps", "EU"),
      Endpoint("https://eu.login.corvane.com", true, "Devices & Apps", "EU")};
  good.ports.Status = "SUCCESS";
  good.ports.EdgeNodePorts =
      std::vector<PortCheckResult>{{9263, "10.0.0.5", "OPEN", ""}, {9264, "10.0.0.5", "OPEN", ""}};
  good.printer = {"running", "idle", std::vector<std::string>{}, "OK", ""};
  auto ipp = std::make_shared<IPPCheckResult>();
  ipp->Status = "SUCCESS";
  // The doubled comma here, and the blank item in the SNMP list below, leave empty items that the
  // report has to handle.
  ipp->PrinterResults = std::vector<std::shared_ptr<IPPPrinterResult>>{
      std::make_shared<IPPPrinterResult>(IPPPrinterResult{
          "HP LaserJet M404", "application/pdf, image/urf,, application/postscript", "attempted",
          "ipp://192.0.2.10:631/ipp/print", "none, requesting-user-name"})};
  good.protocols.IPPCheckResult = ipp;
  good.protocols.SNMPCheckResult = std::make_shared<SNMPCheckResult>(
      SNMPCheckResult{"HP LaserJet M404", "PCL, PostScript, ,PDF", "SUCCESS", ""});
  good.protocols.Raw9100CheckResult =
      std::make_shared<Raw9100CheckResult>(Raw9100CheckResult{"OPEN", "SUCCESS", ""});
  sets.push_back(good);

  // Problems everywhere, with texts from hostile peers.
  ResultSet bad = Named("report_problems.txt");
  // Copies good's request, so the same checks are selected, and then narrows the region to "eu".
  bad.request = good.request;
  bad.request.CheckCloudRegion = "eu";
  // A two-line warning, with the newline inside the text.
  bad.basic = {"a-very-long-hostname", "linux (arm64) 6.1.0", "WARN",
               "Hostname is longer than 15 characters\nthe second warning"};
  // The first status holds an escape byte. The nameless entry with status "unknown" gives
  // gateway.detected WARN with an empty subject.
  bad.network.WebGateways = std::vector<gateway::WebGatewayStatus>{
      {"Zscaler", "Tunnel\x1b[2J up", "ACTIVE", "traffic is inspected"},
      {"", "", "unknown", ""},
      {"Fortinet", "", "NONE", "not installed"}};
  bad.network.CloudCheckResult.Region = "EU";
  bad.network.CloudCheckResult.Endpoints = std::vector<CloudEndpointCheck>{
      Endpoint("https://eu.api.corvane.com", false, "Core Corvane", ""),
      Endpoint("https://identitytoolkit.googleapis.com", true, "Identity & Auth", "")};
  bad.network.Error =
      Error::Join({Error::New("unable to get DNS resolvers: no adapters"), Error::New("timeout")});
  bad.ports.Status = "WARN";
  bad.ports.Error = "Some ports encountered errors during checking";
  // One closed port gives a FAIL, and errors and "filtered" states give port.error WARN. The
  // detail texts have 60 and 61 bytes, and 59 bytes plus a two-byte UTF-8 sequence, around a
  // 60-byte length.
  bad.ports.EdgeNodePorts =
      std::vector<PortCheckResult>{{9263, "10.0.0.5", "ERROR", "timeout"},
                                   {9264, "10.0.0.5", "CLOSED", "connection refused"},
                                   {9265, "10.0.0.5", "filtered", std::string(60, 'x')},
                                   {9266, "10.0.0.5", "ERROR", std::string(61, 'y')},
                                   {9267, "10.0.0.5", "ERROR", std::string(59, 'z') + "\xc3\xa9"}};
  // Status "down" gives printer.status.down FAIL with "down" as its subject. The state is
  // non-ASCII and the error holds a bell byte.
  bad.printer = {"down", "\xc3\xa9tat inconnu", std::vector<std::string>{"lowToner", "doorOpen"},
                 "FAIL", "device reports\x07 a fault"};
  // A FAIL with no printer results, which the verdict reports as printer.ipp.none.
  auto ipp_fail = std::make_shared<IPPCheckResult>();
  ipp_fail->Status = "FAIL";
  ipp_fail->Error = "no printer URI answered";
  bad.protocols.IPPCheckResult = ipp_fail;
  // The name holds escape and bell bytes. The timeout error gives printer.snmp.timeout FAIL.
  bad.protocols.SNMPCheckResult = std::make_shared<SNMPCheckResult>(
      SNMPCheckResult{"Evil\x1b]0;owned\x07 Printer", "", "FAIL", "request timed out"});
  // An empty port state with "connection refused" is reported as printer.raw.closed FAIL for 9100.
  bad.protocols.Raw9100CheckResult =
      std::make_shared<Raw9100CheckResult>(Raw9100CheckResult{"", "FAIL", "connection refused"});
  sets.push_back(bad);

  // A printer address without protocol checks, and a check aborted by Ctrl+C.
  ResultSet noproto = Named("report_printer_only.txt");
  noproto.request.PrinterIP = "192.0.2.10";
  // A region in mixed case.
  noproto.request.CheckCloudRegion = "Au";
  // The trailing space and std::nullopt alerts, unlike the empty list in good, are kept. State
  // "other" gives printer.status.attention INFO.
  noproto.printer = {"running ", "other", std::nullopt, "INFO", ""};
  // No protocols are selected in the request, yet an IPP record still carries an abort error.
  noproto.protocols.IPPCheckResult = std::make_shared<IPPCheckResult>();
  noproto.protocols.IPPCheckResult->Error = "check aborted";
  noproto.network.Error = Error::New("check aborted");
  sets.push_back(noproto);

  // A printer that does not exist, by name: the printer status fails with a long lookup error
  // and the protocol group misses the deadline.
  ResultSet late = Named("report_protocols_timeout.txt");
  // Reuses good's request and its basic, network and ports records. The protocol records stay
  // default, and their group is listed as not checked below.
  late.request = good.request;
  late.request.PrinterIP = "third-floor-east-wing-colour-mfp.printers.example.com";
  late.basic = good.basic;
  late.network = good.network;
  late.ports = good.ports;
  late.printer.Status = "FAIL";
  late.printer.Error =
      "error probing device: lookup third-floor-east-wing-colour-mfp.printers.example.com: no "
      "such host";
  // Group, status word and detail, which the verdict reports as check.not-finished TIMEOUT
  // protocols.
  late.not_checked = {{"protocols", "TIMEOUT", "the 60-second limit was reached"}};
  sets.push_back(late);

  // Ctrl+C while the network, ports, protocols and printer groups ran: their fall-back records.
  ResultSet aborted = Named("report_aborted.txt");
  aborted.request = good.request;
  aborted.basic = good.basic;
  aborted.network.Error = Error::New("check aborted");
  aborted.ports.Error = "check aborted";
  aborted.printer.Error = "check aborted";
  // Gives each protocol sub-result a fresh record whose only content is the abort error.
  for (auto* sub : {&aborted.protocols}) {
    sub->IPPCheckResult = std::make_shared<IPPCheckResult>();
    sub->IPPCheckResult->Error = "check aborted";
    sub->SNMPCheckResult = std::make_shared<SNMPCheckResult>();
    sub->SNMPCheckResult->Error = "check aborted";
    sub->Raw9100CheckResult = std::make_shared<Raw9100CheckResult>();
    sub->Raw9100CheckResult->Error = "check aborted";
  }
  // One ABORTED entry per group, in this order, which is the order the verdict lists them. Only
  // basic's two findings still count as OK.
  for (std::string group : {"network", "ports", "protocols", "printer"}) {
    aborted.not_checked.push_back({group, "ABORTED", "aborted"});
  }
  sets.push_back(aborted);

  return sets;
}

}  // namespace cv::testing_sets
