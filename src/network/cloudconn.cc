/*
 * Probes cloud endpoints over HTTPS and prints what each region's probes found. RunCloudCommand
 * starts one task per region through CommandDeps::Probe. By default that is ProbeCloudConnection,
 * which starts one task per endpoint URL and lets at most kProbesInFlightPerRegion of them probe
 * at once. Each endpoint goes through probeURL, which runs doProbeOnce with HTTP/2 allowed and
 * repeats it over HTTP/1.1 when needsH1Retry matches the error text. Results travel back through
 * channels with room for one report per task, and the gathered regions feed the TLS inspection
 * finding.
 */
#include "network/cloudconn.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/channel.h"
#include "base/cvlog.h"
#include "base/dump.h"
#include "base/scope_exit.h"
#include "base/strfmt.h"
#include "base/task.h"
#include "base/taskgroup.h"
#include "base/text.h"
#include "network/tlsintercept.h"

namespace cv::cloudconn {

namespace {

using text::Lower;
using text::TrimSpace;
using text::Upper;

// The request refuses what no HTTP client could send: anything but an absolute http or https URL
// with a host, or a URL with blanks or control characters.
Error CheckRequestURL(const std::string& url) {
  std::string_view rest;
  // rfind with position 0 is a prefix test, so only lower-case schemes are accepted.
  if (url.rfind("https://", 0) == 0) {
    rest = std::string_view(url).substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    rest = std::string_view(url).substr(7);
  } else {
    return Error::New(fmt::format("parse {}: unsupported protocol scheme", strfmt::Quote(url)));
  }
  // The whole URL is scanned, not just the part after the scheme. Any byte up to 0x20, which
  // includes the space, or DEL is refused.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) {
      return Error::New(fmt::format("parse {}: invalid character in URL", strfmt::Quote(url)));
    }
  }
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.empty()) return Error::New(fmt::format("parse {}: no host in URL", strfmt::Quote(url)));
  return Error();
}

probeOutcome Unreachable(const std::string& url, Error err) {
  // An unreachable outcome always has status code 0 and keeps the error it was given.
  return probeOutcome{url, 0, std::string(kUnreachable), std::move(err)};
}

}  // namespace

const ClientFactory& DefaultClientFactory() {
  // The factory is allocated once and never deleted, so it stays valid even during static
  // destruction. Initialisation of the local static is thread-safe.
  static const ClientFactory* f =
      new ClientFactory([](http::TransportOptions o) { return http::NewTransport(std::move(o)); });
  return *f;
}

http::TransportOptions probeTransportOptions() {
  http::TransportOptions o;
  o.ConnectTimeout = kConnectTimeout;
  o.KeepAliveInterval = kKeepAlivePeriod;
  o.HandshakeTimeout = kHandshakeTimeout;
  o.HeaderWaitTimeout = kHeaderWaitTimeout;
  // Full verification stays on, so chain and revocation problems surface as errors for
  // classifyNetErr.
  o.SkipTLSVerify = false;
  o.ProxyChooser = http::StandardProxyFromEnvironment;
  return o;
}

bool IsRevocationFailure(const Error& err) {
  // Schannel's codes (CRYPT_E_NO_REVOCATION_CHECK, CRYPT_E_REVOCATION_OFFLINE) come with a text in
  // the system's language; curl's own verification of a chain names the trust status instead.
  const std::string text = Lower(err.Message());
  for (std::string_view s :
       {"crypt_e_no_revocation_check", "crypt_e_revocation_offline", "0x80092012", "0x80092013",
        "cert_trust_revocation_status_unknown", "cert_trust_is_offline_revocation"}) {
    if (text.find(s) != std::string::npos) return true;
  }
  return false;
}

