#include "printers/ping.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "base/channel.h"
#include "base/cvlog.h"
#include "base/iptext.h"
#include "base/scope_exit.h"
#include "base/strfmt.h"
#include "base/taskgroup.h"
#include "base/text.h"
#include "base/url.h"
#include "http/httputils.h"
#include "platform/tcp.h"

namespace cv::printers {

namespace {

// An IPv6 literal in a URI or a host:port pair needs square brackets around it.
std::string hostForURI(std::string_view address) {
  if (address.find(':') == std::string_view::npos) return std::string(address);
  return fmt::format("[{}]", address);
}

// The scheme and authority of a candidate URI ("https://host:631"): the listener that all its
// paths share.
std::string listenerOf(const std::string& uri) {
  Result<url::URL> u = url::Parse(uri);
  if (u.err) return uri;
  return u.value.scheme + "://" + u.value.raw_host;
}

// The authority of a candidate URI ("host:631"): the port that both its schemes share.
std::string portOf(const std::string& uri) {
  Result<url::URL> u = url::Parse(uri);
  if (u.err) return uri;
  return u.value.raw_host;
}

// The transport's connect phase failed: the port refused, was unreachable or took no connection
// in time ("connect to HOST:PORT: ..."). Nothing about the scheme or path was learnt.
bool connectFailed(const cv::Error& err) {
  return (err.Kind() == ErrorKind::kNetwork || err.Kind() == ErrorKind::kTimeout) &&
         err.Message().starts_with("connect to ");
}

// What a failed candidate says of the others that share its port. A port that cannot be
// connected to gives up every path of both schemes on it; one that took the connection but did
// not answer in time (TLS handshake, the answer's headers, the request's limit) gives up the other
// paths of its scheme only, since the other scheme may be what it speaks. Empty when the others
// still have a chance.
std::string givenUpKey(const std::string& uri, const cv::Error& err) {
  if (connectFailed(err)) return portOf(uri);
  if (err.Is(ErrorKind::kTimeout)) return listenerOf(uri);
  return {};
}

PingCheckResult newResult(const std::string& address, std::string_view method) {
  PingCheckResult r;
  r.IPAddress = address;
  r.Method = std::string(method);
  return r;
}

// printer-state's enum (RFC 8011 section 5.4.11); 0 is "not sent".
std::string printerStateWord(int64_t state) {
  switch (state) {
    case 0:
      return {};
    case 3:
      return "idle";
    case 4:
      return "processing";
    case 5:
      return "stopped";
    default:
      return std::to_string(state);
  }
}

std::shared_ptr<Info> infoFromAttributes(const ippclient::PrinterAttributes& attrs,
                                         const std::string& uri) {
  auto info = std::make_shared<Info>();
  info->MakeModel = attrs.PrinterMakeModel;
  info->DocumentFormats = attrs.DocumentFormatSupported;
  info->IPPURLs = attrs.PrinterURISupported;
  if (info->IPPURLs.empty()) info->IPPURLs = {uri};
  info->URIAuthenticationSupported = attrs.URIAuthenticationSupported;
  info->PDLOverrideSupported = attrs.PdlOverrideSupported;
  info->PrinterState = printerStateWord(attrs.PrinterState);
  info->PrinterStateReasons = attrs.PrinterStateReasons;
  if (attrs.PrinterIsAcceptingJobs.IsSet())
    info->AcceptingJobs = attrs.PrinterIsAcceptingJobs.Get();
  return info;
}

// RFC 8011 successful-ok, successful-ok-ignored-or-substituted-attributes and
// successful-ok-conflicting-attributes.
bool isSuccessStatus(ippclient::Status status) { return status >= 0x0000 && status <= 0x0002; }

}  // namespace

void PrinterMap::WriteJson(json::Writer& w) const {
  w.BeginObject();
  for (const auto& [uri, info] : *this) {
    w.Key(uri);
    json::Encode(w, info);
  }
  w.EndObject();
}

std::string PingCheckResult::String() const {
  std::string out =
      fmt::format("Printer IP: {}\nMethod:     {}\nStatus:     {}\n", IPAddress, Method, Status);
  if (!Error.empty() && Status != kStatusSuccess) out += fmt::format("Error:      {}\n", Error);
  if (Printers.empty()) return out;
  out += "Details:\n";
  auto line = [&out](std::string_view label, const std::string& value) {
    if (!value.empty()) out += fmt::format("    {}: {}\n", label, value);
  };
  for (const auto& [uri, info] : Printers) {
    out += fmt::format("  URI: {}\n", uri);
    if (!info) continue;
    line("Make/Model", info->MakeModel);
    line("Document Formats", text::Join(info->DocumentFormats, ", "));
    line("IPP URLs", text::Join(info->IPPURLs, ", "));
    line("URI Auth Supported", text::Join(info->URIAuthenticationSupported, ", "));
    line("PDL Override", info->PDLOverrideSupported);
    line("Supported PDLs", text::Join(info->SupportedPDLs, ", "));
    // "stopped: media-jam-error, toner-empty-error"; the reason "none" alone says nothing more.
    std::string state = info->PrinterState;
    const auto& reasons = info->PrinterStateReasons;
    if (!reasons.empty() && !(reasons.size() == 1 && reasons[0] == "none")) {
      state += (state.empty() ? "" : ": ") + text::Join(reasons, ", ");
    }
    line("Printer State", state);
    if (info->AcceptingJobs) line("Accepting Jobs", *info->AcceptingJobs ? "yes" : "no");
  }
  return out;
}

PingChecks DefaultPingChecks(std::string community) {
  return PingChecks{
      [](const Context& ctx, const std::string& address) { return pingIPP(ctx, address); },
      [](const Context& ctx, const std::string& address) { return ping9100(ctx, address); },
      [community = std::move(community)](const Context& ctx, const std::string& address) {
        return pingSNMP(ctx, address, probeDevice, community);
      },
  };
}

cv::Error withCommunityHint(const cv::Error& err, std::string_view community) {
  if (!err || !err.IsTimeout()) return err;
  const std::string asked = community == snmp::kDefaultCommunity
                                ? fmt::format("community \"{}\"", community)
                                : std::string("the community given");
  return cv::Error::Wrap(fmt::format("the device did not answer SNMP with {}", asked), err,
                         err.Kind());
}

Result<std::vector<PingCheckResult>> Ping(const Context& ctx, std::string_view method,
                                          const std::string& address, const PingChecks& checks) {
  if (method == "all") return runAllPings(ctx, address, checks);
  const PingFunc* fn = nullptr;
  if (method == "ipp") {
    fn = &checks.ipp;
  } else if (method == "9100") {
    fn = &checks.raw9100;
  } else if (method == "snmp") {
    fn = &checks.snmp;
  } else {
    return {{}, cv::Error::New(fmt::format("unsupported method: {}", method))};
  }
  Result<PingCheckResult> r = (*fn)(ctx, address);
  if (r.err) return {{}, r.err};
  return {{std::move(r.value)}, {}};
}

Result<std::vector<PingCheckResult>> runAllPings(const Context& ctx, const std::string& address,
                                                 const PingChecks& checks) {
  const pingFn fns[] = {{"ipp", checks.ipp}, {"9100", checks.raw9100}, {"snmp", checks.snmp}};
  // Room for the three results: no task waits to report, so collecting after all have
  // returned is the same as collecting as they come.
  Channel<result> results(3);
  TaskGroup tasks;
  for (const pingFn& p : fns) {
    Error started = tasks.Start([p, ctx, address, results]() mutable {
      result r;
      try {
        Result<PingCheckResult> got = p.fn(ctx, address);
        if (got.err) {
          r.err = cv::Error::Wrap(p.name, got.err);
        } else {
          r.res = std::make_shared<PingCheckResult>(std::move(got.value));
        }
      } catch (const std::exception& e) {
        r.err = cv::Error::New(fmt::format("{}: {}", p.name, e.what()));
      }
      results.Send(std::move(r));
    });
    if (started) results.Send(result{nullptr, cv::Error::Wrap(p.name, started)});
  }
  tasks.Wait();
  results.Close();

  std::vector<PingCheckResult> out;
  std::vector<cv::Error> errs;
  while (std::optional<result> r = results.Recv()) {
    if (r->err) {
      errs.push_back(r->err);
    } else if (r->res) {
      out.push_back(std::move(*r->res));
    }
  }
  if (errs.empty()) return {std::move(out), {}};
  return {std::move(out), cv::Error::Wrap("some ping checks failed", cv::Error::Join(errs))};
}

std::vector<std::string> connectionURIs(std::string_view address) {
  struct SchemePort {
    std::string_view scheme;
    int port;
  };
  static constexpr SchemePort kSchemePorts[] = {
      {"https", 631}, {"http", 631}, {"https", 443}, {"http", 80}};
  static constexpr std::string_view kPaths[] = {"/ipp/print", "/ipp/printer", "/ipp",
                                                "/printer",   "/print",       "/"};
  const std::string host = hostForURI(address);
  std::vector<std::string> uris;
  uris.reserve(std::size(kSchemePorts) * std::size(kPaths));
  for (const SchemePort& sp : kSchemePorts) {
    for (std::string_view path : kPaths) {
      uris.push_back(fmt::format("{}://{}:{}{}", sp.scheme, host, sp.port, path));
    }
  }
  return uris;
}

const std::vector<std::string>& requestedAttributes() {
  static const std::vector<std::string> kAttributes = {
      "printer-is-accepting-jobs", "printer-state",
      "printer-state-reasons",     "media-col-supported",
      "printer-make-and-model",    "operations-supported",
      "ipp-versions-supported",    "sides-supported",
      "finishings-supported",      "copies-supported",
      "document-format-supported", "document-format-default",
      "printer-device-id",         "pdl-override-supported",
      "printer-uri-supported",     "uri-authentication-supported",
  };
  return kAttributes;
}

Result<std::shared_ptr<ippclient::IPPClient>> newIPPClient() {
  http::TransportOptions options;
  options.MinTLSVersionName = "VersionTLS10";
  options.SkipTLSVerify = true;
  // A port that takes the connection and never answers gives the other candidates their time.
  options.ConnectTimeout = kIPPAnswerTimeout;
  options.HandshakeTimeout = kIPPAnswerTimeout;
  options.HeaderWaitTimeout = kIPPAnswerTimeout;
  auto transport = http::NewTransport(std::move(options));
  if (transport.err) return {{}, transport.err};
  auto http_client =
      std::make_shared<ippclient::HTTPClient>(std::move(transport.value), kIPPRequestTimeout);
  return ippclient::NewIPPClient({ippclient::SetHTTPClient(std::move(http_client))});
}

ippclient::GetPrinterAttributesResult getPrinterAttributesWithContext(
    const Context& ctx, std::shared_ptr<const ippclient::IPPClient> client, const std::string& uri,
    const std::vector<std::string>& requested) {
  using Outcome = ippclient::GetPrinterAttributesResult;
  // The task owns copies of everything it uses: it may outlive this call.
  Result<Outcome> r = RunWithContext<Outcome>(ctx, [client, uri, requested]() -> Result<Outcome> {
    Outcome got = client->GetPrinterAttributes(uri, requested);
    cv::Error err = got.err;
    return {std::move(got), err};
  });
  if (r.err && !r.value.err) r.value.err = r.err;  // the context ended first
  return std::move(r.value);
}

Result<PingCheckResult> pingIPP(const Context& ctx, const std::string& address,
                                const IPPClientFactory& newClient) {
  cvlog::Dev("Running IPP Ping Check");
  PingCheckResult res = newResult(address, "IPP");
  auto made = newClient();
  if (made.err) return {{}, cv::Error::Wrap("failed to create ipp client", made.err)};
  std::shared_ptr<ippclient::IPPClient> client = std::move(made.value);
  ScopeExit closer([c = client.get()] { (void)c->Close(); });

  const Clock::time_point start = Clock::now();
  std::map<std::string, std::shared_ptr<ippclient::PrinterAttributes>> kept;
  std::vector<std::string> failures;
  // Ports and listeners given up (see givenUpKey): the candidate that found it out and its
  // error, which the candidates after it on the same port or listener are skipped with.
  struct GivenUp {
    std::string uri;
    cv::Error err;
  };
  std::map<std::string, GivenUp> given_up;
  // The context ended with nothing found: a cancelled run is an error; at the deadline the check
  // is FAILED with the deadline's error in its own result, so that the other checks' results
  // are reported beside it.
  auto ended = [&]() -> Result<PingCheckResult> {
    res.Status = std::string(kStatusFailed);
    res.Error = ctx.Err().Message();
    cvlog::Dev("IPP ping ended with nothing found: {}; so far: {}", res.Error,
               text::Join(failures, "; "));
    if (ctx.Err().Is(ErrorKind::kDeadlineExceeded)) return {std::move(res), {}};
    return {std::move(res), ctx.Err()};
  };
  const std::vector<std::string> uris = connectionURIs(address);
  for (size_t i = 0; i < uris.size(); ++i) {
    const std::string& uri = uris[i];
    if (ctx.Done()) {
      // What answered before the deadline stands; the rest was not tried.
      if (kept.empty()) return ended();
      cvlog::Dev(
          "IPP ping stopped at {} of {} URIs ({}); not tried: {}", i, uris.size(),
          ctx.Err().Message(),
          text::Join(std::vector<std::string>(uris.begin() + static_cast<ptrdiff_t>(i), uris.end()),
                     ","));
      break;
    }
    auto skip = given_up.find(portOf(uri));
    if (skip == given_up.end()) skip = given_up.find(listenerOf(uri));
    if (skip != given_up.end()) {
      failures.push_back(fmt::format("get-printer-attributes:[{}] failed: {} (skipped after [{}])",
                                     uri, skip->second.err.Message(), skip->second.uri));
      continue;
    }
    cvlog::Dev("attempting to get IPP printer attributes using printer uri: {}", uri);
    ippclient::GetPrinterAttributesResult got =
        getPrinterAttributesWithContext(ctx, client, uri, requestedAttributes());
    if (got.err) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
      failures.push_back(fmt::format("get-printer-attributes:[{}] failed: {} (elapsed {})", uri,
                                     got.err.Message(), strfmt::FormatDuration(elapsed)));
      cvlog::Dev("attempting to get IPP printer attributes using printer uri: {}, failed: {}", uri,
                 got.err.Message());
      if (std::string key = givenUpKey(uri, got.err); !key.empty()) {
        if (connectFailed(got.err)) {
          cvlog::Dev(
              "IPP ping: {} cannot be connected to; its other paths and schemes are not tried",
              key);
        } else {
          cvlog::Dev("IPP ping: {} did not answer in time; its other paths are not tried", key);
        }
        given_up.emplace(std::move(key), GivenUp{uri, got.err});
      }
      continue;
    }
    const ippclient::Status status = got.value.Response ? got.value.Response->StatusCode : 0;
    if (got.value.Response && isSuccessStatus(status)) {
      kept[uri] = got.value.PrinterAttributes ? got.value.PrinterAttributes
                                              : std::make_shared<ippclient::PrinterAttributes>();
      continue;
    }
    failures.push_back(fmt::format("get-printer-attributes:[{}] bad status: {}", uri, status));
    cvlog::Dev(
        "attempting to get IPP printer attributes using printer uri: {}, finished with status: {}",
        uri, status);
  }
  // The last candidate may have been cut short by the context too.
  if (kept.empty() && ctx.Done()) return ended();

