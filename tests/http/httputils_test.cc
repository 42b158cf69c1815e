/*
 * Tests the HTTP transport helpers: timeout and limit normalisation, applyDefaults filling
 * TransportOptions, NewTransport building a client, and proxy choice from environment variables.
 * NewTransport wraps its client in transportWithHeaders only when ExtraHeaders is set. A recording
 * fake client stands in as the inner client so header rewriting can be checked both in the
 * caller's request and in what reaches it. Proxy tests inject variables through EnvLookup lambdas,
 * except ReadOncePerProcess, which changes the real process environment and restores the saved
 * values at its end.
 */
#include "http/httputils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace cv::http {
namespace {

using std::chrono::seconds;

// Zero picks the default, any negative value means no limit (zero), and a positive value passes
// through. Even the smallest durations keep this split: Duration(-1) gives zero, Duration(1) stays
// one tick. limit behaves the same for counts: 0 gives 100, -5 gives 0, 7 stays 7.
TEST(TransportOptions, ZeroMeansDefaultNegativeMeansNoLimit) {
  EXPECT_EQ(timeout(Duration::zero(), seconds(30)), seconds(30));
  EXPECT_EQ(timeout(seconds(-1), seconds(30)), Duration::zero());
  EXPECT_EQ(timeout(Duration(-1), seconds(30)), Duration::zero());
  EXPECT_EQ(timeout(Duration(1), seconds(30)), Duration(1));
  EXPECT_EQ(limit(0, 100), 100);
  EXPECT_EQ(limit(-5, 100), 0);
  EXPECT_EQ(limit(7, 100), 7);
}

TEST(TransportOptions, EmptyOptionsGetTheDefaults) {
  TransportOptions o = applyDefaults(TransportOptions{});
  EXPECT_EQ(o.ConnectTimeout, seconds(30));
  EXPECT_EQ(o.KeepAliveInterval, seconds(30));
  EXPECT_EQ(o.MaxIdleConnections, 100);
  EXPECT_EQ(o.IdleConnectionTimeout, seconds(90));
  EXPECT_EQ(o.HeaderWaitTimeout, seconds(10));
  EXPECT_EQ(o.HandshakeTimeout, seconds(10));
  EXPECT_EQ(o.ContinueWaitTimeout, seconds(1));
  // The per-host idle limit is the core count, clamped to at least 1, plus one: 8 reported threads
  // give 9, and 0 reported gives 2.
  EXPECT_EQ(o.MaxIdleConnectionsPerHost,
            static_cast<int64_t>(std::max(1u, std::thread::hardware_concurrency())) + 1);
  EXPECT_TRUE(o.ProxyChooser);
  EXPECT_FALSE(o.ExtraHeaders);
  auto tls = NewTransport(TransportOptions{});
  EXPECT_FALSE(tls.err);
  EXPECT_TRUE(tls.value);
}

// Negative values become zero, meaning no limit, except the keep-alive interval and the per-host
// idle limit, which keep their negative values.
TEST(TransportOptions, NegativeValues) {
  TransportOptions in;
  in.ConnectTimeout = seconds(-1);
  in.KeepAliveInterval = seconds(-1);
  in.MaxIdleConnections = -1;
  in.IdleConnectionTimeout = seconds(-1);
  in.HeaderWaitTimeout = seconds(-1);
  in.HandshakeTimeout = seconds(-1);
  in.ContinueWaitTimeout = seconds(-1);
  in.MaxIdleConnectionsPerHost = -3;
  TransportOptions o = applyDefaults(in);
  EXPECT_EQ(o.ConnectTimeout, Duration::zero());
  EXPECT_EQ(o.KeepAliveInterval, seconds(-1));  // passed on: keep-alive off
  EXPECT_EQ(o.MaxIdleConnections, 0);
  EXPECT_EQ(o.IdleConnectionTimeout, Duration::zero());
  EXPECT_EQ(o.HeaderWaitTimeout, Duration::zero());
  EXPECT_EQ(o.HandshakeTimeout, Duration::zero());
  EXPECT_EQ(o.ContinueWaitTimeout, Duration::zero());
  EXPECT_EQ(o.MaxIdleConnectionsPerHost, -3);  // passed on unchanged
}

// TLS parsing errors come back as the transport's own error with the same text and no client. The
// suite name in the message is the trimmed one.
TEST(NewTransport, TLSErrorsComeBackUnchanged) {
  TransportOptions bad_version;
  bad_version.MinTLSVersionName = "TLS1.2";
  auto a = NewTransport(bad_version);
  EXPECT_EQ(a.err.Message(), "\"TLS1.2\" is not a valid TLS VersionName");
  EXPECT_FALSE(a.value);

  TransportOptions bad_suite;
  bad_suite.CipherSuiteNames = {"TLS_AES_128_GCM_SHA256", " NOPE "};
  auto b = NewTransport(bad_suite);
  EXPECT_EQ(b.err.Message(), "NOPE is not a supported cipher suite");
  EXPECT_FALSE(b.value);
}

// Records what reaches it.
class RecordingClient : public http::Client {
 public:
  // Keeps a copy of each request and answers 204 with no error, so a test can read the headers
  // after a wrapper has rewritten them.
  Result<http::Response> Do(const Context&, http::Request& req) override {
    seen.push_back(req);
    http::Response resp;
    resp.status = 204;
    return {resp, Error()};
  }
  std::vector<http::Request> seen;
};

// A name in the map removes every field spelled exactly that way (case-sensitive), so "X-Token"
// goes and "x-token" stays. Each value becomes its own field, and a name with an empty value list
// only removes. The request is rewritten in place, so the caller's copy and the inner client's
// copy must match.
TEST(TransportWithHeaders, ReplacesFieldsOfExactlyThoseNamesInTheCallersRequest) {
  auto inner = std::make_shared<RecordingClient>();
  transportWithHeaders t(
      HeaderMap{{"X-Token", {"a", "b"}}, {"user-agent", {"cv/1"}}, {"X-Empty", {}}}, inner);
  http::Request req;
  req.headers = {
      {"X-Token", "old"}, {"x-token", "other case"}, {"Accept", "*/*"}, {"X-Empty", "gone"}};
  auto [resp, err] = t.RoundTrip(Background(), req);
  ASSERT_FALSE(err);
  EXPECT_EQ(resp.status, 204);
  const http::Headers want = {{"x-token", "other case"},
                              {"Accept", "*/*"},
                              {"X-Token", "a"},
                              {"X-Token", "b"},
                              {"user-agent", "cv/1"}};
  // The map's order is not promised; compare as sets of fields.
  auto sorted = [](http::Headers h) {
    std::sort(h.begin(), h.end());
    return h;
  };
  EXPECT_EQ(sorted(req.headers), sorted(want));
  // The wrapper must pass the request on exactly once.
  ASSERT_EQ(inner->seen.size(), 1u);
  EXPECT_EQ(sorted(inner->seen[0].headers), sorted(want));
}

TEST(NewTransport, ExtraHeadersWrapTheTransport) {
  TransportOptions o;
  o.ExtraHeaders = HeaderMap{{"X-A", {"1"}}};
  auto [t, err] = NewTransport(o);
  ASSERT_FALSE(err);
  // The wrapper's type shows whether ExtraHeaders took effect; plain options must give an
  // unwrapped client.
  EXPECT_NE(dynamic_cast<transportWithHeaders*>(t.get()), nullptr);
  auto plain = NewTransport(TransportOptions{});
  EXPECT_EQ(dynamic_cast<transportWithHeaders*>(plain.value.get()), nullptr);
}

ProxyConfig Config(std::string http, std::string https = "", std::string no_proxy = "",
                   bool cgi = false) {
  ProxyConfig c;
  c.HTTPProxy = std::move(http);
  c.HTTPSProxy = std::move(https);
  c.NoProxy = std::move(no_proxy);
  c.CGI = cgi;
  return c;
}

// An absent name gives nullopt, while a name set to "" returns an empty string, so cases can check
// that empty values fall through to the next name.
EnvLookup MapEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The product-prefixed variable wins only when the flag is true; otherwise the uppercase name
// comes before the lowercase one. An empty value counts as unset and the next name is tried. A
// non-empty REQUEST_METHOD sets CGI, and an empty one does not.
TEST(ProxyEnvironment, PrecedenceOfTheVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    ProxyConfig product;
    ProxyConfig standard;
  };
  const Case cases[] = {
      {{{"CORVANE_HTTP_PROXY", "c:1"}, {"HTTP_PROXY", "h:2"}, {"http_proxy", "l:3"}},
       Config("c:1", "", "", false),
       Config("h:2", "", "", false)},
      {{{"CORVANE_HTTP_PROXY", ""}, {"HTTP_PROXY", "h:2"}},
       Config("h:2", "", "", false),
       Config("h:2", "", "", false)},
      {{{"HTTP_PROXY", ""}, {"http_proxy", "l:3"}},
       Config("l:3", "", "", false),
       Config("l:3", "", "", false)},
      {{{"CORVANE_HTTPS_PROXY", "cs:1"}, {"HTTPS_PROXY", "hs:2"}, {"https_proxy", "ls:3"}},
       Config("", "cs:1", "", false),
       Config("", "hs:2", "", false)},
      {{{"https_proxy", "ls:3"}}, Config("", "ls:3", "", false), Config("", "ls:3", "", false)},
      {{{"NO_PROXY", "a"}, {"no_proxy", "b"}},
       Config("", "", "a", false),
       Config("", "", "a", false)},
      {{{"NO_PROXY", ""}, {"no_proxy", "b"}},
       Config("", "", "b", false),
       Config("", "", "b", false)},
      {{{"REQUEST_METHOD", "GET"}}, Config("", "", "", true), Config("", "", "", true)},
      {{{"REQUEST_METHOD", ""}}, Config(""), Config("")},
  };
  auto same = [](const ProxyConfig& a, const ProxyConfig& b) {
    return a.HTTPProxy == b.HTTPProxy && a.HTTPSProxy == b.HTTPSProxy && a.NoProxy == b.NoProxy &&
           a.CGI == b.CGI;
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    EXPECT_TRUE(same(corvaneProxyFromEnvironment(MapEnv(c.env), true), c.product)) << label;
    EXPECT_TRUE(same(corvaneProxyFromEnvironment(MapEnv(c.env), false), c.standard)) << label;
  }
  // getEnvAny returns the first non-empty value in the listed order, or "" if there is none: here
  // A is empty, so B gives "2".
  EXPECT_EQ(getEnvAny(MapEnv({{"B", "2"}, {"A", ""}}), {"A", "B"}), "2");
  EXPECT_EQ(getEnvAny(MapEnv({}), {"A", "B"}), "");
}

void SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  // On Windows, _putenv_s with an empty value removes the variable, so UnsetEnv relies on the same
  // call.
  _putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void UnsetEnv(const std::string& name) {
#ifdef _WIN32
  _putenv_s(name.c_str(), "");
#else
  ::unsetenv(name.c_str());
#endif
}

// The real values of the variables this test touches are saved first so they can be put back at
// the end.
TEST(ProxyEnvironment, ReadOncePerProcess) {
  const char* names[] = {"CORVANE_HTTP_PROXY", "HTTP_PROXY", "http_proxy",
                         "NO_PROXY",           "no_proxy",   "REQUEST_METHOD"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  http::Request req;
  req.url = "http://printer.example/";
  // Concurrent first callers all see the same single read.
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and all threads are joined before any slot is read.
  std::vector<Result<std::optional<std::string>>> first(4);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] { first[i] = ProxyFromEnvironment(req); });
  }
  for (auto& t : threads) t.join();
  // After the environment changes, a later call must still give the first result.
  SetEnv("CORVANE_HTTP_PROXY", "http://changed.example:1");
  UnsetEnv("NO_PROXY");
  UnsetEnv("no_proxy");
  UnsetEnv("REQUEST_METHOD");
  auto later = ProxyFromEnvironment(req);
  for (const auto& f : first) {
    EXPECT_EQ(f.value, first[0].value);
    EXPECT_EQ(f.err.Message(), first[0].err.Message());
  }
  EXPECT_EQ(later.value, first[0].value);
  EXPECT_NE(later.value, std::optional<std::string>("http://changed.example:1"));
  // Restores each saved variable, or removes it if it was unset before.
  for (const auto& [n, v] : saved) {
    if (v) {
      SetEnv(n, *v);
    } else {
      UnsetEnv(n);
    }
  }
}

}  // namespace
}  // namespace cv::http