Error classifyNetErr(const Error& err) {
  // An empty error is returned as is.
  if (!err) return err;
  // The checks run in order, and an error that fits several gets the first class. A context
  // deadline therefore wins over a revocation text, and revocation wins over the timeout, DNS and
  // network kinds.
  if (err.Is(ErrorKind::kDeadlineExceeded)) return ErrDeadlineExceeded();
  if (IsRevocationFailure(err)) return Error::Wrap("revocation", err, ErrorKind::kTLS);
  if (err.Is(ErrorKind::kTimeout)) return Error::Wrap("timeout", err, ErrorKind::kTimeout);
  if (err.Is(ErrorKind::kDNS)) return Error::Wrap("dns", err, ErrorKind::kDNS);
  if (err.Is(ErrorKind::kNetwork)) return Error::Wrap("network", err, ErrorKind::kNetwork);
  return err;
}

bool needsH1Retry(const probeOutcome& outcome) {
  // Outcomes with an HTTP answer, or with no error, are never retried.
  if (outcome.Status != kUnreachable || !outcome.Err) return false;
  const std::string text = Lower(outcome.Err.Message());
  // The match is case-insensitive on substrings; for example, "TLS: handshake failure" contains
  // "tls:" and triggers the retry.
  for (std::string_view s : {"unexpected eof", "http2", "stream error", "protocol error", "tls:"}) {
    if (text.find(s) != std::string::npos) return true;
  }
  return false;
}

probeOutcome doProbeOnce(const Context& ctx, const std::string& url, Duration limit,
                         std::string_view user_agent, bool attempt_http2,
                         const ClientFactory& factory) {
  auto [actx, cancel] = WithTimeout(ctx, limit);
  // The cancel function runs on every return path, releasing the derived context's timer.
  ScopeExit release([f = cancel] { f(); });

  Result<std::shared_ptr<http::Client>> client = factory(probeTransportOptions());
  if (client.err) return Unreachable(url, Error::Wrap("build client", client.err));

  // The client is built before the URL is checked, so a bad URL reports "build request: parse ..."
  // rather than a client error.
  if (Error err = CheckRequestURL(url)) return Unreachable(url, Error::Wrap("build request", err));
  http::Request req;
  req.method = "GET";
  req.url = url;
  // Asking for bytes 0-0 keeps the answer small. A server may reply 206 or 200, and both count as
  // reachable.
  req.headers = {
      {"Range", "bytes=0-0"}, {"User-Agent", std::string(user_agent)}, {"Accept", "*/*"}};
  req.http1_only = !attempt_http2;
  req.max_redirects = kMaxRedirects;
  req.headers_only = true;  // the body is closed unread
  req.peer_chain = true;    // for the TLS interception finding

  Result<http::Response> resp = client.value->Do(actx, req);
  // The chain is read before the error check because a TLS handshake can finish even when the
  // request later fails.
  if (const auto& chain = resp.value.chain) {
    cvlog::Dev("cloud probe {}: issuer {}, root {}{}", url,
               strfmt::Quote(http::DisplayName(chain->Issuer)),
               strfmt::Quote(http::DisplayName(chain->Root)),
               chain->RootSHA256.empty() ? "" : ", root SHA-256 " + chain->RootSHA256);
  }
  if (resp.err) {
    Error classified = classifyNetErr(resp.err);
    cvlog::Dev("cloud probe {} ({}): {}", url, attempt_http2 ? "HTTP/2 allowed" : "HTTP/1.1",
               classified.Message());
    probeOutcome out = Unreachable(url, std::move(classified));
    // A failed attempt still hands over its chain, so the TLS inspection finding can use it.
    out.Chain = std::move(resp.value.chain);
    return out;
  }
  const int code = resp.value.status;
  cvlog::Dev("cloud probe {} ({}): HTTP {} {}", url, attempt_http2 ? "HTTP/2 allowed" : "HTTP/1.1",
             code, resp.value.proto);
  // The status starts as restricted; the branches below only upgrade it or attach an error.
  probeOutcome out{url, code, std::string(kReachableRestricted), Error(), resp.value.chain};
  if (code >= 200 && code <= 399) {
    out.Status = kReachable;
  } else if (code != 403 && code != 404 && code != 405 && code != 501) {
    out.Err = Error::New(fmt::format("unexpected HTTP status {}", code));
  }
  return out;
}

