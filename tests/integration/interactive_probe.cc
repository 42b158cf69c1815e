// interactive_probe: interactive mode's screens over made-up results, for the terminal-driven test
// (interactive_test.sh) and bench/report.sh. No check runs and nothing leaves the machine.
//
//   interactive_probe [--results good|problems] [--expect DIR]
//     the dialogue (offer of the saved selection, questions, summary, confirmation), a progress
//     bar of 30 steps, then the report and the log bundle under ./logs for the chosen result set.
//     With --expect, the request and results JSON the bundle must hold are written into DIR. The
//     bundle's heading names this computer and the proxy the cloud checks would use (from the
//     environment, as in interactive mode).
//   interactive_probe --bench REGIONS PORTS
//     only the report and the bundle for REGIONS x 26 endpoints and PORTS ports; prints
//     "ms=<wall> maxrss_kb=<peak>" on standard error.
//
// Colour is always on, as in interactive mode. Ctrl+C during a question ends with status 1.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/json.h"
#include "checkrun/run.h"
#include "interactive/dialogue.h"
#include "platform/signals.h"
#include "report/bundle.h"
#include "report/report.h"
#include "report/verdict.h"
#include "term/env.h"
#include "term/term.h"

namespace {

using namespace cv::checkrun;

// Holds one made-up result set by value; both report paths pass pointers into it, and --expect
// copies it into shared pointers.
struct Records {
  BasicCheckResult basic;
  ProtocolCheckResult protocols;
  NetworkCheckResult network;
  PrinterCheckResult printer;
  PortCheckingResult ports;
};

// Five names each: endpoint i takes category i % 5, and region group g takes region g % 5, so more
// than five regions repeat the same names.
const char* kRegions[] = {"US", "EU", "UK", "AU", "CA"};
const char* kCategories[] = {"Core Corvane", "Identity & Auth", "Scanning & Storage",
                             "Devices & Apps", "Other"};

// Any value other than "problems" gives the all-good set; with "problems", endpoints with i % 5 ==
// 0 fail (0, 5, 10, 15, 20 and 25, so 6 of 26 per region) and ports with p % 3 == 0 fail (with 3
// ports, 9000 only).
Records Made(const std::string& which, const CheckRequest& request, int regions, int ports) {
  Records r;
  bool good = which != "problems";
  r.basic = {"desk-01", "windows (amd64) 10.0.22631", good ? "OK" : "WARN",
             good ? "" : "Hostname is longer than 15 characters"};
  r.network.DNSResolvers = std::vector<std::string>{"192.0.2.53"};
  // Web gateway rows appear only when the request asked for that check; the problem set's gateway
  // name carries terminal control characters into the report.
  if (request.CheckWebGateways) {
    r.network.WebGateways = std::vector<cv::gateway::WebGatewayStatus>{
        {"Zscaler", good ? "" : "Tunnel \x1b[2Jup", good ? "NONE" : "ACTIVE",
         good ? "" : "traffic is inspected & logged"}};
  }
  auto& cloud = r.network.CloudCheckResult;
  cloud.OK = good;
  // One region is reported as "EU" and more as "ALL"; main passes 1 only when the user chose a
  // cloud region.
  cloud.Region = regions == 1 ? "EU" : "ALL";
  cloud.Endpoints.emplace();
  for (int g = 0; g < regions; ++g) {
    for (int i = 0; i < 26; ++i) {
      bool ok = good || i % 5 != 0;
      cloud.Endpoints->push_back(
          {"https://svc" + std::to_string(i) + "." + kRegions[g % 5] + ".corvane.example", ok,
           ok ? "" : "context deadline exceeded", kCategories[i % 5], kRegions[g % 5]});
    }
  }
  if (!good) r.network.Error = cv::Error::New("unable to get DNS resolvers: no adapters");
  r.ports.Status = good ? "SUCCESS" : "WARN";
  r.ports.EdgeNodePorts.emplace();
  for (int p = 0; p < ports; ++p) {
    bool open = good || p % 3 != 0;
    r.ports.EdgeNodePorts->push_back(
        {9000 + p, request.PortCheckHost.empty() ? "edge" : request.PortCheckHost,
         open ? "OPEN" : "ERROR", open ? "" : "timeout"});
  }
  if (!good) r.ports.Error = "Some ports encountered errors during checking";
  r.printer = {"running", good ? "idle" : "other", std::vector<std::string>{}, good ? "OK" : "FAIL",
               good ? ""
                    : "error probing device: lookup "
                      "third-floor-east-wing-colour-mfp.printers.example.com: no such host"};
  auto ipp = std::make_shared<IPPCheckResult>();
  ipp->Status = "SUCCESS";
  ipp->PrinterResults =
      std::vector<std::shared_ptr<IPPPrinterResult>>{std::make_shared<IPPPrinterResult>(
          IPPPrinterResult{"HP LaserJet M404", "application/pdf, image/urf", "attempted",
                           "ipp://192.0.2.10:631/ipp/print", "none"})};
  r.protocols.IPPCheckResult = ipp;
  // The problem set's SNMP model name also carries control characters, so the report must print it
  // without handing them to the terminal.
  r.protocols.SNMPCheckResult = std::make_shared<SNMPCheckResult>(SNMPCheckResult{
      good ? "HP LaserJet M404" : "Evil\x1b]0;owned\x07 Printer", "PCL, PDF", "SUCCESS", ""});
  r.protocols.Raw9100CheckResult = std::make_shared<Raw9100CheckResult>(Raw9100CheckResult{
      good ? "OPEN" : "", good ? "SUCCESS" : "FAIL", good ? "" : "connection refused"});
  return r;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Writes through a temporary stream; an open or write failure is not reported.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the report with a fixed request that turns on every check and uses the problem set; the
// time covers building the records and printing, with no dialogue or progress bar. For example,
// "--bench 5 40" gives 130 endpoints and 40 ports.
int Bench(int regions, int ports) {
  auto start = std::chrono::steady_clock::now();
  cv::term::Env env = cv::term::DefaultEnv(cv::Background());
  env.console.SetColorEnabled(true);
  CheckRequest request;
  request.ReadOSInfo = request.CheckWebGateways = request.CheckPorts = true;
  request.PortCheckHost = "edge";
  request.PrinterIP = "192.0.2.10";
  request.Protocols = std::vector<std::string>{"RAW Port 9100", "IPP Port 631", "SNMP"};
  Records r = Made("problems", request, regions, ports);
  cv::report::PrintResults(env, &r.basic, &r.protocols, &r.network, &r.printer, &r.ports, request);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::fprintf(stderr, "ms=%lld maxrss_kb=%ld\n", static_cast<long long>(ms), ru.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string results = "good", expect;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // --bench needs two more arguments and returns at once, ignoring anything after them; a value
    // atoi cannot read becomes 0, giving no endpoints or no ports.
    if (a == "--bench" && i + 2 < argc)
      return Bench(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
    if (a == "--results" && i + 1 < argc) {
      results = argv[++i];
    } else if (a == "--expect" && i + 1 < argc) {
      expect = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: interactive_probe [--results good|problems] [--expect DIR] | "
                   "--bench REGIONS PORTS\n");
      return 2;
    }
  }

  // Ctrl+C calls cancel on the context that the terminal environment, and so the dialogue's
  // questions, are built on.
  auto [ctx, cancel] = cv::WithCancel(cv::Background());
  auto signals = cv::platform::NotifySignals({cv::platform::Signal::kInterrupt},
                                             [cancel = cancel](cv::platform::Signal) { cancel(); });
  cv::term::Env env = cv::term::DefaultEnv(ctx);
  env.console.SetColorEnabled(true);

  CheckRequest request = cv::interactive::collectUserConfig(env, cv::interactive::Questions());

  cv::term::Terminal term(env.console);
  cv::term::ProgressBar bar(term, 30);
  bar.Start();
  std::vector<std::thread> groups;
  // Five threads each add 4 steps about 20 ms apart, 20 steps in all, so Increment is called from
  // several threads at once; the loop after the joins tops the bar up to its 30 steps.
  for (int g = 0; g < 5; ++g) {
    groups.emplace_back([&bar] {
      for (int k = 0; k < 4; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bar.Increment();
      }
    });
  }
  for (auto& t : groups) t.join();
  while (bar.Steps() < 30) bar.Increment();
  bar.Stop();
  term.Println();

  // With no region chosen the report gets 5 regions (130 endpoints), otherwise 1 region (26);
  // there are always 3 ports.
  Records r = Made(results, request, request.CheckCloudRegion.empty() ? 5 : 1, 3);
  if (!expect.empty()) {
    // Builds the same record set the bundle writes, with the last member left empty.
    CheckResult all{std::make_shared<BasicCheckResult>(r.basic),
                    std::make_shared<ProtocolCheckResult>(r.protocols),
                    std::make_shared<NetworkCheckResult>(r.network),
                    std::make_shared<PrinterCheckResult>(r.printer),
                    std::make_shared<PortCheckingResult>(r.ports),
                    {}};
    WriteFile(expect + "/request.json", *cv::json::MarshalIndent(request));
    // results.json carries the verdict after the records, as the bundle writes it.
    const cv::report::Verdict verdict = cv::report::ComputeVerdict(r.basic, r.protocols, r.network,
                                                                   r.printer, r.ports, request, {});
    WriteFile(expect + "/results.json",
              *cv::json::MarshalIndent(cv::report::ResultsDocument{all, verdict}));
  }
  cv::report::RunFacts facts;
  // A fixed duration keeps the report's run time the same on every run.
  facts.took = std::chrono::seconds(1);
  const cv::checkrun::Deps deps = cv::checkrun::DefaultDeps();
  // The host name and proxy come from the real dependencies, so the bundle heading reflects this
  // computer and its environment.
  facts.host_name = deps.Hostname(cv::Background()).Name;
  facts.https_proxy = cv::checkrun::ProxyInUse(request, deps);
  cv::report::PrintResults(env, &r.basic, &r.protocols, &r.network, &r.printer, &r.ports, request,
                           facts);
  return 0;
}
