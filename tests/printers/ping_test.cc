#include "printers/ping.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/events.h"
#include "fakes/fake_http.h"

namespace cv::printers {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<Info> makeInfo(Info i) { return std::make_shared<Info>(std::move(i)); }

PingCheckResult result9100(std::string status, std::string error = "") {
  PingCheckResult r;
  r.IPAddress = "192.0.2.10";
  r.Method = "9100";
  r.Status = std::move(status);
  r.Error = std::move(error);
  return r;
}

// --- Output forms ---------------------------------------------------------------------------

TEST(PingOutputTest, TextAndJsonForms) {
  PingCheckResult ipp;
  ipp.IPAddress = "192.0.2.10";
  ipp.Method = "IPP";
  ipp.Status = "SUCCESS";
  ipp.Printers["https://192.0.2.10:631/ipp/print"] =
      makeInfo({"Acme <Laser> & Co",
                {"application/pdf", "image/urf"},
                {"ipp://192.0.2.10/ipp/print", "ipps://192.0.2.10/ipp/print"},
                {"none"},
                "attempted",
                {},
                "stopped",
                {"media-jam-error", "toner-empty-error"},
                false});
  ipp.Printers["http://192.0.2.10:631/ipp/print"] = makeInfo(
      {"Acme", {}, {"http://192.0.2.10:631/ipp/print"}, {}, "", {}, "idle", {"none"}, true});

  PingCheckResult snmp;
  snmp.IPAddress = "192.0.2.10";
  snmp.Method = "SNMP";
  snmp.Status = "SUCCESS";
  snmp.Printers["snmp://192.0.2.10:161?version=2c&community=public"] =
      makeInfo({"HP-LaserJet M404", {}, {}, {}, "", {"PCL5", "PostScript"}, "", {}, std::nullopt});

  struct Case {
    std::string name;
    PingCheckResult r;
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"9100 success: three lines, no printers or error key", result9100("SUCCESS"),
       "Printer IP: 192.0.2.10\nMethod:     9100\nStatus:     SUCCESS\n",
       "{\n  \"ipAddress\": \"192.0.2.10\",\n  \"method\": \"9100\",\n  \"status\": "
       "\"SUCCESS\"\n}"},
      {"failure shows its error", result9100("FAILED", "dial tcp 192.0.2.10:9100: refused"),
       "Printer IP: 192.0.2.10\nMethod:     9100\nStatus:     FAILED\n"
       "Error:      dial tcp 192.0.2.10:9100: refused\n",
       "{\n  \"ipAddress\": \"192.0.2.10\",\n  \"method\": \"9100\",\n  \"status\": \"FAILED\",\n"
       "  \"error\": \"dial tcp 192.0.2.10:9100: refused\"\n}"},
      {"a success never prints an error line", result9100("SUCCESS", "left over"),
       "Printer IP: 192.0.2.10\nMethod:     9100\nStatus:     SUCCESS\n",
       "{\n  \"ipAddress\": \"192.0.2.10\",\n  \"method\": \"9100\",\n  \"status\": \"SUCCESS\",\n"
       "  \"error\": \"left over\"\n}"},
      {"IPP details, empty fields left out, keys ascending", ipp,
       "Printer IP: 192.0.2.10\nMethod:     IPP\nStatus:     SUCCESS\nDetails:\n"
       "  URI: http://192.0.2.10:631/ipp/print\n"
       "    Make/Model: Acme\n"
       "    IPP URLs: http://192.0.2.10:631/ipp/print\n"
       "    Printer State: idle\n"
       "    Accepting Jobs: yes\n"
       "  URI: https://192.0.2.10:631/ipp/print\n"
       "    Make/Model: Acme <Laser> & Co\n"
       "    Document Formats: application/pdf, image/urf\n"
       "    IPP URLs: ipp://192.0.2.10/ipp/print, ipps://192.0.2.10/ipp/print\n"
       "    URI Auth Supported: none\n"
       "    PDL Override: attempted\n"
       "    Printer State: stopped: media-jam-error, toner-empty-error\n"
       "    Accepting Jobs: no\n",
       "{\n  \"ipAddress\": \"192.0.2.10\",\n  \"method\": \"IPP\",\n  \"status\": \"SUCCESS\",\n"
       "  \"printers\": {\n"
       "    \"http://192.0.2.10:631/ipp/print\": {\n"
       "      \"makemodel\": \"Acme\",\n"
       "      \"ippURLs\": [\n        \"http://192.0.2.10:631/ipp/print\"\n      ],\n"
       "      \"printerState\": \"idle\",\n"
       "      \"printerStateReasons\": [\n        \"none\"\n      ],\n"
       "      \"acceptingJobs\": true\n"
       "    },\n"
       "    \"https://192.0.2.10:631/ipp/print\": {\n"
       "      \"makemodel\": \"Acme \\u003cLaser\\u003e \\u0026 Co\",\n"
       "      \"documentFormats\": [\n        \"application/pdf\",\n        \"image/urf\"\n      "
       "],\n"
       "      \"ippURLs\": [\n        \"ipp://192.0.2.10/ipp/print\",\n"
       "        \"ipps://192.0.2.10/ipp/print\"\n      ],\n"
       "      \"uriAuthenticationSupported\": [\n        \"none\"\n      ],\n"
       "      \"pdlOverrideSupported\": \"attempted\",\n"
       "      \"printerState\": \"stopped\",\n"
       "      \"printerStateReasons\": [\n        \"media-jam-error\",\n"
       "        \"toner-empty-error\"\n      ],\n"
       "      \"acceptingJobs\": false\n"
       "    }\n  }\n}"},
      {"SNMP URI with its ampersand escaped in JSON", snmp,
       "Printer IP: 192.0.2.10\nMethod:     SNMP\nStatus:     SUCCESS\nDetails:\n"
       "  URI: snmp://192.0.2.10:161?version=2c&community=public\n"
       "    Make/Model: HP-LaserJet M404\n"
       "    Supported PDLs: PCL5, PostScript\n",
       "{\n  \"ipAddress\": \"192.0.2.10\",\n  \"method\": \"SNMP\",\n  \"status\": \"SUCCESS\",\n"
       "  \"printers\": {\n"
       "    \"snmp://192.0.2.10:161?version=2c\\u0026community=public\": {\n"
       "      \"makemodel\": \"HP-LaserJet M404\",\n"
       "      \"supportedPDLs\": [\n        \"PCL5\",\n        \"PostScript\"\n      ]\n"
       "    }\n  }\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.String(), c.text) << c.name;
    EXPECT_EQ(json::MarshalIndent(c.r).value_or("<failed>"), c.json) << c.name;
  }
}

TEST(PingOutputTest, PrintPingResultsSeparatesBlocksAndWritesOneArray) {
  const std::vector<PingCheckResult> two = {result9100("SUCCESS"), result9100("FAILED", "x")};
  std::ostringstream text;
  ASSERT_FALSE(printPingResults(text, two, "text"));
  EXPECT_EQ(text.str(),
            "Printer IP: 192.0.2.10\nMethod:     9100\nStatus:     SUCCESS\n\n---\n"
            "Printer IP: 192.0.2.10\nMethod:     9100\nStatus:     FAILED\nError:      x\n\n");
  std::ostringstream other;  // any format but "json" is text
  ASSERT_FALSE(printPingResults(other, two, "xml"));
  EXPECT_EQ(other.str(), text.str());

  std::ostringstream js;
  ASSERT_FALSE(printPingResults(js, {result9100("SUCCESS")}, "json"));
  EXPECT_EQ(js.str(),
            "[\n  {\n    \"ipAddress\": \"192.0.2.10\",\n    \"method\": \"9100\",\n"
            "    \"status\": \"SUCCESS\"\n  }\n]\n");
}

// --- Method selection and running all checks ----------------------------------------------

// Checks that answer in an order set by events, recording that they ran. A check made with
// `after` answers only once the check named there has reported: its task's thread has ended.
struct ScriptedChecks {
  std::atomic<int> calls{0};
  std::atomic<bool> waited_too_long{false};
  // By method; shared with the hooks that open them when a check's thread ends.
  std::map<std::string, std::shared_ptr<fakes::Latch>> reported;

