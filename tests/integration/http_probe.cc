// http_probe: sends requests through the HTTP transport with the given options and prints one
// line per outcome, for the transport's end-to-end test (http_transport_test.sh).
//
//   http_probe [options] URL
//     --method M --body TEXT --header "Name: value" --expect --headers-only --max-redirects N
//     --min-tls NAME --ciphers A,B --insecure --h1
//     --connect-timeout MS --handshake-timeout MS --header-timeout MS --deadline MS
//     --proxy product|standard|none   (default: product)
//     --repeat N                      (N requests, one after the other, over one transport)
//
// Output: "status=200 proto=HTTP/2 reused=no ms=12 body=<first line>" or
// "error kind=tls ms=35 msg=<message>". Exit status 0 unless the arguments are wrong.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/context.h"
#include "http/httputils.h"

namespace {

std::string KindName(const cv::Error& err) {
  using cv::ErrorKind;
  if (err.Is(ErrorKind::kDeadlineExceeded)) return "deadline";
  if (err.Is(ErrorKind::kCanceled)) return "canceled";
  if (err.Is(ErrorKind::kTimeout)) return "timeout";
  if (err.Is(ErrorKind::kDNS)) return "dns";
  if (err.Is(ErrorKind::kTLS)) return "tls";
  if (err.Is(ErrorKind::kHTTP2)) return "http2";
  if (err.Is(ErrorKind::kNetwork)) return "network";
  return "generic";
}

// Returns status 2 for any bad argument: an unknown option, a header without a colon, an unknown
// proxy mode or no URL.
int Usage() {
  std::fprintf(stderr, "usage: http_probe [options] URL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using std::chrono::milliseconds;
  cv::http::TransportOptions opts;
  cv::http::Request req;
  long deadline_ms = 0;
  int repeat = 1;
  std::string proxy = "product";
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Consumes the argument after the option and advances i so the loop does not read it again as
    // an option or URL; when the option is the last argument, it prints the option's name and
    // exits with status 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "missing value for %s\n", a.c_str());
        std::exit(2);
      }
      return args[++i];
    };
    if (a == "--method") {
      req.method = next();
    } else if (a == "--body") {
      req.body = next();
    } else if (a == "--header") {
      std::string h = next();
      // The split is at the first colon, so the value may hold more colons: "Host: a:8080" gives
      // the name "Host" and, after one leading space is dropped, the value "a:8080".
      size_t colon = h.find(':');
      if (colon == std::string::npos) return Usage();
      std::string v = h.substr(colon + 1);
      if (!v.empty() && v[0] == ' ') v.erase(0, 1);
      req.headers.emplace_back(h.substr(0, colon), v);
    } else if (a == "--expect") {
      req.expect_continue = true;
    } else if (a == "--headers-only") {
      req.headers_only = true;
    } else if (a == "--max-redirects") {
      req.max_redirects = std::stoi(next());
    } else if (a == "--min-tls") {
      opts.MinTLSVersionName = next();
    } else if (a == "--ciphers") {
      std::string list = next();
      size_t start = 0;
      // The loop runs while start <= size so that the piece after the last comma is still pushed;
      // empty pieces are kept, so "A,,B" gives "A", "" and "B", and "A," ends with an empty name.
      while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        opts.CipherSuiteNames.push_back(list.substr(start, comma - start));
        start = comma + 1;
      }
    } else if (a == "--insecure") {
      opts.SkipTLSVerify = true;
    } else if (a == "--h1") {
      req.http1_only = true;
    } else if (a == "--connect-timeout") {
      opts.ConnectTimeout = milliseconds(std::stol(next()));
    } else if (a == "--handshake-timeout") {
      opts.HandshakeTimeout = milliseconds(std::stol(next()));
    } else if (a == "--header-timeout") {
      opts.HeaderWaitTimeout = milliseconds(std::stol(next()));
    } else if (a == "--deadline") {
      deadline_ms = std::stol(next());
    } else if (a == "--proxy") {
      proxy = next();
    } else if (a == "--repeat") {
      repeat = std::stoi(next());
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      req.url = a;
    }
  }
  if (req.url.empty()) return Usage();
  // "standard" reads the proxy from the environment, "none" answers every request with an empty
  // Result, and "product" leaves the chooser that NewTransport uses by default.
  if (proxy == "standard") {
    opts.ProxyChooser = cv::http::StandardProxyFromEnvironment;
  } else if (proxy == "none") {
    opts.ProxyChooser = [](const cv::http::Request&) {
      return cv::Result<std::optional<std::string>>{};
    };
  } else if (proxy != "product") {
    return Usage();
  }

  auto [transport, err] = cv::http::NewTransport(opts);
  // A failure to build the transport is still reported as one outcome line with ms=0 and status 0,
  // so the script reads it like a failed request.
  if (err) {
    std::printf("error kind=%s ms=0 msg=%s\n", KindName(err).c_str(), err.Message().c_str());
    return 0;
  }
  for (int n = 0; n < repeat; ++n) {
    // Each request gets its own context, so --deadline limits every request on its own and not the
    // whole --repeat run; the no-op cancel lets the call below run whether or not a deadline was
    // set.
    cv::Context ctx = cv::Background();
    cv::CancelFunc cancel = [] {};
    if (deadline_ms > 0) std::tie(ctx, cancel) = cv::WithTimeout(ctx, milliseconds(deadline_ms));
    cv::http::Request r = req;
    auto start = cv::Clock::now();
    auto [resp, rerr] = transport->Do(ctx, r);
    auto ms = std::chrono::duration_cast<milliseconds>(cv::Clock::now() - start).count();
    cancel();
    if (rerr) {
      std::string msg = rerr.Message();
      // Newlines in the message are replaced so that each outcome stays on one line.
      for (char& c : msg) {
        if (c == '\n') c = ' ';
      }
      std::printf("error kind=%s ms=%lld msg=%s\n", KindName(rerr).c_str(),
                  static_cast<long long>(ms), msg.c_str());
    } else {
      // When the body has no newline, find returns npos and substr takes the whole body.
      std::string first = resp.body.substr(0, resp.body.find('\n'));
      std::printf("status=%d proto=%s reused=%s ms=%lld body=%s\n", resp.status, resp.proto.c_str(),
                  resp.connect_time == cv::Clock::duration::zero() ? "yes" : "no",
                  static_cast<long long>(ms), first.c_str());
    }
    // Flushing after each outcome lets the script see lines as they happen even when standard
    // output is a pipe.
    std::fflush(stdout);
  }
  return 0;
}
