/*
 * Tests the cloud connectivity check, driven through fake HTTP clients whose factory records every
 * transport build and request. classifyNetErr prefixes an error by its most important kind, and
 * needsH1Retry picks the failures worth a second try. doProbeOnce sends one ranged GET on a
 * freshly built client, and probeURL adds the HTTP/1 retry. ProbeCloudConnection probes 26
 * endpoints per region with at most eight in flight, sorts the entries by target and joins the
 * failure texts in finishing order. RunCloudCommand turns resolver lists and region results into
 * text or JSON, including a TLS inspection finding taken from the peer chains.
 */
#include "network/cloudconn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/channel.h"
#include "fakes/events.h"
#include "fakes/fake_http.h"
#include "fakes/no_new_threads.h"

namespace cv::cloudconn {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Builds a leaf error carrying the given kind.
Error Kind(ErrorKind k, const std::string& msg) { return Error::New(msg, k); }

// Kinds rank from deadline exceeded, through timeout, DNS and network. The highest one found
// anywhere in the chain wins, even when an outer wrapper carries a lower kind. Timeout, DNS and
// network gain a "kind: " prefix; TLS, HTTP/2, canceled and generic errors keep their text.
TEST(ClassifyNetErr, ClassesInOrder) {
  struct Case {
    const char* name;
    Error in;
    std::string want;
    ErrorKind want_kind;
  } cases[] = {
      {"deadline, however deep", Error::Wrap("outer", ErrDeadlineExceeded()),
       "context deadline exceeded", ErrorKind::kDeadlineExceeded},
      {"deadline before timeout", Error::Wrap("limit", ErrDeadlineExceeded(), ErrorKind::kTimeout),
       "context deadline exceeded", ErrorKind::kDeadlineExceeded},
      {"timeout", Kind(ErrorKind::kTimeout, "connect to a:443: timeout after 5s"),
       "timeout: connect to a:443: timeout after 5s", ErrorKind::kTimeout},
      {"timeout before dns", Error::Wrap("x", Kind(ErrorKind::kDNS, "y"), ErrorKind::kTimeout),
       "timeout: x: y", ErrorKind::kTimeout},
      {"dns", Kind(ErrorKind::kDNS, "name resolution failed: nope"),
       "dns: name resolution failed: nope", ErrorKind::kDNS},
      {"dns before network", Error::Wrap("a", Kind(ErrorKind::kDNS, "b"), ErrorKind::kNetwork),
       "dns: a: b", ErrorKind::kDNS},
      {"network", Kind(ErrorKind::kNetwork, "connect to a:443: Connection refused"),
       "network: connect to a:443: Connection refused", ErrorKind::kNetwork},
      {"tls unchanged", Kind(ErrorKind::kTLS, "tls: certificate verify failed"),
       "tls: certificate verify failed", ErrorKind::kTLS},
      {"http2 unchanged", Kind(ErrorKind::kHTTP2, "http2: stream error: x"),
       "http2: stream error: x", ErrorKind::kHTTP2},
      {"canceled unchanged", ErrCanceled(), "context canceled", ErrorKind::kCanceled},
      {"other unchanged", Error::New("stopped after 10 redirects"), "stopped after 10 redirects",
       ErrorKind::kGeneric},
  };
  for (const Case& c : cases) {
    Error got = classifyNetErr(c.in);
    EXPECT_EQ(got.Message(), c.want) << c.name;
    EXPECT_TRUE(got.Is(c.want_kind)) << c.name;
  }
  // An empty error stays empty.
  EXPECT_FALSE(classifyNetErr(Error()));
}

// Schannel fails closed when no CRL or OCSP answer comes (a gateway that blocks them); that is its
// own class, whatever language the system's text is in. A revoked certificate is not.
TEST(ClassifyNetErr, RevocationThatCannotBeCheckedIsItsOwnClass) {
  // Each text names a revocation check that could not finish, whether by a code, a trust flag or a
  // translated message. The result gains the "revocation: " prefix, but its kind stays TLS.
  const char* unknown[] = {
      "tls: schannel: next InitializeSecurityContext failed: Unknown error (0x80092012) - The "
      "revocation function was unable to check revocation for the certificate.",
      "tls: schannel: next InitializeSecurityContext failed: CRYPT_E_REVOCATION_OFFLINE "
      "(0x80092013) - Die Sperrfunktion konnte die Sperrung nicht \u00fcberpr\u00fcfen.",
      "tls: schannel: CertGetCertificateChain trust error CERT_TRUST_REVOCATION_STATUS_UNKNOWN",
      "tls: schannel: CertGetCertificateChain trust error CERT_TRUST_IS_OFFLINE_REVOCATION",
  };
  for (const char* text : unknown) {
    Error got = classifyNetErr(Kind(ErrorKind::kTLS, text));
    EXPECT_EQ(got.Message(), std::string("revocation: ") + text);
    EXPECT_TRUE(got.Is(ErrorKind::kTLS)) << text;
  }
  // A revoked certificate and a missing issuer are ordinary TLS failures, so they pass through
  // unchanged.
  const char* other[] = {
      "tls: schannel: next InitializeSecurityContext failed: CRYPT_E_REVOKED (0x80092010) - The "
      "certificate is revoked.",
      "tls: schannel: CertGetCertificateChain trust error CERT_TRUST_IS_REVOKED",
      "tls: SSL certificate problem: unable to get local issuer certificate",
  };
  for (const char* text : other) {
    EXPECT_EQ(classifyNetErr(Kind(ErrorKind::kTLS, text)).Message(), text);
  }
}

TEST(NeedsH1Retry, OnlyUnreachableWithAnHTTP2TLSOrEOFError) {
  // Builds an outcome with status code 0 and the given status and error.
  auto outcome = [](std::string_view status, Error err) {
    return probeOutcome{"https://a.test", 0, std::string(status), std::move(err)};
  };
  // EOF, HTTP/2, stream error, protocol error and TLS texts trigger the retry, matched whatever
  // their letter case.
  for (const char* text : {"network: unexpected EOF: x", "HTTP2: stream error: y",
                           "h2 Stream Error", "PROTOCOL ERROR", "tls: bad certificate"}) {
    EXPECT_TRUE(needsH1Retry(outcome(kUnreachable, Error::New(text)))) << text;
  }
  // Refusals, DNS failures, deadlines and timeouts are not retried, even a timeout that mentions
  // TLS.
  for (const char* text :
       {"network: connect to a:443: Connection refused", "dns: no such host",
        "context deadline exceeded", "timeout: TLS handshake timeout after 5s"}) {
    EXPECT_FALSE(needsH1Retry(outcome(kUnreachable, Error::New(text)))) << text;
  }
  EXPECT_FALSE(needsH1Retry(outcome(kUnreachable, Error())));
  // Only unreachable outcomes are retried, and only when they carry an error.
  EXPECT_FALSE(needsH1Retry(outcome(kReachableRestricted, Error::New("tls: x"))));
}

// The fake client answers 200 unless given an answer function.
TEST(DoProbeOnce, SendsOneRangedGetWithAFreshClient) {
  fakes::FakeHttpClientFactory f;
  probeOutcome o =
      doProbeOnce(Background(), "https://a.test", seconds(3), "ua/1", true, f.Factory());
  EXPECT_EQ(o.Status, kReachable);
  EXPECT_EQ(o.StatusCode, 200);
  EXPECT_EQ(o.URL, "https://a.test");
  EXPECT_FALSE(o.Err);

  ASSERT_EQ(f.Builds().size(), 1u);
  const http::TransportOptions opts = f.Builds()[0];
  // The transport timeouts are fixed at 5 s, whatever time limit the probe itself gets (3 s here).
  EXPECT_EQ(opts.ConnectTimeout, seconds(5));
  EXPECT_EQ(opts.HandshakeTimeout, seconds(5));
  EXPECT_EQ(opts.HeaderWaitTimeout, seconds(5));
  EXPECT_EQ(opts.KeepAliveInterval, seconds(30));
  EXPECT_FALSE(opts.SkipTLSVerify);
  EXPECT_TRUE(opts.MinTLSVersionName.empty());
  EXPECT_TRUE(opts.CipherSuiteNames.empty());
  EXPECT_FALSE(opts.ExtraHeaders);
  using Chooser = Result<std::optional<std::string>> (*)(const http::Request&);
  // ProxyChooser is a std::function; target<> gets back the plain function pointer it holds, to
  // check that it is the environment-based chooser.
  ASSERT_NE(opts.ProxyChooser.target<Chooser>(), nullptr);
  EXPECT_EQ(*opts.ProxyChooser.target<Chooser>(), &http::StandardProxyFromEnvironment);

  ASSERT_EQ(f.client->Requests().size(), 1u);
  const http::Request req = f.client->Requests()[0];
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.url, "https://a.test");
  // Range bytes=0-0 asks for a single byte, and headers_only means the body is not read.
  EXPECT_EQ(req.headers,
            (http::Headers{{"Range", "bytes=0-0"}, {"User-Agent", "ua/1"}, {"Accept", "*/*"}}));
  EXPECT_FALSE(req.http1_only);
  EXPECT_EQ(req.max_redirects, 10);
  EXPECT_TRUE(req.headers_only);
  EXPECT_TRUE(req.body.empty());