  PingFunc make(std::string method, std::string err, std::string after = "") {
    if (!after.empty()) reported.try_emplace(after, std::make_shared<fakes::Latch>());
    return [this, method, err, after](const Context&, const std::string& address) {
      ++calls;
      if (!after.empty() && !reported.at(after)->Wait()) waited_too_long = true;
      if (auto it = reported.find(method); it != reported.end()) {
        fakes::OnThreadExit([latch = it->second] { latch->CountDown(); });
      }
      PingCheckResult r;
      r.IPAddress = address;
      r.Method = method;
      r.Status = err.empty() ? "SUCCESS" : "FAILED";
      r.Error = err;
      return Result<PingCheckResult>{r, err.empty() ? cv::Error() : cv::Error::New(err)};
    };
  }
};

TEST(PingTest, MethodSelector) {
  ScriptedChecks s;
  PingChecks checks{s.make("IPP", ""), s.make("9100", "dial tcp: refused"), s.make("SNMP", "")};
  for (const char* bad : {"IPP", "", "ipp ", "al", "9100,ipp", "SNMP"}) {
    auto r = Ping(Background(), bad, "192.0.2.10", checks);
    EXPECT_EQ(r.err.Message(), std::string("unsupported method: ") + bad);
    EXPECT_TRUE(r.value.empty());
  }
  EXPECT_EQ(s.calls, 0);

  auto ipp = Ping(Background(), "ipp", "192.0.2.10", checks);
  ASSERT_FALSE(ipp.err);
  ASSERT_EQ(ipp.value.size(), 1u);
  EXPECT_EQ(ipp.value[0].Method, "IPP");
  EXPECT_EQ(ipp.value[0].IPAddress, "192.0.2.10");

  // A single check's error comes back unchanged (not prefixed) and its result is dropped.
  auto raw = Ping(Background(), "9100", "192.0.2.10", checks);
  EXPECT_EQ(raw.err.Message(), "dial tcp: refused");
  EXPECT_TRUE(raw.value.empty());
}

TEST(PingTest, RunAllPingsJoinsErrorsInArrivalOrder) {
  struct Check {
    std::string err;
    std::string after;  // the method that must have reported first
  };
  struct Case {
    const char* name;
    Check ipp, raw, snmp;
    std::string want_err;
    std::vector<std::string> want_methods;
  } cases[] = {
      {"9100 fails, snmp fails, then ipp succeeds",
       {"", "SNMP"},
       {"dial tcp: refused", ""},
       {"context deadline exceeded", "9100"},
       "some ping checks failed: 9100: dial tcp: refused\nsnmp: context deadline exceeded",
       {"IPP"}},
      {"snmp, 9100, then ipp, all succeed",
       {"", "9100"},
       {"", "SNMP"},
       {"", ""},
       "",
       {"SNMP", "9100", "IPP"}},
  };
  // Ping's "all" is runAllPings.
  const std::function<Result<std::vector<PingCheckResult>>(const PingChecks&)> runs[] = {
      [](const PingChecks& c) { return Ping(Background(), "all", "192.0.2.10", c); },
      [](const PingChecks& c) { return runAllPings(Background(), "192.0.2.10", c); },
  };
  for (const Case& c : cases) {
    for (const auto& run : runs) {
      ScriptedChecks s;
      PingChecks checks{s.make("IPP", c.ipp.err, c.ipp.after),
                        s.make("9100", c.raw.err, c.raw.after),
                        s.make("SNMP", c.snmp.err, c.snmp.after)};
      auto r = run(checks);
      EXPECT_FALSE(s.waited_too_long) << c.name;
      EXPECT_EQ(r.err.Message(), c.want_err) << c.name;
      std::vector<std::string> methods;
      for (const PingCheckResult& p : r.value) methods.push_back(p.Method);
      EXPECT_EQ(methods, c.want_methods) << c.name;
    }
  }
}

// --- IPP ----------------------------------------------------------------------------------

TEST(PingIPPTest, CandidateURIs) {
  const std::vector<std::string> uris = connectionURIs("192.0.2.10");
  ASSERT_EQ(uris.size(), 24u);
  const std::vector<std::string> expected_first_block = {
      "https://192.0.2.10:631/ipp/print", "https://192.0.2.10:631/ipp/printer",
      "https://192.0.2.10:631/ipp",       "https://192.0.2.10:631/printer",
      "https://192.0.2.10:631/print",     "https://192.0.2.10:631/"};
  EXPECT_EQ(std::vector<std::string>(uris.begin(), uris.begin() + 6), expected_first_block);
  EXPECT_EQ(uris[6], "http://192.0.2.10:631/ipp/print");
  EXPECT_EQ(uris[12], "https://192.0.2.10:443/ipp/print");
  EXPECT_EQ(uris[18], "http://192.0.2.10:80/ipp/print");
  EXPECT_EQ(uris[23], "http://192.0.2.10:80/");

  EXPECT_EQ(connectionURIs("fe80::1")[0], "https://[fe80::1]:631/ipp/print");
  EXPECT_EQ(connectionURIs("2001:db8::5")[23], "http://[2001:db8::5]:80/");
}

// IPP response bytes: version 1.1, the status, request ID 1, then the groups and 0x03.
std::string ippResponse(uint16_t status, const std::string& groups = "") {
  std::string out = {1, 1, static_cast<char>(status >> 8), static_cast<char>(status & 0xff), 0, 0,
                     0, 1};
  return out + groups + '\x03';
}

std::string attr(uint8_t tag, const std::string& name, const std::string& value) {
  std::string out(1, static_cast<char>(tag));
  out += static_cast<char>(name.size() >> 8);
  out += static_cast<char>(name.size() & 0xff);
  out += name;
  out += static_cast<char>(value.size() >> 8);
  out += static_cast<char>(value.size() & 0xff);
  return out + value;
}

// An IPP client whose HTTP side answers from the fake.
IPPClientFactory fakeClient(std::shared_ptr<fakes::FakeHttpClient> http) {
  return [http]() {
    return ippclient::NewIPPClient(
        {ippclient::SetHTTPClient(std::make_shared<ippclient::HTTPClient>(http, 10s))});
  };
}

Result<http::Response> ippAnswer(const std::string& body) {
  http::Response r;
  r.status = 200;
  r.body = body;
  return {std::move(r), {}};
}

TEST(PingIPPTest, AllCandidatesWithErrorStatusFail) {
  auto http = std::make_shared<fakes::FakeHttpClient>();
  http->answer = [](const Context&, const http::Request&) {
    return ippAnswer(ippResponse(0x0400));
  };
  auto r = pingIPP(Background(), "192.0.2.10", fakeClient(http));
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value.Status, "FAILED");
  EXPECT_EQ(r.value.Method, "IPP");
  EXPECT_TRUE(r.value.Printers.empty());
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    size_t sep = r.value.Error.find("; ", from);
    parts.push_back(r.value.Error.substr(from, sep - from));
    if (sep == std::string::npos) break;
    from = sep + 2;
  }
  ASSERT_EQ(parts.size(), 24u) << r.value.Error;
  EXPECT_EQ(parts[0], "get-printer-attributes:[https://192.0.2.10:631/ipp/print] bad status: 1024");
  EXPECT_EQ(parts[23], "get-printer-attributes:[http://192.0.2.10:80/] bad status: 1024");

  // Every candidate was sent, in order, to the URL of the same scheme, host, port and path.
  const auto reqs = http->Requests();
  ASSERT_EQ(reqs.size(), 24u);
  const auto uris = connectionURIs("192.0.2.10");
  for (size_t i = 0; i < uris.size(); ++i) EXPECT_EQ(reqs[i].url, uris[i]);
}