probeOutcome probeURL(const Context& ctx, const std::string& url, Duration limit,
                      std::string_view user_agent, const ClientFactory& factory) {
  if (limit <= Duration::zero()) limit = kDefaultProbeTimeLimit;
  // Each attempt gets the full limit, so one endpoint can take up to twice the limit when it is
  // retried.
  probeOutcome first = doProbeOnce(ctx, url, limit, user_agent, true, factory);
  if (!needsH1Retry(first)) return first;
  cvlog::Dev("cloud probe {}: retrying over HTTP/1.1", url);
  return doProbeOnce(ctx, url, limit, user_agent, false, factory);
}

Result<CloudConnectionResult> ProbeCloudConnection(const Context& ctx, std::string_view region) {
  return ProbeCloudConnection(ctx, region, DefaultClientFactory());
}

Result<CloudConnectionResult> ProbeCloudConnection(const Context& ctx, std::string_view region,
                                                   const ClientFactory& factory) {
  const std::vector<std::string> urls = urlsForRegion(region);
  CloudConnectionResult result;
  result.Region = std::string(region);
  // OK starts true and is cleared by the first report that is not OK.
  result.OK = true;

  // A slot is a value in this queue; a task that cannot queue one before the context ends gives
  // up. Reports go through a queue with room for all, so no task waits to report.
  Channel<char> slots(kProbesInFlightPerRegion);
  Channel<CloudCheckResult> reports(urls.size());
  TaskGroup probes;
  for (const std::string& url : urls) {
    // The capture copies the URL string, so the task does not depend on the loop variable after
    // this iteration.
    Error started = probes.Start([ctx, url, factory, slots, reports]() mutable {
      CloudCheckResult check;
      check.Target = url;
      // The send waits while every slot is taken. If the context ends first, the endpoint fails
      // with the send's error and is never probed.
      if (Error err = slots.Send(ctx, 0)) {
        check.OK = false;
        check.Error = err.Message();
      } else {
        probeOutcome o = probeURL(ctx, url, kRegionProbeTimeLimit, kUserAgent, factory);
        // Taking any one value back frees a slot for a waiting task.
        slots.TryRecv();
        check.Issuer = std::move(o.Chain);
        if (o.Status == kReachable) {
          check.OK = true;
        } else if (o.Status == kReachableRestricted) {
          check.OK = true;
          check.Error = fmt::format("non-fatal: HTTP {}", o.StatusCode);
        } else {
          check.OK = false;
          check.Error = o.Err.Message();
        }
      }
      // The report queue has room for one report per URL, and each URL reports either from its
      // task or from the start failure below.
      reports.TrySend(std::move(check));
    });
    // A probe that cannot be started is that endpoint's failure, not a wait for ever.
    if (started) reports.TrySend(CloudCheckResult{url, false, started.Message()});
  }
  // All tasks finish before the queue is closed, so no report arrives after Close. Recv then
  // drains the queue and returns empty once it is closed and empty.
  probes.Wait();
  reports.Close();

  std::vector<Error> errs;
  while (std::optional<CloudCheckResult> check = reports.Recv()) {
    if (!check->OK) result.OK = false;
    if (!check->Error.empty()) {
      // Errors keep the order the probes finished in, while Checks is sorted by Target below, so
      // the two orders can differ.
      errs.push_back(Error::New(fmt::format("{}: {}", check->Target, check->Error)));
    }
    result.Checks.push_back(std::move(*check));
  }
  std::sort(
      result.Checks.begin(), result.Checks.end(),
      [](const CloudCheckResult& a, const CloudCheckResult& b) { return a.Target < b.Target; });
  // The result is returned alongside the joined error, so callers see every check even when some
  // failed.
  return {std::move(result), Error::Join(errs)};
}

CommandDeps DefaultCommandDeps() {
  CommandDeps d;
  d.Resolvers = [](const Context& ctx) { return dnsresolvers::GetDNSResolvers(ctx); };
  d.Probe = [](const Context& ctx, const std::string& region) {
    return ProbeCloudConnection(ctx, region);
  };
  d.SystemProxy = netinfo::CurrentSystemProxyFinding;
  return d;
}