  if (!kept.empty()) {
    res.Status = std::string(kStatusSuccess);
    std::shared_ptr<Info> last;
    for (const auto& [uri, attrs] : kept) {
      last = infoFromAttributes(*attrs, uri);
      res.Printers[uri] = last;
    }
    cvlog::Dev("attempt to ping printer over IPP succeeded for the following URIs {}",
               text::Join(last->IPPURLs, ","));
    return {std::move(res), {}};
  }
  res.Status = std::string(kStatusFailed);
  res.Error = text::Join(failures, "; ");
  cvlog::Dev("all attempts to ping printer over IPP failed");
  return {std::move(res), {}};
}

Result<PingCheckResult> ping9100(const Context& ctx, const std::string& address) {
  cvlog::Dev("Running 9100 Ping Check");
  PingCheckResult res = newResult(address, "9100");
  const std::string target = hostForURI(address) + ":9100";
  auto fail = [&res](const cv::Error& err) -> Result<PingCheckResult> {
    res.Status = std::string(kStatusFailed);
    res.Error = err.Message();
    cvlog::Dev("attempt to ping printer over port 9100 failed with err: {}", err.Message());
    return {std::move(res), err};
  };
  // An empty host would mean the local machine to the socket layer; the printer's address is
  // what is asked about, so there is nothing to connect to.
  if (address.empty()) {
    return fail(cv::Error::New(fmt::format("dial tcp {}: missing address", target)));
  }
  auto [dctx, cancel] = WithTimeout(ctx, k9100Timeout);
  Result<std::unique_ptr<platform::TcpConn>> conn = platform::DialTcp(dctx, target, {});
  cancel();
  if (conn.err) return fail(conn.err);
  conn.value.reset();  // closed at once, nothing sent
  res.Status = std::string(kStatusSuccess);
  cvlog::Dev("attempt to ping printer over port 9100 succeeded");
  return {std::move(res), {}};
}