TEST(PingIPPTest, SuccessfulStatusesKeepTheirAttributes) {
  auto http = std::make_shared<fakes::FakeHttpClient>();
  const std::string full = "\x04" + attr(0x41, "printer-make-and-model", "Acme LaserBox") +
                           attr(0x49, "document-format-supported", "application/pdf") +
                           attr(0x49, "", "image/urf") +
                           attr(0x45, "printer-uri-supported", "ipp://printer.test/ipp/print") +
                           attr(0x44, "uri-authentication-supported", "none") +
                           attr(0x44, "pdl-override-supported", "attempted");
  const std::string bare = "\x04" + attr(0x41, "printer-make-and-model", "Acme LaserBox");
  // A boolean of two bytes: the client keeps the response with "malformed attributes returned".
  const std::string malformed = "\x04" + attr(0x22, "color-supported", std::string("\x01\x01", 2));
  http->answer = [&](const Context&, const http::Request& req) -> Result<http::Response> {
    if (req.url == "http://192.0.2.10:631/ipp/print") return ippAnswer(ippResponse(0x0000, full));
    // successful-ok-conflicting-attributes, and no printer-uri-supported.
    if (req.url == "http://192.0.2.10:631/ipp") return ippAnswer(ippResponse(0x0002, bare));
    if (req.url == "http://192.0.2.10:631/print") return ippAnswer(ippResponse(0x0003, bare));
    // Status 0, but malformed: a failure of that URI, not a printer.
    if (req.url == "http://192.0.2.10:631/printer") {
      return ippAnswer(ippResponse(0x0000, malformed));
    }
    return {{}, cv::Error::New("connect: Connection refused", ErrorKind::kNetwork)};
  };
  auto r = pingIPP(Background(), "192.0.2.10", fakeClient(http));
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value.Status, "SUCCESS");
  EXPECT_EQ(r.value.Error, "");
  ASSERT_EQ(r.value.Printers.size(), 2u);
  const auto& a = r.value.Printers.at("http://192.0.2.10:631/ipp/print");
  EXPECT_EQ(a->MakeModel, "Acme LaserBox");
  EXPECT_EQ(a->DocumentFormats, (std::vector<std::string>{"application/pdf", "image/urf"}));
  EXPECT_EQ(a->IPPURLs, std::vector<std::string>{"ipp://printer.test/ipp/print"});
  EXPECT_EQ(a->URIAuthenticationSupported, std::vector<std::string>{"none"});
  EXPECT_EQ(a->PDLOverrideSupported, "attempted");
  // The printer sent no printer-uri-supported: the URI tried stands in.
  EXPECT_EQ(r.value.Printers.at("http://192.0.2.10:631/ipp")->IPPURLs,
            std::vector<std::string>{"http://192.0.2.10:631/ipp"});
  EXPECT_EQ(http->Requests().size(), 24u);  // a success does not stop the loop
}