  // Passing false gives an HTTP/1-only request and builds a second client, not a reused one.
  doProbeOnce(Background(), "https://a.test", seconds(3), "ua/1", false, f.Factory());
  EXPECT_EQ(f.Builds().size(), 2u);
  EXPECT_TRUE(f.client->Requests().at(1).http1_only);
}

// Every 2xx or 3xx code up to 399 is reachable. 403, 404, 405 and 501 are restricted with no
// error. Any other code, 199 included, is restricted with an "unexpected HTTP status N" error.
TEST(DoProbeOnce, StatusClasses) {
  struct Case {
    int code;
    std::string_view status;
    std::string err;
  } cases[] = {
      {200, kReachable, ""},
      {204, kReachable, ""},
      {206, kReachable, ""},
      {302, kReachable, ""},
      {399, kReachable, ""},
      {403, kReachableRestricted, ""},
      {404, kReachableRestricted, ""},
      {405, kReachableRestricted, ""},
      {501, kReachableRestricted, ""},
      {400, kReachableRestricted, "unexpected HTTP status 400"},
      {401, kReachableRestricted, "unexpected HTTP status 401"},
      {500, kReachableRestricted, "unexpected HTTP status 500"},
      {503, kReachableRestricted, "unexpected HTTP status 503"},
      {199, kReachableRestricted, "unexpected HTTP status 199"},
  };
  for (const Case& c : cases) {
    fakes::FakeHttpClientFactory f;
    f.client->answer = [&](const Context&, const http::Request&) { return fakes::Status(c.code); };
    probeOutcome o =
        doProbeOnce(Background(), "https://a.test", seconds(1), "ua", true, f.Factory());
    EXPECT_EQ(o.StatusCode, c.code);
    EXPECT_EQ(o.Status, c.status) << c.code;
    EXPECT_EQ(o.Err.Message(), c.err) << c.code;
  }
}