Result<std::optional<snmpdeviceinfo::DeviceDescription>> probeDevice(
    const Context& ctx, std::string_view address, std::string_view community,
    Clock::duration timeout, std::shared_ptr<snmp::AgentConnection> mock) {
  return snmpdeviceinfo::ProbeDeviceInfo(ctx, address, community, timeout, std::move(mock));
}

Result<PingCheckResult> pingSNMP(const Context& ctx, const std::string& address,
                                 const ProbeFunc& probe, std::string_view community) {
  cvlog::Dev("Running SNMP Ping Check");
  PingCheckResult res = newResult(address, "SNMP");
  auto fail = [&res](const cv::Error& err) -> Result<PingCheckResult> {
    res.Status = std::string(kStatusFailed);
    res.Error = err.Message();
    cvlog::Dev("attempt to ping printer over SNMP failed with err: {}", err.Message());
    return {std::move(res), err};
  };
  // A literal address only; a zone is not part of an address text.
  std::optional<iptext::IpText> ip = iptext::ParseIpText(address);
  if (!ip || !ip->zone.empty()) {
    cv::Error err = cv::Error::New(fmt::format("invalid IP address: {}", address));
    res.Status = std::string(kStatusFailed);
    res.Error = err.Message();
    return {std::move(res), err};
  }
  using Outcome = std::optional<snmpdeviceinfo::DeviceDescription>;
  // The probe ends its optional outside checks before the context does, so the identity it
  // found comes back; the wait ends with the context all the same.
  Result<Outcome> got =
      RunWithContext<Outcome>(ctx, [ctx, probe, address, asked = std::string(community)]() {
        return probe(ctx, address, asked, kSNMPTimeout, nullptr);
      });
  if (got.err) return fail(withCommunityHint(got.err, community));
  if (!got.value) return fail(cv::Error::New(std::string(kNoPrinterMib)));

  const snmpdeviceinfo::DeviceDescription& device = *got.value;
  res.Status = std::string(kStatusSuccess);
  const std::string uri =
      fmt::format("snmp://{}:{}?version=2c&community={}", hostForURI(address), snmp::kDefaultPort,
                  community == snmp::kDefaultCommunity ? community : std::string_view("xxxxx"));
  cvlog::Dev("attempt to ping printer over SNMP succeeded for uri: {}", uri);
  auto info = std::make_shared<Info>();
  info->MakeModel = fmt::format("{}-{}", device.Make, device.Model);
  info->SupportedPDLs = device.SupportedPDLs;
  res.Printers[uri] = std::move(info);
  return {std::move(res), {}};
}

cv::Error printPingResults(std::ostream& out, const std::vector<PingCheckResult>& results,
                           std::string_view format) {
  if (format == "json") {
    std::optional<std::string> text = json::MarshalIndent(results);
    if (!text) {
      return cv::Error::Wrap("failed to marshal result to json",
                             cv::Error::New("the results cannot be encoded"));
    }
    out << *text << '\n';
    return {};
  }
  for (size_t i = 0; i < results.size(); ++i) {
    if (i > 0) out << "---\n";
    out << results[i].String() << '\n';
  }
  return {};
}

}  // namespace cv::printers