TEST(PingIPPTest, FailureTextsCarryElapsedTime) {
  auto http = std::make_shared<fakes::FakeHttpClient>();
  http->answer = [](const Context&, const http::Request&) -> Result<http::Response> {
    return {{}, cv::Error::New("connect: Connection refused", ErrorKind::kNetwork)};
  };
  auto r = pingIPP(Background(), "::1", fakeClient(http));
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value.Status, "FAILED");
  EXPECT_EQ(r.value.Error.rfind("get-printer-attributes:[https://[::1]:631/ipp/print] failed: "
                                "connect: Connection refused (elapsed ",
                                0),
            0u)
      << r.value.Error;
  EXPECT_EQ(http->Requests().at(0).url, "https://[::1]:631/ipp/print");
}

// "host:port" of a candidate URL, as the transport names it in a connect failure.
std::string authorityOf(const std::string& url) {
  const size_t from = url.find("://") + 3;
  return url.substr(from, url.find('/', from) - from);
}

// Splits a FAILED result's error into its "; "-separated parts.
std::vector<std::string> errorParts(const std::string& error) {
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t sep = error.find("; ", from);
    parts.push_back(error.substr(from, sep - from));
    if (sep == std::string::npos) break;
    from = sep + 2;
  }
  return parts;
}

// What one failed candidate gives up, when every candidate fails the same way: a port that cannot
// be connected to loses both schemes' paths (tried once per port), a listener that took the
// connection and did not answer in time its own scheme's paths (once per listener), any other
// failure nothing. The skipped candidates are listed with the error that gave them up.
TEST(PingIPPTest, AFailedCandidateGivesUpItsPortOrListener) {
  const std::vector<std::string> per_port = {"https://192.0.2.10:631/ipp/print",
                                             "https://192.0.2.10:443/ipp/print",
                                             "http://192.0.2.10:80/ipp/print"};
  const std::vector<std::string> per_listener = {
      "https://192.0.2.10:631/ipp/print", "http://192.0.2.10:631/ipp/print",
      "https://192.0.2.10:443/ipp/print", "http://192.0.2.10:80/ipp/print"};
  const std::vector<std::string> all = connectionURIs("192.0.2.10");
  struct Case {
    const char* name;
    std::string text;  // after "connect to HOST:PORT: " when `connect` is set
    bool connect;
    ErrorKind kind;
    std::vector<std::string> want_tried;
  } cases[] = {
      {"refused", "Connection refused", true, ErrorKind::kNetwork, per_port},
      {"unreachable", "No route to host", true, ErrorKind::kNetwork, per_port},
      {"no connection in time", "timeout after 3s", true, ErrorKind::kTimeout, per_port},
      {"silent TLS handshake", "TLS handshake timeout after 3s", false, ErrorKind::kTimeout,
       per_listener},
      {"no headers in time", "timeout awaiting response headers after 3s", false,
       ErrorKind::kTimeout, per_listener},
      {"closed after connecting", "connection closed before any answer (EOF): Empty reply", false,
       ErrorKind::kNetwork, all},
  };
  for (const Case& c : cases) {
    auto http = std::make_shared<fakes::FakeHttpClient>();
    http->answer = [&c](const Context&, const http::Request& req) -> Result<http::Response> {
      const std::string text =
          c.connect ? fmt::format("connect to {}: {}", authorityOf(req.url), c.text) : c.text;
      return {{}, cv::Error::New(text, c.kind)};
    };
    auto r = pingIPP(Background(), "192.0.2.10", fakeClient(http));
    ASSERT_FALSE(r.err) << c.name;
    EXPECT_EQ(r.value.Status, "FAILED") << c.name;
    std::vector<std::string> tried;
    for (const auto& req : http->Requests()) tried.push_back(req.url);
    EXPECT_EQ(tried, c.want_tried) << c.name;
    const std::vector<std::string> parts = errorParts(r.value.Error);
    ASSERT_EQ(parts.size(), 24u) << c.name << ": " << r.value.Error;
    for (size_t i = 0; i < all.size(); ++i) {
      EXPECT_TRUE(parts[i].starts_with("get-printer-attributes:[" + all[i] + "] failed: "))
          << c.name << ": " << parts[i];
    }
  }

  // The text of a skipped candidate: the other scheme's first path on a refused 631.
  auto http = std::make_shared<fakes::FakeHttpClient>();
  http->answer = [](const Context&, const http::Request& req) -> Result<http::Response> {
    return {{},
            cv::Error::New(fmt::format("connect to {}: Connection refused", authorityOf(req.url)),
                           ErrorKind::kNetwork)};
  };
  auto r = pingIPP(Background(), "::1", fakeClient(http));
  EXPECT_EQ(errorParts(r.value.Error).at(6),
            "get-printer-attributes:[http://[::1]:631/ipp/print] failed: connect to [::1]:631: "
            "Connection refused (skipped after [https://[::1]:631/ipp/print])");
}