TEST(DoProbeOnce, FailuresAreUnreachable) {
  fakes::FakeHttpClientFactory f;
  f.client->answer = [](const Context&, const http::Request&) -> Result<http::Response> {
    return {{}, Error::New("connect to a.test:443: Connection refused", ErrorKind::kNetwork)};
  };
  probeOutcome o = doProbeOnce(Background(), "https://a.test", seconds(1), "ua", true, f.Factory());
  EXPECT_EQ(o.Status, kUnreachable);
  EXPECT_EQ(o.StatusCode, 0);
  EXPECT_EQ(o.Err.Message(), "network: connect to a.test:443: Connection refused");
  // A failure before any handshake leaves no peer chain.
  EXPECT_FALSE(o.Chain);

  // A failure after the handshake keeps the chain that the handshake showed.
  fakes::FakeHttpClientFactory late;
  late.client->answer = [](const Context&, const http::Request&) -> Result<http::Response> {
    http::Response r;
    r.chain = http::PeerChain{{"Issuing", "Org"}, {"Root", "Org"}, ""};
    return {r, Error::New("timeout awaiting response headers after 5s", ErrorKind::kTimeout)};
  };
  o = doProbeOnce(Background(), "https://a.test", seconds(1), "ua", true, late.Factory());
  EXPECT_EQ(o.Status, kUnreachable);
  EXPECT_EQ(o.Err.Message(), "timeout: timeout awaiting response headers after 5s");
  EXPECT_EQ(o.Chain, (http::PeerChain{{"Issuing", "Org"}, {"Root", "Org"}, ""}));

  // Malformed URLs, including a missing scheme, fail while the request is built.
  for (const char* bad : {"ftp://a.test", "https://", "https://a test", "a.test"}) {
    o = doProbeOnce(Background(), bad, seconds(1), "ua", true, f.Factory());
    EXPECT_EQ(o.Status, kUnreachable) << bad;
    EXPECT_EQ(o.Err.Message().rfind("build request: ", 0), 0u) << o.Err.Message();
  }
  // Only the first, valid call reached the client.
  EXPECT_EQ(f.client->Requests().size(), 1u);  // none of the bad URLs was sent

  fakes::FakeHttpClientFactory broken;
  // A factory failure is reported as "build client: " plus its text.
  broken.fail = Error::New("no TLS");
  o = doProbeOnce(Background(), "https://a.test", seconds(1), "ua", true, broken.Factory());
  EXPECT_EQ(o.Status, kUnreachable);
  EXPECT_EQ(o.Err.Message(), "build client: no TLS");
}

TEST(DoProbeOnce, RunsUnderItsOwnTimeLimitAndTheCallersContext) {
  fakes::FakeHttpClientFactory f;
  f.client->answer = [](const Context& ctx, const http::Request&) -> Result<http::Response> {
    // Blocks until the probe's own deadline ends the context, then returns that context's error.
    ctx.Wait();  // a peer that never answers
    return {{}, ctx.Err()};
  };
  auto t0 = Clock::now();
  probeOutcome o =
      doProbeOnce(Background(), "https://a.test", milliseconds(150), "ua", true, f.Factory());
  EXPECT_GE(Clock::now() - t0, milliseconds(150));
  EXPECT_EQ(o.Err.Message(), "context deadline exceeded");
  // A deadline error is not worth an HTTP/1 retry.
  EXPECT_FALSE(needsH1Retry(o));

  // A caller context that is already canceled wins over the 5 s limit, and the probe ends with
  // "context canceled".
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  o = doProbeOnce(ctx, "https://a.test", seconds(5), "ua", true, f.Factory());
  EXPECT_EQ(o.Err.Message(), "context canceled");
}