Error RunCloudCommand(const Context& ctx, std::ostream& out, std::string_view format,
                      std::string_view region_flag, const CommandDeps& deps) {
  // Only the exact string "json" selects JSON; every other value gives text.
  const bool json_out = format == "json";
  std::vector<std::string> regions;
  // The trimmed flag is used as given, so " eu " probes "eu"; an empty flag probes every code in
  // AllRegions.
  if (std::string_view r = TrimSpace(region_flag); !r.empty()) {
    regions.emplace_back(r);
  } else {
    regions.assign(AllRegions.begin(), AllRegions.end());
  }

  Result<dnsresolvers::ResolverList> dns = deps.Resolvers(ctx);
  const std::vector<std::string> resolvers =
      dns.err || !dns.value ? std::vector<std::string>{} : *dns.value;
  if (!json_out) {
    if (!resolvers.empty()) {
      out << fmt::format("DNS resolvers found ({}): {}\n", resolvers.size(),
                         fmt::join(resolvers, ", "));
    }
    if (dns.err) out << fmt::format("unable to get DNS resolvers: {}\n", dns.err.Message());
    out.flush();
  }

  // The channel has room for one result per region, so no region's send ever waits.
  Channel<regionResult> results(regions.size());
  TaskGroup probes;
  for (const std::string& region : regions) {
    Error started = probes.Start([ctx, region, probe = deps.Probe, results]() mutable {
      Result<CloudConnectionResult> r = probe(ctx, region);
      results.TrySend(regionResult{region, std::move(r.value), std::move(r.err)});
    });
    // A region whose task cannot start is reported as failed, carrying the start error.
    if (started) {
      CloudConnectionResult failed;
      failed.Region = region;
      failed.OK = false;
      results.TrySend(regionResult{region, std::move(failed), started});
    }
  }

  // In text each region is printed as it finishes; what is judged over all of them follows.
  std::vector<CloudConnectionResult> finished;
  // Exactly one result per region is read, in finishing order. The channel is never closed here,
  // so each Recv waits for the next region.
  for (size_t i = 0; i < regions.size(); ++i) {
    std::optional<regionResult> got = results.Recv();
    if (!got) break;
    // A region's error is only logged; the command's result does not depend on it.
    if (got->err) cvlog::Dev("region {}: {}", got->region, got->err.Message());
    if (!json_out) {
      // The region code is upper-cased only for this heading.
      out << fmt::format("\n=== Region: {} (OK: {}) ===\n", Upper(got->region), got->result.OK)
          << dump::Dump(got->result) << "\n";
      out.flush();
    }
    finished.push_back(std::move(got->result));
  }
  const tlsintercept::Finding tls =
      tlsintercept::FindTLSInspection(std::span<const CloudConnectionResult>(finished));

  std::optional<netinfo::SystemProxyFinding> system_proxy;
  // An unset SystemProxy function means the system's proxy settings are not examined.
  if (deps.SystemProxy) system_proxy = deps.SystemProxy();
  if (!json_out) {
    out << "\n" << tlsintercept::FindingLine(tls) << "\n";
    if (system_proxy && !system_proxy->warning.empty()) {
      out << "\nWARN: " << system_proxy->warning << "\n";
    }
    out << "\n";
    out.flush();
    // The text path always succeeds.
    return Error();
  }
  // The JSON is indented by two spaces.
  json::Writer w(2);
  w.BeginObject();
  if (!resolvers.empty()) {
    w.Key("dns_resolvers");
    json::Encode(w, resolvers);
  }
  if (dns.err) {
    w.Key("dns_resolvers_error");
    w.String(fmt::format("Unable to get DNS resolvers: {}", dns.err.Message()));
  }
  w.Key("regions");
  json::Encode(w, finished);
  if (system_proxy) {
    w.Key("system_proxy");
    json::Encode(w, *system_proxy);
  }
  w.Key("tls_inspection");
  json::Encode(w, tls);
  w.EndObject();
  // Any encoding failure is reported as one generic error, and nothing is written to out.
  if (w.Failed()) {
    return Error::Wrap("failed to marshal JSON", Error::New("json: unsupported value"));
  }
  out << w.Text() << "\n";
  out.flush();
  return Error();
}

}  // namespace cv::cloudconn