// A listener that did not answer in time is given up with its other paths only: the same port
// under the other scheme is tried, and when that refuses, the port is given up; the paths that
// answer elsewhere are kept.
TEST(PingIPPTest, ASilentListenerLosesOnlyItsOwnPaths) {
  auto http = std::make_shared<fakes::FakeHttpClient>();
  http->answer = [](const Context&, const http::Request& req) -> Result<http::Response> {
    if (req.url.starts_with("https://192.0.2.10:631/")) {
      return {{}, cv::Error::New("TLS handshake timeout after 3s", ErrorKind::kTimeout)};
    }
    if (req.url.starts_with("http://192.0.2.10:80/")) return ippAnswer(ippResponse(0x0000));
    return {{},
            cv::Error::New(fmt::format("connect to {}: Connection refused", authorityOf(req.url)),
                           ErrorKind::kNetwork)};
  };
  auto r = pingIPP(Background(), "192.0.2.10", fakeClient(http));
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value.Status, "SUCCESS");
  EXPECT_EQ(r.value.Printers.size(), 6u);
  std::vector<std::string> urls;
  for (const auto& req : http->Requests()) urls.push_back(req.url);
  ASSERT_EQ(urls.size(), 9u);
  EXPECT_EQ(urls[0], "https://192.0.2.10:631/ipp/print");
  EXPECT_EQ(urls[1], "http://192.0.2.10:631/ipp/print");
  EXPECT_EQ(urls[2], "https://192.0.2.10:443/ipp/print");
  EXPECT_EQ(urls[8], "http://192.0.2.10:80/");
}