TEST(ProbeURL, DefaultTimeLimitIsEightSeconds) {
  // Both a zero and a negative limit fall back to 8 s. The 9 s bound leaves slack for scheduling.
  for (Duration limit : {Duration::zero(), Duration(-seconds(1))}) {
    fakes::FakeHttpClientFactory f;
    std::optional<Clock::time_point> deadline;
    f.client->answer = [&](const Context& ctx, const http::Request&) {
      deadline = ctx.Deadline();
      return fakes::Status(200);
    };
    auto t0 = Clock::now();
    probeURL(Background(), "https://a.test", limit, "ua", f.Factory());
    ASSERT_TRUE(deadline);
    EXPECT_GE(*deadline - t0, seconds(8));
    EXPECT_LE(*deadline - t0, seconds(9));
  }
}

// HTTP/2, TLS and EOF failures get one HTTP/1 attempt, and the second outcome is the one reported,
// even when it fails in another way. A refused connection gets no second attempt.
TEST(ProbeURL, RetriesOnceOverHTTP1AndKeepsTheSecondOutcome) {
  struct Case {
    const char* name;
    Error first;
    Result<http::Response> second;
    int want_attempts;
    std::string want_status;
    std::string want_err;
  } cases[] = {
      {"stream reset", Error::New("http2: stream error: reset", ErrorKind::kHTTP2),
       fakes::Status(200), 2, "reachable", ""},
      {"untrusted certificate",
       Error::New("tls: certificate verify failed", ErrorKind::kTLS),
       {{}, Error::New("tls: certificate verify failed", ErrorKind::kTLS)},
       2,
       "unreachable",
       "tls: certificate verify failed"},
      {"early EOF, second fails otherwise",
       Error::New("unexpected EOF: x", ErrorKind::kNetwork),
       {{}, Error::New("name resolution failed: y", ErrorKind::kDNS)},
       2,
       "unreachable",
       "dns: name resolution failed: y"},
      {"refused: no retry", Error::New("connect: Connection refused", ErrorKind::kNetwork),
       fakes::Status(200), 1, "unreachable", "network: connect: Connection refused"},
  };
  for (const Case& c : cases) {
    fakes::FakeHttpClientFactory f;
    f.client->answer = [&](const Context&, const http::Request& req) -> Result<http::Response> {
      // The first attempt is told apart from the retry by http1_only.
      if (!req.http1_only) return {{}, c.first};
      return c.second;
    };
    probeOutcome o = probeURL(Background(), "https://a.test", seconds(2), "ua", f.Factory());
    EXPECT_EQ(o.Status, c.want_status) << c.name;
    EXPECT_EQ(o.Err.Message(), c.want_err) << c.name;
    ASSERT_EQ(f.client->Requests().size(), static_cast<size_t>(c.want_attempts)) << c.name;
    // Each attempt builds a new client.
    EXPECT_EQ(f.Builds().size(), static_cast<size_t>(c.want_attempts)) << c.name;  // fresh each
    if (c.want_attempts == 2) {
      EXPECT_TRUE(f.client->Requests()[1].http1_only);
    }
  }
}

// Answers per URL; unknown URLs get 200.
struct Script {
  // Handlers keyed by exact request URL.
  std::map<std::string, std::function<Result<http::Response>(const Context&)>> by_url;
  Result<http::Response> operator()(const Context& ctx, const http::Request& req) const {
    auto it = by_url.find(req.url);
    if (it == by_url.end()) return fakes::Status(200);
    return it->second(ctx);
  }
};

