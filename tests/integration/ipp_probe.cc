// ipp_probe: sends Get-Printer-Attributes through the IPP client and prints what came back, for
// the client's end-to-end test (ipp_client_test.sh) and the benchmark (bench/ipp.sh).
//
//   ipp_probe [options] PRINTER-URI
//     --attrs a,b,c      requested attributes (default: the printer check's sixteen)
//     --timeout-ms N     overall time limit per request (default: the client's 15 s)
//     --repeat N         N requests, one after the other, over one client (prints us_median,
//                        the median time per request in microseconds)
//
// Output, one "key=value" line each: status (decimal), printer-make-and-model,
// document-format-supported, printer-uri-supported, printer-state, groups (the group tags that came
// back), ms (the last request), maxrss_kb; or "error=<message>" (and "malformed=N" for malformed
// attribute groups). Exit status 0 on success, 1 on an error, 2 on wrong arguments.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "http/httputils.h"
#include "ipp/ippclient.h"

namespace {

const std::vector<std::string> kPingAttributes = {
    "printer-is-accepting-jobs", "printer-state",
    "printer-state-reasons",     "media-col-supported",
    "printer-make-and-model",    "operations-supported",
    "ipp-versions-supported",    "sides-supported",
    "finishings-supported",      "copies-supported",
    "document-format-supported", "document-format-default",
    "printer-device-id",         "pdl-override-supported",
    "printer-uri-supported",     "uri-authentication-supported"};

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    const size_t comma = s.find(',', start);
    const size_t end = comma == std::string::npos ? s.size() : comma;
    if (end > start) out.push_back(s.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

long MaxRSSKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int Usage() {
  std::fprintf(stderr, "usage: ipp_probe [--attrs a,b] [--timeout-ms N] [--repeat N] URI\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cv;
  std::vector<std::string> attrs = kPingAttributes;
  long timeout_ms = 0;
  int repeat = 1;
  std::string uri;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--attrs" && has_value) {
      attrs = Split(args[++i]);
    } else if (a == "--timeout-ms" && has_value) {
      timeout_ms = std::atol(args[++i].c_str());
    } else if (a == "--repeat" && has_value) {
      repeat = std::atoi(args[++i].c_str());
    } else if (!a.starts_with("--") && uri.empty()) {
      uri = a;
    } else {
      return Usage();
    }
  }
  if (uri.empty() || repeat < 1) return Usage();

  std::vector<ippclient::Option> options;
  if (timeout_ms > 0) {
    http::TransportOptions t;
    t.MinTLSVersionName = "VersionTLS10";
    t.SkipTLSVerify = true;
    auto transport = http::NewTransport(t);
    if (transport.err) {
      std::printf("error=%s\n", transport.err.Message().c_str());
      return 1;
    }
    options.push_back(ippclient::SetHTTPClient(std::make_shared<ippclient::HTTPClient>(
        transport.value, std::chrono::milliseconds(timeout_ms))));
  }
  auto client = ippclient::NewIPPClient(options);
  if (client.err) {
    std::printf("error=%s\n", client.err.Message().c_str());
    return 1;
  }

  ippclient::GetPrinterAttributesResult r;
  long ms = 0;
  std::vector<long> us;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    r = client.value->GetPrinterAttributes(uri, attrs);
    ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
    us.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count()));
    if (r.err && !r.value.Response) break;
  }
  (void)client.value->Close();

  if (r.err) {
    std::string msg = r.err.Message();
    for (char& c : msg) {
      if (c == '\n') c = ' ';
    }
    std::printf("error=%s\n", msg.c_str());
    if (!r.value.Errors.empty()) std::printf("malformed=%zu\n", r.value.Errors.size());
  }
  if (r.value.Response) {
    const auto& a = *r.value.PrinterAttributes;
    std::string groups;
    for (const auto& [tag, list] : r.value.Response->AttrGroups) {
      for (size_t i = 0; i < list.size(); ++i)
        groups += fmt::format("{}{}", groups.empty() ? "" : ",", tag);
    }
    std::printf("status=%d\n", r.value.Response->StatusCode);
    std::printf("printer-make-and-model=%s\n", a.PrinterMakeModel.c_str());
    std::printf("document-format-supported=%s\n", Join(a.DocumentFormatSupported).c_str());
    std::printf("printer-uri-supported=%s\n", Join(a.PrinterURISupported).c_str());
    std::printf("printer-state=%lld\n", static_cast<long long>(a.PrinterState));
    std::printf("groups=%s\n", groups.c_str());
  }
  std::printf("ms=%ld\n", ms);
  if (us.size() > 1) {
    std::sort(us.begin(), us.end());
    std::printf("us_median=%ld\n", us[us.size() / 2]);
  }
  std::printf("maxrss_kb=%ld\n", MaxRSSKiB());
  return r.err ? 1 : 0;
}