// The answer to the URI `held`: it ends the check's context, then is held until the test lets it
// go, and says when it did. Its task is abandoned by the check, not waited for, so it owns all it
// uses.
struct HeldRequest {
  std::string held;
  CancelFunc end_context;
  std::shared_ptr<fakes::Latch> release = std::make_shared<fakes::Latch>();
  std::shared_ptr<std::atomic<bool>> answered = std::make_shared<std::atomic<bool>>(false);

  std::function<Result<http::Response>(const Context&, const http::Request&)> Answer() const {
    return [*this](const Context&, const http::Request& req) -> Result<http::Response> {
      if (req.url != held) return ippAnswer(ippResponse(0));
      end_context();
      release->Wait();
      *answered = true;
      return ippAnswer(ippResponse(0));
    };
  }
};

TEST(PingIPPTest, EndsAtTheFirstURIBoundaryAfterTheContextEnds) {
  auto http = std::make_shared<fakes::FakeHttpClient>();
  auto [ctx, cancel] = WithCancel(Background());
  // The first request ends the context while it is in flight.
  HeldRequest first{"https://192.0.2.10:631/ipp/print", cancel};
  http->answer = first.Answer();
  auto r = pingIPP(ctx, "192.0.2.10", fakeClient(http));
  EXPECT_FALSE(*first.answered);  // the check did not wait for it
  EXPECT_EQ(r.err.Message(), "context canceled");
  EXPECT_EQ(r.value.Status, "FAILED");
  EXPECT_EQ(r.value.Error, "context canceled");
  EXPECT_EQ(http->Requests().size(), 1u);
  first.release->CountDown();
}