// The region is kept as given ("EU"), while urlsForRegion is called with "eu".
TEST(ProbeCloudConnection, MapsOutcomesAndSortsByTarget) {
  const std::vector<std::string> urls = urlsForRegion("eu");
  Script script;
  // 404 and 500 are non-fatal: the entry stays OK but records "non-fatal: HTTP N".
  script.by_url[urls[10]] = [](const Context&) { return fakes::Status(404); };
  script.by_url[urls[11]] = [](const Context&) { return fakes::Status(500); };
  script.by_url[urls[12]] = [](const Context&) {
    auto r = fakes::Status(204);
    // The fake response's chain is what the entry reports as its Issuer.
    r.value.chain = http::PeerChain{{"Issuing", "Org"}, {"Root", "Org"}, "AB:CD"};
    return r;
  };
  script.by_url[urls[13]] = [](const Context&) -> Result<http::Response> {
    // A refused connection is the only fatal failure, and it alone makes the region not OK.
    return {{}, Error::New("connect: Connection refused", ErrorKind::kNetwork)};
  };
  fakes::FakeHttpClientFactory f;
  f.client->answer = script;
  auto [r, err] = ProbeCloudConnection(Background(), "EU", f.Factory());

  EXPECT_EQ(r.Region, "EU");
  EXPECT_FALSE(r.OK);
  ASSERT_EQ(r.Checks.size(), 26u);
  // Strictly increasing targets also prove that no target appears twice.
  for (size_t i = 1; i < r.Checks.size(); ++i)
    EXPECT_LT(r.Checks[i - 1].Target, r.Checks[i].Target);
  std::map<std::string, CloudCheckResult> by_target;
  for (const CloudCheckResult& c : r.Checks) by_target[c.Target] = c;
  EXPECT_EQ(by_target.size(), 26u);
  for (const std::string& u : urls) EXPECT_TRUE(by_target.count(u)) << u;
  EXPECT_TRUE(by_target[urls[10]].OK);
  EXPECT_EQ(by_target[urls[10]].Error, "non-fatal: HTTP 404");
  EXPECT_TRUE(by_target[urls[11]].OK);
  EXPECT_EQ(by_target[urls[11]].Error, "non-fatal: HTTP 500");
  EXPECT_TRUE(by_target[urls[12]].OK);
  EXPECT_EQ(by_target[urls[12]].Error, "");
  // the answer's chain is the entry's, and only that entry has one
  EXPECT_EQ(by_target[urls[12]].Issuer,
            (http::PeerChain{{"Issuing", "Org"}, {"Root", "Org"}, "AB:CD"}));
  EXPECT_FALSE(by_target[urls[10]].Issuer);
  EXPECT_FALSE(by_target[urls[13]].Issuer);
  EXPECT_FALSE(by_target[urls[13]].OK);
  EXPECT_EQ(by_target[urls[13]].Error, "network: connect: Connection refused");
  EXPECT_TRUE(by_target[urls[0]].OK);

  ASSERT_TRUE(err);
  std::string msg = err.Message();
  // Three entries joined by newlines give two newlines.
  EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 2);
  EXPECT_NE(msg.find(urls[10] + ": non-fatal: HTTP 404"), std::string::npos) << msg;
  EXPECT_NE(msg.find(urls[11] + ": non-fatal: HTTP 500"), std::string::npos) << msg;
  EXPECT_NE(msg.find(urls[13] + ": network: connect: Connection refused"), std::string::npos);
}

TEST(ProbeCloudConnection, RegionOKWithNonFatalAnswersButTheErrorListsThem) {
  fakes::FakeHttpClientFactory f;
  const std::string target = urlsForRegion("us")[0];
  // Only the first US target answers 404; the rest answer 200.
  f.client->answer = [&](const Context&, const http::Request& req) {
    return fakes::Status(req.url == target ? 404 : 200);
  };
  auto [r, err] = ProbeCloudConnection(Background(), "us", f.Factory());
  // Non-fatal answers keep the region OK, but the joined error still lists them.
  EXPECT_TRUE(r.OK);
  EXPECT_EQ(err.Message(), target + ": non-fatal: HTTP 404");

  // With no answer function set, the fake answers 200 to all.
  f.client->answer = nullptr;
  auto [all, none] = ProbeCloudConnection(Background(), "xx", f.Factory());
  EXPECT_TRUE(all.OK);
  // When no endpoint fails, the joined error is empty.
  EXPECT_FALSE(none);
  EXPECT_EQ(all.Region, "xx");
}

TEST(ProbeCloudConnection, JoinedErrorFollowsFinishingOrder) {
  const std::vector<std::string> urls = urlsForRegion("uk");
  // The first target answers only after the last one's probe has reported: its thread has ended.
  fakes::Latch last_done;
  std::atomic<bool> waited{false};
  Script script;
  // The first target's probe blocks until the last target's probe thread has exited. The last
  // target therefore finishes first, and the joined error must list it first, against the sorted
  // order.
  script.by_url[urls[0]] = [&](const Context&) {
    waited = last_done.Wait();
    return fakes::Status(500);
  };
  script.by_url[urls[25]] = [&](const Context&) {
    // Counts the latch down once the probing thread ends, after its result has been sent.
    fakes::OnThreadExit([&] { last_done.CountDown(); });
    return fakes::Status(403);
  };
  fakes::FakeHttpClientFactory f;
  f.client->answer = script;
  auto [r, err] = ProbeCloudConnection(Background(), "uk", f.Factory());
  ASSERT_TRUE(waited);
  EXPECT_EQ(err.Message(),
            urls[25] + ": non-fatal: HTTP 403\n" + urls[0] + ": non-fatal: HTTP 500");
}

