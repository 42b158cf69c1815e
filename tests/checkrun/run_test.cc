#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/cvlog.h"
#include "checkrun/builders.h"
#include "checkrun/fake_deps.h"
#include "checkrun/groups.h"
#include "checkrun/run.h"
#include "fakes/fake_env.h"
#include "http/proxy.h"
#include "network/endpoints.h"

namespace cv::checkrun {
namespace {

using namespace std::chrono_literals;

using printers::PingCheckResult;
using namespace testing_deps;

// ---- Status rules ----

TEST(ClassifySNMPStatusTest, Rules) {
  struct Case {
    std::string device, printer;
    std::vector<std::string> errors;
    std::string want;
  };
  const Case cases[] = {
      {"running ", "other", {}, "INFO"},
      {"running", "idle", {"lowPaper"}, "WARN"},
      {"warning", "idle", {"noToner", "doorOpen"}, "WARN"},
      {"offline", "idle", {}, "FAIL"},
      {"Down", "printing", {}, "FAIL"},
      {" unknown", "idle", {}, "FAIL"},
      {"testing", "unknown", {}, "WARN"},  // WARN is not lowered to INFO
      {"running", "idle", {}, "OK"},
      {"", "printing", {}, "OK"},
      {"unreachable", "unreachable", {}, "OK"},
      {"ok", " UNKNOWN ", {"jammed"}, "INFO"},  // INFO is not raised to WARN
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifySNMPStatus(c.device, c.printer, c.errors), c.want)
        << c.device << " / " << c.printer << " / " << c.errors.size();
  }
}

TEST(JudgePortsTest, Rules) {
  auto ports = [](std::vector<std::string> states) {
    std::vector<PortCheckResult> out;
    for (size_t i = 0; i < states.size(); ++i) out.push_back({int(9263 + i), "h", states[i], ""});
    return out;
  };
  struct Case {
    std::vector<std::string> states;
    std::string status, error;
  };
  const Case cases[] = {
      {{"CLOSED", "CLOSED", "CLOSED"}, "FAIL", "All edge node ports are closed"},
      {{"OPEN", "CLOSED", "CLOSED"}, "WARN", "Some edge node ports are closed"},
      {{"OPEN", "ERROR", "CLOSED"}, "WARN", "Some ports encountered errors during checking"},
      {{"ERROR"}, "WARN", "Some ports encountered errors during checking"},
      {{}, "INFO", ""},
      {{"OPEN", "OPEN", "OPEN"}, "SUCCESS", ""},
      {{"FILTERED"}, "INFO", ""},
  };
  for (const Case& c : cases) {
    PortVerdict v = judgePorts(ports(c.states));
    EXPECT_EQ(v.status, c.status) << ::testing::PrintToString(c.states);
    EXPECT_EQ(v.error, c.error) << ::testing::PrintToString(c.states);
  }
}

// ---- Builders ----

PingOutcome Pinged(std::string status, std::string error, printers::PrinterMap printers = {}) {
  PingCheckResult r;
  r.Status = std::move(status);
  r.Error = std::move(error);
  r.Printers = std::move(printers);
  return {{r}, Error()};
}

TEST(BuildersTest, FailuresAreTheSameForAllThree) {
  struct Case {
    std::string name;
    PingOutcome ping;
    std::string error;
  };
  const Case cases[] = {
      {"error", {{}, Error::New("dial tcp: refused")}, "dial tcp: refused"},
      {"no result", {{}, Error()}, ""},
      {"not success", Pinged("FAILED", "no answer on 9100"), "no answer on 9100"},
  };
  for (const Case& c : cases) {
    Raw9100CheckResult raw = buildRaw9100Result(c.ping);
    IPPCheckResult ipp = buildIPPResult(c.ping);
    SNMPCheckResult snmp = buildSNMPResult(c.ping);
    EXPECT_EQ(raw.Status, "FAIL") << c.name;
    EXPECT_EQ(raw.RawPortStatus, "") << c.name;
    EXPECT_EQ(raw.Error, c.error) << c.name;
    EXPECT_EQ(ipp.Status, "FAIL") << c.name;
    EXPECT_EQ(ipp.Error, c.error) << c.name;
    EXPECT_FALSE(ipp.PrinterResults) << c.name;
    EXPECT_EQ(snmp.Status, "FAIL") << c.name;
    EXPECT_EQ(snmp.Error, c.error) << c.name;
  }
}

TEST(BuildersTest, Successes) {
  auto info = std::make_shared<printers::Info>();
  info->MakeModel = "HP LaserJet";
  info->DocumentFormats = {"application/pdf", "image/urf"};
  info->URIAuthenticationSupported = {"none", "basic"};
  info->PDLOverrideSupported = "attempted";
  info->SupportedPDLs = {"PCL 5e", "PostScript 3"};
  printers::PrinterMap map;
  map["ipp://p/ipp/print"] = info;
  map["ipps://p/ipp/print"] = info;

  Raw9100CheckResult raw = buildRaw9100Result(Pinged("SUCCESS", ""));
  EXPECT_EQ(raw.Status, "SUCCESS");
  EXPECT_EQ(raw.RawPortStatus, "OPEN");

  IPPCheckResult ipp = buildIPPResult(Pinged("SUCCESS", "", map));
  EXPECT_EQ(ipp.Status, "SUCCESS");
  ASSERT_TRUE(ipp.PrinterResults);
  ASSERT_EQ(ipp.PrinterResults->size(), 2u);
  const IPPPrinterResult& first = *ipp.PrinterResults->front();
  EXPECT_EQ(first.IPPURL, "ipp://p/ipp/print");
  EXPECT_EQ(first.MakeModel, "HP LaserJet");
  EXPECT_EQ(first.DocumentFormats, "application/pdf, image/urf");
  EXPECT_EQ(first.URIAuthenticationSupported, "none, basic");
  EXPECT_EQ(first.PDLOverrideSupported, "attempted");
  // A success without URIs keeps the list it made: [] in the bundle, not null.
  IPPCheckResult none = buildIPPResult(Pinged("SUCCESS", ""));
  ASSERT_TRUE(none.PrinterResults);
  EXPECT_TRUE(none.PrinterResults->empty());

  printers::PrinterMap one;
  one["127.0.0.20"] = info;
  SNMPCheckResult snmp = buildSNMPResult(Pinged("SUCCESS", "", one));
  EXPECT_EQ(snmp.Status, "SUCCESS");
  EXPECT_EQ(snmp.MakeModel, "HP LaserJet");
  EXPECT_EQ(snmp.SupportedPDLs, "PCL 5e, PostScript 3");
}

TEST(GetProtocolValueTest, MapsKnownLabelsInOrder) {
  EXPECT_EQ(getProtocolValue({"RAW Port 9100", "IPP Port 631", "SNMP"}),
            (std::vector<std::string>{"9100", "ipp", "snmp"}));
  EXPECT_EQ(getProtocolValue({"SNMP", "FTP", "snmp", "RAW Port 9100"}),
            (std::vector<std::string>{"snmp", "9100"}));
}

// ---- getResult ----

TEST(GetResultTest, ThreeOutcomes) {
  auto record = std::make_shared<const PortCheckingResult>(PortCheckingResult{{}, "OK", ""});
  auto fallback = std::make_shared<const PortCheckingResult>(PortCheckingResult{{}, "", "aborted"});
  using Queue = Channel<std::shared_ptr<const PortCheckingResult>>;

  {  // a record wins, also over an ended context
    Queue q(1);
    q.TrySend(record);
    auto [ctx, cancel] = WithCancel(Background());
    cancel();
    EXPECT_EQ(getResult<PortCheckingResult>(ctx, q, fallback), record);
  }
  {  // a record that arrives while waiting
    Queue q(1);
    std::thread later([q, record]() mutable {
      std::this_thread::sleep_for(50ms);
      q.TrySend(record);
    });
    EXPECT_EQ(getResult<PortCheckingResult>(Background(), q, fallback), record);
    later.join();
  }
  {  // cancelled: the fall-back
    Queue q(1);
    auto [ctx, cancel] = WithCancel(Background());
    std::thread later([cancel = cancel] {
      std::this_thread::sleep_for(50ms);
      cancel();
    });
    EXPECT_EQ(getResult<PortCheckingResult>(ctx, q, fallback), fallback);
    later.join();
  }
  {  // the deadline: nothing
    Queue q(1);
    auto [ctx, cancel] = WithTimeout(Background(), 50ms);
    EXPECT_EQ(getResult<PortCheckingResult>(ctx, q, fallback), nullptr);
    cancel();
  }
}

// ---- The groups over fake checks ----

TEST(GroupsTest, ProgressStepsPerGroup) {
  auto f = std::make_shared<Fakes>();
  Deps deps = FakeDeps(f);
  CheckRequest all = Everything();
  CheckRequest one_region = all;
  one_region.CheckCloudRegion = "eu";
  CheckRequest none;
  struct Case {
    std::string name;
    std::function<void(const ProgressStep&)> run;
    int want;
  };
  const Case cases[] = {
      {"basic", [&](auto& s) { performBasicChecks(Background(), s, all, deps); }, 2},
      {"basic, not selected", [&](auto& s) { performBasicChecks(Background(), s, none, deps); }, 1},
      {"network, all regions", [&](auto& s) { performNetworkChecks(Background(), s, all, deps); },
       6},
      {"network, one region",
       [&](auto& s) { performNetworkChecks(Background(), s, one_region, deps); }, 2},
      {"ports", [&](auto& s) { performPortChecking(Background(), s, all, deps); }, 4},
      {"ports, not selected", [&](auto& s) { performPortChecking(Background(), s, none, deps); },
       1},
      {"protocols", [&](auto& s) { performProtocolChecks(Background(), s, all, deps); }, 6},
      {"protocols, none", [&](auto& s) { performProtocolChecks(Background(), s, none, deps); }, 1},
      {"printer", [&](auto& s) { performPrinterStatusCheck(Background(), s, all, deps); }, 4},
      {"printer, no address",
       [&](auto& s) { performPrinterStatusCheck(Background(), s, none, deps); }, 2},
  };
  for (const Case& c : cases) {
    StepCounter steps;
    c.run(steps.step());
    EXPECT_EQ(steps.count(), c.want) << c.name;
  }
}

TEST(GroupsTest, BasicJoinsWarnings) {
  auto f = std::make_shared<Fakes>();
  Deps deps = FakeDeps(f);
  deps.Hostname = [](const Context&) {
    return host::HostnameResult{"a-very-long-hostname", "Hostname is longer than 15"};
  };
  deps.OSInfo = [](const Context&) {
    return host::OSInfoResult{"unknown", "unknown", "unknown", "version unavailable"};
  };
  StepCounter steps;
  BasicCheckResult r = performBasicChecks(Background(), steps.step(), Everything(), deps);
  EXPECT_EQ(r.Hostname, "a-very-long-hostname");
  EXPECT_EQ(r.OSInfo, "unknown (unknown) unknown");
  EXPECT_EQ(r.Warning, "Hostname is longer than 15\nversion unavailable");
  EXPECT_EQ(r.Status, "WARN");

  BasicCheckResult good = performBasicChecks(Background(), steps.step(), Everything(), FakeDeps(f));
  EXPECT_EQ(good.OSInfo, "windows (amd64) 10.0.22631");
  EXPECT_EQ(good.Status, "OK");
}

TEST(GroupsTest, NetworkJoinsErrorsAndCategorises) {
  auto f = std::make_shared<Fakes>();
  Deps deps = FakeDeps(f);
  deps.DNSResolvers = [](const Context&) -> Result<dnsresolvers::ResolverList> {
    return {std::vector<std::string>{"10.0.0.1"}, Error::New("powershell failed")};
  };
  deps.WebGateways = [](const Context&) -> Result<std::optional<gateway::Findings>> {
    return {std::nullopt, Error::New("failed to retrieve web gateway status from all probers")};
  };
  deps.ProbeCloud = [](const Context&,
                       const std::string& region) -> Result<cloudconn::CloudConnectionResult> {
    cloudconn::CloudConnectionResult r;
    r.Region = region;
    r.Checks = {{"https://api.corvane.com", true, ""},
                {"https://securetoken.googleapis.com", false, "timeout: no answer"},
                {"https://eu.send.corvane.com", false, ""}};
    r.OK = false;
    return {r, Error::New("https://securetoken.googleapis.com: timeout: no answer")};
  };
  CheckRequest req = Everything();
  req.CheckCloudRegion = " EU ";
  StepCounter steps;
  NetworkCheckResult r = performNetworkChecks(Background(), steps.step(), req, deps);

  EXPECT_EQ(r.DNSResolvers, (std::vector<std::string>{"10.0.0.1"}));  // kept despite the error
  EXPECT_FALSE(r.WebGateways);
  EXPECT_EQ(r.Error.Message(),
            "unable to get DNS resolvers: powershell failed\n"
            "failed to retrieve web gateway status from all probers\n"
            "timeout: no answer");
  const CloudCheckResult& cloud = r.CloudCheckResult;
  EXPECT_FALSE(cloud.OK);
  EXPECT_EQ(cloud.Region, "EU");
  EXPECT_EQ(cloud.Error, "https://securetoken.googleapis.com: timeout: no answer");
  ASSERT_TRUE(cloud.Endpoints);
  ASSERT_EQ(cloud.Endpoints->size(), 3u);
  EXPECT_EQ((*cloud.Endpoints)[0].Category, "Core Corvane");
  EXPECT_EQ((*cloud.Endpoints)[1].Category, "Identity & Auth");
  EXPECT_EQ((*cloud.Endpoints)[1].Error, "timeout: no answer");
  EXPECT_EQ((*cloud.Endpoints)[2].Category, "Scanning & Storage");
  for (const auto& e : *cloud.Endpoints) EXPECT_EQ(e.Region, "EU");
}

TEST(GroupsTest, NetworkAllRegionsInOrderWithTheirErrors) {
  auto f = std::make_shared<Fakes>();
  Deps deps = FakeDeps(f);
  auto probe = deps.ProbeCloud;
  // Regions answer out of order; two fail with region-level errors.
  deps.ProbeCloud = [probe](const Context& ctx, const std::string& region) {
    if (region == "us") std::this_thread::sleep_for(50ms);
    auto r = probe(ctx, region);
    if (region == "uk" || region == "us") r.err = Error::New(region + " down");
    return r;
  };
  CheckRequest req = Everything();
  req.CheckWebGateways = false;
  StepCounter steps;
  NetworkCheckResult r = performNetworkChecks(Background(), steps.step(), req, deps);
  EXPECT_EQ(r.CloudCheckResult.Region, "ALL");
  EXPECT_TRUE(r.CloudCheckResult.OK);  // only the results' own flags change it
  EXPECT_EQ(r.CloudCheckResult.Error, "us down; uk down");
  ASSERT_EQ(r.CloudCheckResult.Endpoints->size(), 10u);
  std::vector<std::string> regions;
  for (const auto& e : *r.CloudCheckResult.Endpoints) regions.push_back(e.Region);
  EXPECT_EQ(regions,
            (std::vector<std::string>{"US", "US", "EU", "EU", "UK", "UK", "AU", "AU", "CA", "CA"}));
  EXPECT_FALSE(r.Error);
  EXPECT_FALSE(r.WebGateways);                               // not selected: never filled
  EXPECT_FALSE(r.CloudCheckResult.TLSInspection.Inspected);  // no chains seen
}

// The record carries the finding over every region's chains; without one, results.json stays as
// it was.
TEST(GroupsTest, NetworkTLSInspectionFinding) {
  auto f = std::make_shared<Fakes>();
  Deps deps = FakeDeps(f);
  http::PeerChain own{{"Corvane CA", "Corvane"}, {"Corvane Root", "Corvane"}, ""};
  const http::PeerChain proxy{{"Corp Issuing", "Example Corp"}, {"Corp Root", "Example Corp"}, ""};
  auto run = [&](const http::PeerChain& google) {
    deps.ProbeCloud = [own, google](
                          const Context&,
                          const std::string& region) -> Result<cloudconn::CloudConnectionResult> {
      cloudconn::CloudConnectionResult r;
      r.Region = region;
      r.OK = true;
      r.Checks = {{"https://" + region + ".vellis.corvane.com", true, "", own},
                  {"https://securetoken.googleapis.com", true, "", google}};
      return {r, Error()};
    };
    CheckRequest req = Everything();
    StepCounter steps;
    return performNetworkChecks(Background(), steps.step(), req, deps);
  };
  NetworkCheckResult ordinary = run(
      http::PeerChain{{"GTS CA 1C3", "Google Trust Services LLC"}, {"GTS Root R1", "Google"}, ""});
  EXPECT_FALSE(ordinary.CloudCheckResult.TLSInspection.Inspected);
  EXPECT_EQ(json::MarshalIndent(ordinary)->find("TLSInspection"), std::string::npos);

  // The proxy re-signs everything: one root for both organisations, 5 vellis hosts and 1 token.
  own = proxy;
  NetworkCheckResult inspected = run(proxy);
  const TLSInspectionResult& tls = inspected.CloudCheckResult.TLSInspection;
  EXPECT_TRUE(tls.Inspected);
  EXPECT_EQ(tls.By, "Example Corp");
  EXPECT_EQ(tls.Root, "Corp Root (Example Corp)");
  EXPECT_EQ(tls.Endpoints, 6);
  const std::string want =
      "\"TLSInspection\": {\n"
      "      \"Inspected\": true,\n"
      "      \"By\": \"Example Corp\",\n"
      "      \"Root\": \"Corp Root (Example Corp)\",\n"
      "      \"Endpoints\": 6\n"
      "    }";
  EXPECT_NE(json::MarshalIndent(inspected)->find(want), std::string::npos)
      << *json::MarshalIndent(inspected);
}

TEST(GroupsTest, PortsDefaultsAndOwnLimit) {
  auto f = std::make_shared<Fakes>();
  StepCounter steps;
  CheckRequest req = Everything();
  PortCheckingResult r = performPortChecking(Background(), steps.step(), req, FakeDeps(f));
  EXPECT_EQ(f->ports_asked, (std::vector<int>{9263, 9264, 9266}));
  EXPECT_EQ(f->port_timeout, 10s);
  ASSERT_TRUE(r.EdgeNodePorts);
  ASSERT_EQ(r.EdgeNodePorts->size(), 3u);
  EXPECT_EQ((*r.EdgeNodePorts)[1].Status, "CLOSED");
  EXPECT_EQ((*r.EdgeNodePorts)[1].Host, "10.0.0.5");
  EXPECT_EQ(r.Status, "WARN");
  EXPECT_EQ(r.Error, "Some edge node ports are closed");

  req.PortCheckPorts = std::vector<int>{9100};
  PortCheckingResult own = performPortChecking(Background(), steps.step(), req, FakeDeps(f));
  EXPECT_EQ(f->ports_asked, (std::vector<int>{9100}));
  EXPECT_EQ(own.Status, "SUCCESS");
}

TEST(GroupsTest, ProtocolsPingEachMethodAndSkipTheRest) {
  auto f = std::make_shared<Fakes>();
  StepCounter steps;
  CheckRequest req = Everything();
  req.Protocols = std::vector<std::string>{"SNMP", "RAW Port 9100"};
  ProtocolCheckResult r = performProtocolChecks(Background(), steps.step(), req, FakeDeps(f));
  EXPECT_EQ(f->pinged, (std::vector<std::string>{"snmp@192.0.2.10", "9100@192.0.2.10"}));
  EXPECT_EQ(r.PrinterIP, "192.0.2.10");
  ASSERT_TRUE(r.Raw9100CheckResult && r.IPPCheckResult && r.SNMPCheckResult);
  EXPECT_EQ(r.Raw9100CheckResult->Status, "FAIL");
  EXPECT_EQ(r.Raw9100CheckResult->Error, "connection refused");
  EXPECT_EQ(r.IPPCheckResult->Status, "SKIPPED");
  EXPECT_EQ(r.SNMPCheckResult->Status, "SUCCESS");
  EXPECT_EQ(r.SNMPCheckResult->MakeModel, "Kyocera");
  EXPECT_EQ(steps.count(), 5);  // one per method that ran

  CheckRequest no_printer = Everything();
  no_printer.PrinterIP.clear();
  ProtocolCheckResult empty =
      performProtocolChecks(Background(), steps.step(), no_printer, FakeDeps(f));
  EXPECT_FALSE(empty.IPPCheckResult || empty.SNMPCheckResult || empty.Raw9100CheckResult);
}

TEST(GroupsTest, PrinterStatusOutcomes) {
  auto f = std::make_shared<Fakes>();
  CheckRequest req = Everything();
  req.PrinterIP = " 192.0.2.10 ";
  StepCounter steps;
  PrinterCheckResult r = performPrinterStatusCheck(Background(), steps.step(), req, FakeDeps(f));
  EXPECT_EQ(f->snmp_address, "192.0.2.10");
  EXPECT_EQ(f->snmp_id, " 192.0.2.10 ");  // the printer id is the address as given
  EXPECT_EQ(f->snmp_community, "public");
  EXPECT_EQ(r.DeviceStatus, "running");
  EXPECT_EQ(r.PrinterStatus, "idle");
  EXPECT_EQ(r.PrinterErrorState, (std::vector<std::string>{"lowToner"}));
  EXPECT_EQ(r.Status, "WARN");
  EXPECT_EQ(r.Error, "");

  f->snmp_answer = [] {
    return Result<std::optional<snmpcollector::PrinterStatus>>{
        std::nullopt, Error::New("error probing device: request timeout")};
  };
  PrinterCheckResult failed =
      performPrinterStatusCheck(Background(), steps.step(), req, FakeDeps(f));
  EXPECT_EQ(failed.Status, "FAIL");
  EXPECT_EQ(failed.Error, "error probing device: request timeout");
  EXPECT_FALSE(failed.PrinterErrorState);

  f->snmp_answer = [] { return Result<std::optional<snmpcollector::PrinterStatus>>{}; };
  PrinterCheckResult nil = performPrinterStatusCheck(Background(), steps.step(), req, FakeDeps(f));
  EXPECT_EQ(nil.Status, "FAIL");
  EXPECT_EQ(nil.Error, "printer status unavailable (nil response)");
}

// ---- All groups at once ----

TEST(ExecuteAllChecksTest, EverythingSelected) {
  auto f = std::make_shared<Fakes>();
  StepCounter steps;
  GroupResults r = executeAllChecks(Background(), steps.step(), Everything(), FakeDeps(f));
  // 2 + 6 + 4 + 6 + 4 and one at the end; Main adds one before and one after.
  EXPECT_EQ(steps.count() + 2, kMaxProgressSteps);
  EXPECT_EQ(r.basic.Status, "OK");
  EXPECT_EQ(r.network.CloudCheckResult.Endpoints->size(), 10u);
  EXPECT_EQ(r.ports.Status, "WARN");
  EXPECT_EQ(r.printer.Status, "WARN");
  // The protocols record handed on has the sub-records but no printer address.
  EXPECT_EQ(r.protocols.PrinterIP, "");
  ASSERT_TRUE(r.protocols.IPPCheckResult);
  EXPECT_EQ(r.protocols.IPPCheckResult->Status, "SUCCESS");
  EXPECT_EQ(r.protocols.Raw9100CheckResult->Status, "FAIL");
}

TEST(ExecuteAllChecksTest, NothingSelectedRunsOnlyTheNetworkGroup) {
  auto f = std::make_shared<Fakes>();
  StepCounter steps;
  CheckRequest none;
  GroupResults r = executeAllChecks(Background(), steps.step(), none, FakeDeps(f));
  EXPECT_EQ(f->probed.size(), 5u);
  EXPECT_TRUE(f->pinged.empty());
  EXPECT_TRUE(f->snmp_address.empty());
  EXPECT_TRUE(f->ports_asked.empty());
  EXPECT_EQ(steps.count(), 7);  // the network group's 6 and the one at the end
  // Empty records, statuses included.
  EXPECT_EQ(r.basic.Status, "");
  EXPECT_EQ(r.basic.Hostname, "");
  EXPECT_EQ(r.ports.Status, "");
  EXPECT_FALSE(r.ports.EdgeNodePorts);
  EXPECT_EQ(r.printer.Status, "");
  EXPECT_FALSE(r.protocols.IPPCheckResult);
  EXPECT_EQ(r.network.CloudCheckResult.Region, "ALL");
}

TEST(ExecuteAllChecksTest, DeadlineLeavesLateGroupsEmptyAndStopsTheStatusQuery) {
  auto f = std::make_shared<Fakes>();
  f->block_ping = true;
  f->block_snmp = true;  // both answer the moment the deadline passes
  StepCounter steps;
  const Clock::time_point t0 = Clock::now();
  GroupResults r = executeAllChecks(Background(), steps.step(), Everything(), FakeDeps(f), 500ms);
  const Clock::duration took = Clock::now() - t0;
  EXPECT_LT(took, 500ms + 1s);
  // Groups that delivered in time keep their records; those cut short are empty (not "aborted",
  // and not the failures their interrupted checks returned).
  EXPECT_EQ(r.basic.Status, "OK");
  EXPECT_EQ(r.ports.Status, "WARN");
  EXPECT_EQ(r.network.CloudCheckResult.Endpoints->size(), 10u);
  EXPECT_EQ(r.printer.Status, "");
  EXPECT_EQ(r.printer.Error, "");
  EXPECT_FALSE(r.protocols.IPPCheckResult);
  EXPECT_EQ(r.not_checked,
            (std::vector<GroupNotChecked>{{"protocols", "TIMEOUT", "the 500ms limit was reached"},
                                          {"printer", "TIMEOUT", "the 500ms limit was reached"}}));
  f->WaitIdle();
  // The status query saw a cancellation (which stops its collector in every phase), not the
  // deadline, which it would ignore while opening its connection.
  EXPECT_TRUE(f->snmp_ctx_end.Is(ErrorKind::kCanceled)) << f->snmp_ctx_end.Message();
}

TEST(ExecuteAllChecksTest, CancellationGivesTheFallbacks) {
  auto f = std::make_shared<Fakes>();
  f->block_ping = true;
  f->block_snmp = true;
  f->block_cloud = true;  // the blocked checks fail the moment Ctrl+C cancels them
  auto [ctx, cancel] = WithCancel(Background());
  StepCounter steps;
  // Ctrl+C once basic (2 steps) and ports (4) are through and the protocols (1) and printer (2)
  // groups wait in their checks, and a moment more for the records to be queued.
  std::thread ctrl_c([cancel = cancel, steps] {
    for (int i = 0; i < 2000 && steps.count() < 9; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  GroupResults r = executeAllChecks(ctx, steps.step(), Everything(), FakeDeps(f));
  ctrl_c.join();
  EXPECT_EQ(r.basic.Status, "OK");  // delivered before the interrupt
  // Groups cut short show the fall-back, not the "context canceled" failures of their checks.
  EXPECT_EQ(r.ports.Status, "WARN");
  EXPECT_EQ(r.network.Error.Message(), "check aborted");
  EXPECT_EQ(r.network.CloudCheckResult.Region, "");
  EXPECT_EQ(r.printer.Error, "check aborted");
  EXPECT_EQ(r.printer.Status, "");
  ASSERT_TRUE(r.protocols.IPPCheckResult && r.protocols.SNMPCheckResult &&
              r.protocols.Raw9100CheckResult);
  EXPECT_EQ(r.protocols.IPPCheckResult->Error, "check aborted");
  EXPECT_EQ(r.protocols.SNMPCheckResult->Error, "check aborted");
  EXPECT_EQ(r.protocols.Raw9100CheckResult->Error, "check aborted");
  EXPECT_EQ(r.protocols.Raw9100CheckResult->Status, "");
  EXPECT_EQ(r.not_checked, (std::vector<GroupNotChecked>{{"network", "ABORTED", "aborted"},
                                                         {"protocols", "ABORTED", "aborted"},
                                                         {"printer", "ABORTED", "aborted"}}));
  f->WaitIdle();
}

TEST(ExecuteAllChecksTest, EveryGroupThatDeliveredIsChecked) {
  auto f = std::make_shared<Fakes>();
  StepCounter steps;
  EXPECT_TRUE(
      executeAllChecks(Background(), steps.step(), Everything(), FakeDeps(f)).not_checked.empty());
  EXPECT_TRUE(executeAllChecks(Background(), steps.step(), {}, FakeDeps(f)).not_checked.empty())
      << "groups not started are not missing";
}

TEST(DeadlineReasonTest, NamesTheLimit) {
  EXPECT_EQ(DeadlineReason(kCheckDeadline), "the 60-second limit was reached");
  EXPECT_EQ(DeadlineReason(1s), "the 1-second limit was reached");
  EXPECT_EQ(DeadlineReason(90s), "the 90-second limit was reached");
  EXPECT_EQ(DeadlineReason(500ms), "the 500ms limit was reached");
  EXPECT_EQ(DeadlineReason(1500ms), "the 1.5s limit was reached");
}

// The proxy the cloud checks use, by the transport's own rules, shown without credentials.
TEST(ProxyInUseTest, HostAndPortOnly) {
  auto with = [](http::ProxyConfig config) {
    Deps d;
    auto fn = http::MakeProxyURLFunc(config);
    d.HTTPSProxy = [fn](const std::string& url) { return fn(url); };
    return d;
  };
  CheckRequest all, eu;
  eu.CheckCloudRegion = " eu ";
  struct Case {
    std::string name;
    http::ProxyConfig config;
    CheckRequest request;
    std::string want;
  } cases[] = {
      {"none", {}, all, "none"},
      {"http proxy only", {"http://proxy.test:3128", "", "", false}, all, "none"},
      {"credentials",
       {"", "http://user:s3cret@proxy.test:3128", "", false},
       all,
       "proxy.test:3128"},
      {"no scheme, no port", {"", "proxy.test", "", false}, eu, "proxy.test"},
      {"IPv6", {"", "http://[2001:db8::1]:8080", "", false}, all, "[2001:db8::1]:8080"},
      {"everything exempt", {"", "http://proxy.test:3128", "*", false}, all, "none"},
      {"some exempt",
       {"", "http://proxy.test:3128", "googleapis.com", false},
       eu,
       fmt::format("proxy.test:3128 for {} of 26 endpoints (the others direct)",
                   [] {
                     auto urls = cloudconn::urlsForRegion("eu");
                     return std::count_if(urls.begin(), urls.end(), [](const std::string& u) {
                       return u.find("googleapis.com") == std::string::npos;
                     });
                   }())},
  };
  for (const Case& c : cases) {
    std::string got = ProxyInUse(c.request, with(c.config));
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(got.find("s3cret"), std::string::npos) << c.name;
    EXPECT_EQ(got.find("user"), std::string::npos) << c.name;
  }
  EXPECT_EQ(ProxyInUse(all, Deps{}), "none");
}

// ---- Progress and the whole run ----

TEST(RunProgressTest, TopsUpToThirtyAndIgnoresLateSteps) {
  fakes::FakeConsole console;
  console.SetColorEnabled(false);
  ProgressStep kept;
  int taken = RunProgress(
      console,
      [&](const ProgressStep& step) {
        for (int i = 0; i < 7; ++i) step();
        kept = step;
      },
      0s);
  EXPECT_EQ(taken, 7);
  const std::string out = console.Output();
  EXPECT_NE(out.find("100% |"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");  // the bar's line ended, then an empty line
  // A task that outlived the bar steps on: nothing reaches the screen.
  kept();
  EXPECT_EQ(console.Output(), out);
}

}  // namespace
}  // namespace cv::checkrun