// What answered before the context ended stands: SUCCESS, with the URIs found, and no error.
TEST(PingIPPTest, URIsFoundBeforeTheDeadlineAreKept) {
  auto http = std::make_shared<fakes::FakeHttpClient>();
  auto [ctx, cancel] = WithCancel(Background());
  // The first URI answers; the second ends the context while it is in flight.
  HeldRequest second{"https://192.0.2.10:631/ipp/printer", cancel};
  http->answer = second.Answer();
  auto r = pingIPP(ctx, "192.0.2.10", fakeClient(http));
  EXPECT_FALSE(*second.answered);
  EXPECT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value.Status, "SUCCESS");
  EXPECT_EQ(r.value.Error, "");
  ASSERT_EQ(r.value.Printers.size(), 1u);
  EXPECT_TRUE(r.value.Printers.contains("https://192.0.2.10:631/ipp/print"));
  EXPECT_EQ(http->Requests().size(), 2u);
  second.release->CountDown();
}

// At the deadline with nothing found the IPP check is FAILED with the deadline's error in its own
// result, not an error: alone it is one result, and with "all" the other checks' results are
// reported beside it. (A cancelled run stays an error, see above.)
TEST(PingIPPTest, DeadlineWithNothingFoundIsAFailedResult) {
  auto http = std::make_shared<fakes::FakeHttpClient>();
  auto release = std::make_shared<fakes::Latch>();
  // Every candidate is held past the deadline; the abandoned tasks end once the test lets them.
  http->answer = [release](const Context&, const http::Request&) -> Result<http::Response> {
    release->Wait();
    return {{},
            cv::Error::New("connect to 192.0.2.10:631: Connection refused", ErrorKind::kNetwork)};
  };
  const PingFunc ipp = [http](const Context& ctx, const std::string& address) {
    return pingIPP(ctx, address, fakeClient(http));
  };
  ScriptedChecks s;
  const PingChecks checks{ipp, s.make("9100", ""), s.make("SNMP", "")};
  for (const char* method : {"ipp", "all"}) {
    auto [ctx, cancel] = WithTimeout(Background(), 50ms);
    auto r = Ping(ctx, method, "192.0.2.10", checks);
    cancel();
    EXPECT_FALSE(r.err) << method << ": " << r.err.Message();
    std::map<std::string, PingCheckResult> by_method;
    for (const PingCheckResult& p : r.value) by_method[p.Method] = p;
    ASSERT_TRUE(by_method.contains("IPP")) << method;
    EXPECT_EQ(by_method["IPP"].Status, "FAILED");
    EXPECT_EQ(by_method["IPP"].Error, "context deadline exceeded");
    EXPECT_TRUE(by_method["IPP"].Printers.empty());
    EXPECT_EQ(by_method.size(), std::string_view(method) == "all" ? 3u : 1u) << method;
  }
  // At most the one held candidate per run (a slow start may reach the deadline before it), and
  // nothing after it.
  EXPECT_LE(http->Requests().size(), 2u);
  release->CountDown();
}

TEST(PingIPPTest, ClientThatCannotBeMadeGivesNoResult) {
  auto r = pingIPP(Background(), "192.0.2.10", [] {
    return Result<std::shared_ptr<ippclient::IPPClient>>{nullptr, cv::Error::New("bad TLS")};
  });
  EXPECT_EQ(r.err.Message(), "failed to create ipp client: bad TLS");
  EXPECT_EQ(r.value.Method, "");
}

// --- SNMP ---------------------------------------------------------------------------------

// Stands in for the device information probe. Shared with the probe's task, which may outlive
// the check that started it.
struct FakeProbe {
  std::atomic<int> calls{0};
  std::atomic<bool> finished{false};
  std::string seen_address, seen_community;
  Clock::duration seen_timeout{};
  Result<std::optional<snmpdeviceinfo::DeviceDescription>> answer;
  std::shared_ptr<fakes::Latch> hold;  // when set, the probe answers only once it opens
  fakes::Latch done;                   // opens when the probe has answered
};

ProbeFunc probeFn(std::shared_ptr<FakeProbe> p) {
  return [p](const Context&, std::string_view ip, std::string_view community,
             Clock::duration timeout, std::shared_ptr<snmp::AgentConnection> mock) {
    ++p->calls;
    p->seen_address = std::string(ip);
    p->seen_community = std::string(community);
    p->seen_timeout = timeout;
    EXPECT_EQ(mock, nullptr);
    if (p->hold) p->hold->Wait();
    p->finished = true;
    p->done.CountDown();
    return p->answer;
  };
}