TEST(ProbeCloudConnection, AtMostEightInFlight) {
  std::mutex mu;
  std::condition_variable cv;
  int now = 0, peak = 0;
  bool full = false;
  fakes::FakeHttpClientFactory f;
  f.client->answer = [&](const Context&, const http::Request&) {
    std::unique_lock lk(mu);
    // now counts the handlers running at once, and peak keeps its highest value.
    peak = std::max(peak, ++now);
    if (now == 8 && !full) {
      // Eight are in flight. A ninth would be let in by a broken limit while they are held here;
      // the pause only gives it the chance, the test does not depend on its length.
      cv.wait_for(lk, milliseconds(20), [] { return false; });
      full = true;
      cv.notify_all();
    }
    // Every probe is held until eight were in flight at once, so the peak is reached however the
    // threads are scheduled.
    bool reached = cv.wait_for(lk, seconds(30), [&] { return full; });
    --now;
    return fakes::Status(reached ? 200 : 599);
  };
  auto [r, err] = ProbeCloudConnection(Background(), "au", f.Factory());
  // No error means every probe saw eight in flight together, so the peak of 8 was reached.
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(r.Checks.size(), 26u);
  EXPECT_EQ(peak, 8);
}

TEST(ProbeCloudConnection, EndedContextStillGivesEveryEndpointAnEntry) {
  fakes::FakeHttpClientFactory f;
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  // The context is canceled before the call.
  auto [r, err] = ProbeCloudConnection(ctx, "ca", f.Factory());
  EXPECT_FALSE(r.OK);
  ASSERT_EQ(r.Checks.size(), 26u);
  for (const CloudCheckResult& c : r.Checks) {
    EXPECT_FALSE(c.OK);
    EXPECT_EQ(c.Error, "context canceled");
  }
  // No request is sent, yet each of the 26 endpoints gets a failing entry.
  EXPECT_TRUE(f.client->Requests().empty());
  std::string msg = err.Message();
  // 26 failure lines are joined by 25 newlines.
  EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 25);
}

TEST(ProbeCloudConnection, ProbesThatCannotStartAreFailuresNotAWait) {
  fakes::FakeHttpClientFactory f;
  CloudConnectionResult r;
  {
    // While this object lives, thread starts fail. The block ends it before the checks.
    fakes::NoNewThreads no_threads;
    // Skips the test where thread starts cannot be made to fail.
    if (!no_threads.Active()) GTEST_SKIP() << "cannot make thread starts fail here";
    r = ProbeCloudConnection(Background(), "ca", f.Factory()).value;
  }
  EXPECT_FALSE(r.OK);
  ASSERT_EQ(r.Checks.size(), 26u);
  for (const CloudCheckResult& c : r.Checks) {
    EXPECT_FALSE(c.OK);
    // A probe that could not start is recorded as a failure, and the call returns without waiting
    // on it.
    EXPECT_TRUE(c.Error.starts_with("cannot start a task: ")) << c.Error;
  }
  EXPECT_TRUE(f.client->Requests().empty());
}

// The context ends once eight probes are in flight: the eighth request ends it. The other 18
// are then waiting for a slot, or find the context ended when they come to ask for one; either
// way they must end with its error and never send a request.
TEST(ProbeCloudConnection, EndedContextEndsProbesInFlightAndThoseWaitingForASlot) {
  auto [ctx, cancel] = WithCancel(Background());
  std::mutex mu;
  int in_flight = 0;
  fakes::FakeHttpClientFactory f;
  // cancel is captured by copy; the eighth request to arrive cancels the shared context.
  f.client->answer = [&, cancel = cancel](const Context& actx,
                                          const http::Request&) -> Result<http::Response> {
    bool eighth = false;
    {
      std::lock_guard lk(mu);
      eighth = ++in_flight == 8;
    }
    if (eighth) cancel();
    // Bounded, so that a probe left running by a fault fails the test instead of hanging it.
    if (!actx.WaitFor(seconds(30))) return {{}, Error::New("the probe was not ended")};
    return {{}, actx.Err()};
  };
  auto [r, err] = ProbeCloudConnection(ctx, "eu", f.Factory());
  ASSERT_EQ(r.Checks.size(), 26u);
  for (const CloudCheckResult& c : r.Checks) {
    EXPECT_FALSE(c.OK);
    EXPECT_EQ(c.Error, "context canceled") << c.Target;
  }
  // The 18 probes without a slot never reach the client.
  EXPECT_EQ(f.client->Requests().size(), 8u);  // the other 18 never got a slot
  std::string msg = err.Message();
  EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 25);
}

