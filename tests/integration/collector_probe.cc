// collector_probe: runs the SNMP collectors against an agent, for the collector end-to-end test
// (collectors_test.sh). It talks to loopback addresses only.
//
//   collector_probe [--community C] [--timeout MS] [--deadline MS] status|toner|counters HOST
//       one check; prints its result as compact JSON, or "error(<message>)"
//   collector_probe [--community C] [--timeout MS] watch HOST N
//       a status collector sampling back to back; prints N events, one line each:
//       "<deviceStatus> <printerStatus> [<errors>]"
//   collector_probe [--community C] [--timeout MS] soak HOST N
//       N status, N toner and N counter checks in turn; prints "threads=<before>,<after>
//       rss_kb=<after the first round>,<at the end> errors=<count>"
// Exit status 0 unless the arguments are wrong or the address is not a loopback one.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/context.h"
#include "base/cvlog.h"
#include "base/json.h"
#include "base/task.h"
#include "snmpcollector/counters.h"
#include "snmpcollector/status.h"
#include "snmpcollector/supplies.h"

namespace {

using namespace cv;
using namespace cv::snmpcollector;

struct Options {
  std::string community;
  Clock::duration timeout = std::chrono::milliseconds(2000);
  Clock::duration deadline = std::chrono::seconds(10);
  std::string mode, host;
  int count = 0;
};

template <typename T>
std::string Line(const Result<T>& r) {
  if (r.err) return "error(" + r.err.Message() + ")";
  return json::MarshalIndent(r.value, 0).value_or("unencodable");
}

Result<std::string> RunCheck(const Options& o, const std::string& which) {
  auto [ctx, cancel] = WithTimeout(Context(), o.deadline);
  std::string out;
  if (which == "status") {
    out = Line(SNMPStatus(ctx, o.host, o.community, o.timeout, nullptr, std::chrono::seconds(60),
                          o.host, std::chrono::minutes(30)));
  } else if (which == "toner") {
    out = Line(SNMPToner(ctx, o.host, o.community, o.timeout, nullptr, o.host));
  } else {
    out = Line(SNMPCounters(ctx, o.host, o.community, o.timeout, nullptr, o.host));
  }
  cancel();
  return {out, out.starts_with("error(") ? Error::New(out) : Error()};
}

size_t Threads() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}

long RssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

int Watch(const Options& o) {
  Channel<StatusEvent> events(0);
  auto [terminate, stop] = WithCancel(Context());
  StatusCollectorConfig cfg;  // back to back
  auto c =
      NewStatusCollector(o.host, o.community, o.timeout, nullptr, cfg, events, terminate, nullptr);
  if (c.err) {
    std::printf("error(%s)\n", c.err.Message().c_str());
    return 0;
  }
  for (int i = 0; i < o.count; ++i) {
    auto got = events.Recv(Context());
    if (!got.value) break;
    const MibData& d = got.value->Data;
    std::printf("%s %s [%s]\n", d.DeviceStatus.c_str(), d.PrinterStatus.c_str(),
                fmt::format("{}", fmt::join(d.PrinterErrorState, " ")).c_str());
    std::fflush(stdout);
  }
  stop();
  return 0;
}

int Soak(const Options& o) {
  // The runtime's one deadline timer thread starts with the first deadline; start it first.
  {
    auto [ctx, cancel] = WithTimeout(Context(), std::chrono::hours(1));
    cancel();
  }
  const size_t before = Threads();
  long rssFirst = 0;
  int errors = 0;
  for (int i = 0; i < o.count; ++i) {
    for (const char* which : {"status", "toner", "counters"}) {
      if (RunCheck(o, which).err) ++errors;
    }
    if (i == 0) rssFirst = RssKb();
  }
  // The collectors are joined when their check returns; allow the detached timer and watcher
  // threads of the runtime a moment.
  size_t after = Threads();
  for (int i = 0; i < 50 && after != before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = Threads();
  }
  std::printf("threads=%zu,%zu rss_kb=%ld,%ld errors=%d\n", before, after, rssFirst, RssKb(),
              errors);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: collector_probe [--community C] [--timeout MS] [--deadline MS] "
               "status|toner|counters|watch|soak HOST [N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  cvlog::SetOutput(cvlog::StandardError());
  Options o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--community" && hasValue) {
      o.community = args[++i];
    } else if (a == "--timeout" && hasValue) {
      o.timeout = std::chrono::milliseconds(std::stoi(args[++i]));
    } else if (a == "--deadline" && hasValue) {
      o.deadline = std::chrono::milliseconds(std::stoi(args[++i]));
    } else if (a.starts_with("--")) {
      return Usage();
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) return Usage();
  o.mode = positional[0];
  o.host = positional[1];
  if (positional.size() > 2) o.count = std::stoi(positional[2]);
  if (!o.host.starts_with("127.") && o.host != "::1") {
    std::fprintf(stderr, "%s is not a loopback address\n", o.host.c_str());
    return 2;
  }
  int rc = 0;
  if (o.mode == "watch") {
    rc = Watch(o);
  } else if (o.mode == "soak") {
    rc = Soak(o);
  } else if (o.mode == "status" || o.mode == "toner" || o.mode == "counters") {
    std::printf("%s\n", RunCheck(o, o.mode).value.c_str());
  } else {
    return Usage();
  }
  std::fflush(stdout);
  ExitProcess(rc);
}