TEST(PingSNMPTest, OnlyLiteralAddressesAreProbed) {
  auto probe = std::make_shared<FakeProbe>();
  for (const char* bad : {"printer.test", "", "192.0.2", "192.0.2.010", "fe80::1%eth0", "[::1]"}) {
    auto r = pingSNMP(Background(), bad, probeFn(probe));
    EXPECT_EQ(r.err.Message(), std::string("invalid IP address: ") + bad);
    EXPECT_EQ(r.value.Status, "FAILED");
    EXPECT_EQ(r.value.Error, r.err.Message());
    EXPECT_EQ(r.value.Method, "SNMP");
  }
  EXPECT_EQ(probe->calls, 0);
}

TEST(PingSNMPTest, DeviceBecomesOneURI) {
  auto probe = std::make_shared<FakeProbe>();
  snmpdeviceinfo::DeviceDescription d;
  d.Make = "HP";
  d.Model = "LaserJet M404";
  d.SupportedPDLs = {"PCL6", "PostScript"};
  probe->answer = {d, {}};
  struct Case {
    std::string address, uri;
  };
  for (const Case& c :
       {Case{"192.0.2.10", "snmp://192.0.2.10:161?version=2c&community=public"},
        Case{"2001:db8::5", "snmp://[2001:db8::5]:161?version=2c&community=public"}}) {
    auto r = pingSNMP(Background(), c.address, probeFn(probe));
    ASSERT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.value.Status, "SUCCESS");
    EXPECT_EQ(r.value.IPAddress, c.address);
    ASSERT_EQ(r.value.Printers.size(), 1u);
    const auto& [uri, info] = *r.value.Printers.begin();
    EXPECT_EQ(uri, c.uri);
    EXPECT_EQ(info->MakeModel, "HP-LaserJet M404");
    EXPECT_EQ(info->SupportedPDLs, d.SupportedPDLs);
    EXPECT_EQ(probe->seen_address, c.address);
  }
  EXPECT_EQ(probe->seen_community, "public");
  EXPECT_EQ(probe->seen_timeout, std::chrono::seconds(10));

  // The site's own community is asked, and kept out of the URI: it is a secret.
  auto r = pingSNMP(Background(), "192.0.2.10", probeFn(probe), "s3cret-site");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(probe->seen_community, "s3cret-site");
  EXPECT_EQ(r.value.Printers.begin()->first, "snmp://192.0.2.10:161?version=2c&community=xxxxx");
}

TEST(PingSNMPTest, FailuresAreResultAndError) {
  auto none = std::make_shared<FakeProbe>();  // answers, but has no Printer MIB
  none->answer = {std::nullopt, {}};
  auto r = pingSNMP(Background(), "192.0.2.10", probeFn(none));
  EXPECT_EQ(r.err.Message(), "device does not support the Printer MIB");
  EXPECT_EQ(r.value.Status, "FAILED");
  EXPECT_EQ(r.value.Error, "device does not support the Printer MIB");
  EXPECT_TRUE(r.value.Printers.empty());

  auto broken = std::make_shared<FakeProbe>();
  broken->answer = {std::nullopt,
                    cv::Error::New("unable to perform SNMP request on 192.0.2.10: timeout")};
  r = pingSNMP(Background(), "192.0.2.10", probeFn(broken));
  EXPECT_EQ(r.err.Message(), "unable to perform SNMP request on 192.0.2.10: timeout");
  EXPECT_EQ(r.value.Error, r.err.Message());

  // Held until after the deadline: the check returns at the context's end, not the probe's.
  auto slow = std::make_shared<FakeProbe>();
  slow->hold = std::make_shared<fakes::Latch>();
  auto [ctx, cancel] = WithTimeout(Background(), 50ms);
  r = pingSNMP(ctx, "192.0.2.10", probeFn(slow));
  EXPECT_FALSE(slow->finished);
  // No answer in time: which community went unanswered, "public" by name, a site's own unnamed.
  EXPECT_EQ(r.err.Message(),
            "the device did not answer SNMP with community \"public\": context deadline exceeded");
  EXPECT_TRUE(r.err.Is(ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(r.value.Status, "FAILED");
  EXPECT_EQ(r.value.Error, r.err.Message());
  cancel();
  auto timedOut = std::make_shared<FakeProbe>();
  timedOut->answer = {std::nullopt,
                      cv::Error::New("request timeout (after 3 retries)", ErrorKind::kTimeout)};
  r = pingSNMP(Background(), "192.0.2.10", probeFn(timedOut), "s3cret-site");
  EXPECT_EQ(r.err.Message(),
            "the device did not answer SNMP with the community given: request timeout (after 3 "
            "retries)");
  slow->hold->CountDown();
  EXPECT_TRUE(slow->done.Wait());  // the abandoned probe runs to its end
}

}  // namespace
}  // namespace cv::printers