// `network cloud` with stand-ins for the resolvers and the probe.
struct FakeCommand {
  // A resolver list of an IPv4 address and a scoped IPv6 address, with no error.
  Result<dnsresolvers::ResolverList> dns{std::vector<std::string>{"10.0.0.1", "fe80::1%12"},
                                         Error()};
  // Regions whose probes must have ended (results sent, threads gone) before this one answers.
  std::map<std::string, std::vector<std::string>> after;
  // Shared with the hooks, which may run after the test when nothing waits for that region.
  std::map<std::string, std::shared_ptr<fakes::Latch>> ended;
  std::atomic<bool> waited_too_long{false};
  std::mutex mu;
  std::vector<std::string> probed;

  CommandDeps Deps() {
    CommandDeps d;
    d.Resolvers = [this](const Context&) { return dns; };
    // Records the region, then waits for the latch of each region listed in after. It registers a
    // thread-exit countdown on its own latch, and returns two checks, where only "eu" fails on the
    // second.
    d.Probe = [this](const Context&, const std::string& region) {
      {
        std::lock_guard lk(mu);
        probed.push_back(region);
      }
      if (auto it = after.find(region); it != after.end()) {
        for (const std::string& first : it->second) {
          // A region named in after must have a latch in ended, or at() throws.
          if (!ended.at(first)->Wait()) waited_too_long = true;
        }
      }
      if (auto it = ended.find(region); it != ended.end()) {
        // The hook holds its own shared_ptr copy, so the latch outlives the fake if the hook runs
        // late.
        fakes::OnThreadExit([latch = it->second] { latch->CountDown(); });
      }
      CloudConnectionResult r;
      r.Region = region;
      r.OK = region != "eu";
      r.Checks = {{"https://a.test", true, ""}, {"https://b.test", r.OK, r.OK ? "" : "dns: x"}};
      return Result<CloudConnectionResult>{r, r.OK ? Error() : Error::New("b: dns: x")};
    };
    return d;
  }
};

TEST(RunCloudCommand, TextForOneTrimmedRegion) {
  FakeCommand fake;
  std::ostringstream out;
  // The region is trimmed of surrounding whitespace before probing, and shown upper-cased in the
  // header.
  EXPECT_FALSE(RunCloudCommand(Background(), out, "text", "  eu\t", fake.Deps()));
  EXPECT_EQ(fake.probed, std::vector<std::string>{"eu"});
  EXPECT_EQ(out.str(),
            "DNS resolvers found (2): 10.0.0.1, fe80::1%12\n"
            "\n"
            "=== Region: EU (OK: false) ===\n"
            "cloudconn.CloudConnectionResult{\n"
            "    Region: \"eu\",\n"
            "    Checks: []cloudconn.CloudCheckResult{\n"
            "        cloudconn.CloudCheckResult{\n"
            "            Target: \"https://a.test\",\n"
            "            OK:     true,\n"
            "            Error:  \"\",\n"
            "            Issuer: nil,\n"
            "        },\n"
            "        cloudconn.CloudCheckResult{\n"
            "            Target: \"https://b.test\",\n"
            "            OK:     false,\n"
            "            Error:  \"dns: x\",\n"
            "            Issuer: nil,\n"
            "        },\n"
            "    },\n"
            "    OK:     false,\n"
            "}\n"
            "\n"
            "TLS inspection: not checked (no TLS handshake completed)\n"
            "\n");
}

TEST(RunCloudCommand, AllRegionsInFinishingOrder) {
  FakeCommand fake;
  for (const char* region : {"ca", "eu", "uk"}) {
    fake.ended[region] = std::make_shared<fakes::Latch>();
  }
  // "eu" ends only after "ca" and "uk" have ended, and "us" only after "eu", which fixes their
  // order in the output.
  fake.after = {{"us", {"eu"}}, {"eu", {"ca", "uk"}}};
  // Resolver lookup fails with no list; the text starts with a lowercase "unable to get DNS
  // resolvers" line.
  fake.dns = {std::nullopt, Error::New("powershell DNS output: invalid JSON")};
  std::ostringstream out;
  // An empty region probes all five regions.
  EXPECT_FALSE(RunCloudCommand(Background(), out, "text", "", fake.Deps()));
  EXPECT_FALSE(fake.waited_too_long);
  std::sort(fake.probed.begin(), fake.probed.end());
  EXPECT_EQ(fake.probed, (std::vector<std::string>{"au", "ca", "eu", "uk", "us"}));
  const std::string s = out.str();
  EXPECT_EQ(s.rfind("unable to get DNS resolvers: powershell DNS output: invalid JSON\n\n", 0), 0u);
  EXPECT_LT(s.find("Region: CA"), s.find("Region: EU"));
  EXPECT_LT(s.find("Region: UK"), s.find("Region: EU"));
  EXPECT_LT(s.find("Region: EU (OK: false)"), s.find("Region: US (OK: true)"));
  EXPECT_TRUE(s.ends_with("}\n\nTLS inspection: not checked (no TLS handshake completed)\n\n"));
}

// JSON leaves out an empty error and a missing issuer, and gives tls_inspection false.
TEST(RunCloudCommand, JsonObject) {
  FakeCommand fake;
  std::ostringstream out;
  EXPECT_FALSE(RunCloudCommand(Background(), out, "json", "uk", fake.Deps()));
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"dns_resolvers\": [\n"
            "    \"10.0.0.1\",\n"
            "    \"fe80::1%12\"\n"
            "  ],\n"
            "  \"regions\": [\n"
            "    {\n"
            "      \"region\": \"uk\",\n"
            "      \"checks\": [\n"
            "        {\n"
            "          \"target\": \"https://a.test\",\n"
            "          \"ok\": true\n"
            "        },\n"
            "        {\n"
            "          \"target\": \"https://b.test\",\n"
            "          \"ok\": true\n"
            "        }\n"
            "      ],\n"
            "      \"ok\": true\n"
            "    }\n"
            "  ],\n"
            "  \"tls_inspection\": {\n"
            "    \"inspected\": false\n"
            "  }\n"
            "}\n");

  // An empty resolver list drops the dns_resolvers key, and the failing check's text appears as
  // "error".
  fake.dns = {std::vector<std::string>{}, Error()};
  out.str("");
  EXPECT_FALSE(RunCloudCommand(Background(), out, "json", "eu", fake.Deps()));
  EXPECT_EQ(out.str().rfind("{\n  \"regions\": [\n", 0), 0u) << out.str();
  EXPECT_NE(out.str().find("\"error\": \"dns: x\""), std::string::npos);
  EXPECT_EQ(out.str().find("dns_resolvers"), std::string::npos);

  fake.dns = {std::nullopt, Error::New("no <adapters> & no fallback")};
  out.str("");
  EXPECT_FALSE(RunCloudCommand(Background(), out, "json", "", fake.Deps()));
  EXPECT_EQ(out.str().rfind("{\n  \"dns_resolvers_error\": \"Unable to get DNS resolvers: no "
                            "\\u003cadapters\\u003e \\u0026 no fallback\",\n  \"regions\": [\n",
                            0),
            0u)
      << out.str();
}

// The chains the probes saw: "issuer" on the entries that have one, and the finding after the
// regions in JSON and right after the DNS line in text.
TEST(RunCloudCommand, TLSInspectionFinding) {
  FakeCommand fake;
  const http::PeerChain mitm{{"mitmproxy", "mitmproxy"}, {"mitmproxy", "mitmproxy"}, "01:02"};
  // Wraps the fake's probe so the first check of each region reports the given chain.
  auto probe = fake.Deps().Probe;
  CommandDeps deps = fake.Deps();
  deps.Probe = [probe, mitm](const Context& ctx, const std::string& region) {
    Result<CloudConnectionResult> r = probe(ctx, region);
    r.value.Checks[0].Issuer = mitm;
    return r;
  };
  std::ostringstream out;
  EXPECT_FALSE(RunCloudCommand(Background(), out, "json", "us", deps));
  const std::string j = out.str();
  EXPECT_NE(j.find("          \"issuer\": {\n"
                   "            \"common_name\": \"mitmproxy\",\n"
                   "            \"organization\": \"mitmproxy\",\n"
                   "            \"root_common_name\": \"mitmproxy\",\n"
                   "            \"root_organization\": \"mitmproxy\",\n"
                   "            \"root_sha256\": \"01:02\"\n"
                   "          }\n"),
            std::string::npos)
      << j;
  // Six braces: the top object, one region, two checks, one issuer and tls_inspection.
  EXPECT_EQ(std::count(j.begin(), j.end(), '{'), 6) << "one issuer only: " << j;
  // The finding names the leaf's common name as "by" and the root's common name as "root", and
  // counts the endpoints that chain to that root.
  EXPECT_TRUE(
      j.ends_with("  ],\n"
                  "  \"tls_inspection\": {\n"
                  "    \"inspected\": true,\n"
                  "    \"by\": \"mitmproxy\",\n"
                  "    \"root\": \"mitmproxy\",\n"
                  "    \"endpoints\": 1\n"
                  "  }\n"
                  "}\n"))
      << j;

  out.str("");
  EXPECT_FALSE(RunCloudCommand(Background(), out, "text", "us", deps));
  // The finding follows the regions, which were printed as they finished.
  EXPECT_EQ(out.str().rfind("DNS resolvers found (2): 10.0.0.1, fe80::1%12\n"
                            "\n=== Region: US (OK: true) ===\n",
                            0),
            0u)
      << out.str();
  // In text, the warning comes last and gives the endpoint count and the root name.
  EXPECT_TRUE(out.str().ends_with(
      "}\n\nWARN: TLS inspection by mitmproxy: 1 endpoint chains to the root \"mitmproxy\"; "
      "exempt the service's host names from TLS inspection\n\n"))
      << out.str();
}

}  // namespace
}  // namespace cv::cloudconn
