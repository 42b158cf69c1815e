#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "base/text.h"
#include "cv/build_info.h"
#include "cv/report_settings.h"
#include "fakes/fake_env.h"
#include "report/html.h"

namespace cv::report {
namespace {

using testing_env::ExpectGolden;
using namespace checkrun;

platform::LocalTime When() {
  platform::LocalTime t;
  t.year = 2026, t.month = 12, t.day = 16, t.hour = 3, t.minute = 15, t.second = 2;
  t.utc_offset_seconds = 3600;
  return t;
}

// One made-up run: its records, its request and what else the page tells about it.
struct PageRun {
  std::string name;
  CheckResult result;
  CheckRequest request;
  RunFacts facts;
};

Verdict VerdictOf(const PageRun& r) {
  auto v = [](const auto& p) { return p ? *p : std::decay_t<decltype(*p)>{}; };
  return ComputeVerdict(v(r.result.Basic), v(r.result.Protocols), v(r.result.Network),
                        v(r.result.Printer), v(r.result.Ports), r.request, r.result.NotChecked);
}

std::string Render(const PageRun& r) {
  return RenderHtmlReport(r.result, r.request, r.facts, VerdictOf(r), When());
}

std::vector<CloudEndpointCheck> Endpoints(std::string_view region, int n, int failing) {
  std::vector<CloudEndpointCheck> out;
  const char* categories[] = {"Core Corvane",       "Identity & Auth", "Notifications",
                              "Scanning & Storage", "Devices & Apps",  "Other"};
  for (int i = 0; i < n; ++i) {
    bool ok = i >= failing;
    out.push_back({fmt::format("https://{}{}.api.corvane.com", region, i), ok,
                   ok ? "" : "dial tcp 192.0.2.1:443: i/o timeout after 10s", categories[i % 6],
                   text::Upper(region)});
  }
  return out;
}

PageRun AllGood() {
  PageRun r;
  r.name = "html_all_good.html";
  r.request.ReadOSInfo = true;
  r.request.CheckWebGateways = true;
  r.request.CheckPorts = true;
  r.request.PortCheckHost = "10.0.0.5";
  r.request.PrinterIP = "192.0.2.10";
  r.request.Protocols = std::vector<std::string>{"RAW Port 9100", "IPP Port 631", "SNMP"};
  r.result.Basic = std::make_shared<BasicCheckResult>(
      BasicCheckResult{"desk-01", "windows (amd64) 10.0.22631", "OK", ""});
  auto network = std::make_shared<NetworkCheckResult>();
  network->DNSResolvers = std::vector<std::string>{"192.0.2.53"};
  network->WebGateways = std::vector<gateway::WebGatewayStatus>{{"Zscaler", "", "NONE", ""}};
  network->CloudCheckResult.OK = true;
  network->CloudCheckResult.Region = "ALL";
  auto eu = Endpoints("eu", 26, 0), us = Endpoints("us", 4, 0);
  eu.insert(eu.end(), us.begin(), us.end());
  network->CloudCheckResult.Endpoints = eu;
  r.result.Network = network;
  r.result.Ports = std::make_shared<PortCheckingResult>();
  r.result.Ports->Status = "SUCCESS";
  r.result.Ports->EdgeNodePorts =
      std::vector<PortCheckResult>{{9263, "10.0.0.5", "OPEN", ""}, {9264, "10.0.0.5", "OPEN", ""}};
  r.result.Printer = std::make_shared<PrinterCheckResult>(
      PrinterCheckResult{"running", "idle", std::vector<std::string>{}, "OK", ""});
  auto protocols = std::make_shared<ProtocolCheckResult>();
  protocols->PrinterIP = "192.0.2.10";
  protocols->IPPCheckResult = std::make_shared<IPPCheckResult>();
  protocols->IPPCheckResult->Status = "SUCCESS";
  protocols->IPPCheckResult->PrinterResults = std::vector<std::shared_ptr<IPPPrinterResult>>{
      std::make_shared<IPPPrinterResult>(IPPPrinterResult{
          "HP LaserJet M404", "application/pdf, image/urf,, application/postscript", "attempted",
          "ipp://192.0.2.10:631/ipp/print", "none, requesting-user-name"})};
  protocols->SNMPCheckResult = std::make_shared<SNMPCheckResult>(
      SNMPCheckResult{"HP LaserJet M404", "PCL, PostScript, ,PDF", "SUCCESS", ""});
  protocols->Raw9100CheckResult =
      std::make_shared<Raw9100CheckResult>(Raw9100CheckResult{"OPEN", "SUCCESS", ""});
  r.result.Protocols = protocols;
  r.facts.took = std::chrono::seconds(14);
  r.facts.host_name = "desk-01";
  r.facts.https_proxy = "none";
  return r;
}

// Failures in every group that delivered, a warning, and the protocol group past the deadline.
PageRun Mixed() {
  PageRun r = AllGood();
  r.name = "html_mixed.html";
  r.request.CheckCloudRegion = "eu";
  r.result.Basic = std::make_shared<BasicCheckResult>(
      BasicCheckResult{"reception-desk-02", "windows (amd64) 10.0.19045", "WARN",
                       "Hostname is longer than 15 characters"});
  auto network = std::make_shared<NetworkCheckResult>(*r.result.Network);
  network->WebGateways = std::vector<gateway::WebGatewayStatus>{
      {"Zscaler", "tunnel up", "ACTIVE", "traffic is inspected"}};
  network->CloudCheckResult.OK = false;
  network->CloudCheckResult.Region = "EU";
  network->CloudCheckResult.Endpoints = Endpoints("eu", 26, 2);
  network->CloudCheckResult.SystemProxyWarning =
      "The system proxy settings name proxy.corp.test:8080, which these checks did not use";
  network->CloudCheckResult.TLSInspection = {true, "Corp <Inspect> CA", "Corp Root & Co", 24};
  r.result.Network = network;
  r.result.Ports = std::make_shared<PortCheckingResult>();
  r.result.Ports->Status = "WARN";
  r.result.Ports->Error = "Some ports encountered errors during checking";
  r.result.Ports->EdgeNodePorts = std::vector<PortCheckResult>{
      {9263, "10.0.0.5", "OPEN", ""},
      {9264, "10.0.0.5", "CLOSED", "connection refused"},
      {9266, "10.0.0.5", "ERROR",
       "dial tcp 10.0.0.5:9266: connect: no route to host (the address did not answer within the "
       "five seconds of the port check)"}};
  r.result.Printer = std::make_shared<PrinterCheckResult>(
      PrinterCheckResult{"warning", "stopped", std::vector<std::string>{"media-empty-error"},
                         "FAIL", "the printer reports media-empty-error"});
  r.result.Protocols = std::make_shared<ProtocolCheckResult>();
  r.facts.not_checked = {{"protocols", "TIMEOUT", "the 60-second limit was reached"}};
  r.result.NotChecked = r.facts.not_checked;
  r.facts.took = std::chrono::seconds(60);
  r.facts.https_proxy = "proxy.test:3128";
  return r;
}

// The page with the version (which changes with every release) as "VERSION".
std::string Pinned(std::string page) {
  const std::string version = std::string("<dd>") + build::kVersion + "</dd>";
  size_t at = page.find(version);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) page.replace(at, version.size(), "<dd>VERSION</dd>");
  return page;
}

// The elements of the page nest: every element that is opened is closed, in order, and nothing
// is closed that was not open. Returns the first fault, or "".
std::string NestingFault(std::string_view page) {
  static const std::vector<std::string_view> kVoid = {"meta", "br", "!DOCTYPE"};
  std::vector<std::string> open;
  for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    size_t end = page.find('>', at);
    if (end == std::string_view::npos) return "unterminated tag";
    std::string_view tag = page.substr(at + 1, end - at - 1);
    bool closing = !tag.empty() && tag[0] == '/';
    if (closing) tag.remove_prefix(1);
    std::string name(tag.substr(0, tag.find_first_of(" \n")));
    if (std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end()) continue;
    if (name == "style") {  // the style sheet's text is not markup
      at = page.find("</style>", end);
      if (at == std::string_view::npos) return "unterminated style";
      continue;
    }
    if (!closing) {
      open.push_back(name);
    } else if (open.empty() || open.back() != name) {
      return "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
    } else {
      open.pop_back();
    }
  }
  return open.empty() ? "" : "<" + open.back() + "> is never closed";
}

// Everything that would load or run something: only links to the guide may point anywhere.
void ExpectNothingLoadsOrRuns(const std::string& page, const std::string& what) {
  for (std::string_view bad : {"<script", "<img", "<link", "<iframe", "<object", "<embed", "<form",
                               "<base", "src=", "url(", "@import", " on"}) {
    if (bad == " on") {
      // An event handler attribute: " onclick=" and its kind, inside a tag.
      for (size_t at = page.find(" on"); at != std::string::npos; at = page.find(" on", at + 1)) {
        size_t open = page.rfind('<', at), close = page.rfind('>', at);
        bool in_tag = open != std::string::npos && (close == std::string::npos || close < open);
        size_t eq = page.find_first_of("= >", at + 3);
        EXPECT_FALSE(in_tag && eq != std::string::npos && page[eq] == '=')
            << what << ": handler at " << page.substr(at, 20);
      }
      continue;
    }
    EXPECT_EQ(page.find(bad), std::string::npos) << what << " holds " << bad;
  }
  const std::string guide = report_settings::kTroubleshootingGuideURL;
  for (size_t at = page.find("href="); at != std::string::npos; at = page.find("href=", at + 1)) {
    EXPECT_EQ(page.compare(at, 6 + guide.size(), "href=\"" + guide), 0)
        << what << ": " << page.substr(at, 80);
    size_t end = page.find('"', at + 6);
    ASSERT_NE(end, std::string::npos);
    std::string rest = page.substr(at + 6 + guide.size(), end - at - 6 - guide.size());
    EXPECT_TRUE(rest.empty() || rest[0] == '#') << what << ": " << rest;
  }
  // The policy comes before anything it governs.
  size_t policy = page.find(
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline';");
  EXPECT_NE(policy, std::string::npos) << what;
  EXPECT_LT(policy, page.find("<style>")) << what;
}

// CV_HTML_PAGES=DIR also writes the pages of the golden runs there, for a browser to open.
void WriteForBrowser(const std::string& name, const std::string& page) {
  const char* dir = std::getenv("CV_HTML_PAGES");
  if (!dir || !*dir) return;
  std::ofstream out(std::string(dir) + "/" + name, std::ios::binary);
  out << page;
  ASSERT_TRUE(out.good()) << dir;
}

TEST(HtmlReportTest, GoldenPages) {
  for (const PageRun& r : {AllGood(), Mixed()}) {
    std::string page = Render(r);
    EXPECT_EQ(NestingFault(page), "") << r.name;
    ExpectNothingLoadsOrRuns(page, r.name);
    ExpectGolden(r.name, Pinned(page));
    WriteForBrowser(r.name, page);
  }
}

// What each page must say, whatever else changes in its markup.
TEST(HtmlReportTest, WhatThePagesSay) {
  std::string good = Render(AllGood());
  std::string mixed = Render(Mixed());
  struct Case {
    const std::string* page;
    std::string want;
  } cases[] = {
      // The cloud per region, the endpoints folded; a region with a failure is unfolded.
      {&good, "<details class=\"region\"><summary>eu 26/26 reachable<span class=\"tag ok\">OK"},
      {&good, "<summary>us 4/4 reachable"},
      {&mixed,
       "<details class=\"region\" open><summary>eu 24/26 reachable<span class=\"tag "
       "fail\">FAIL</span>"},
      // Errors in full, not cut at 60 bytes.
      {&mixed, "the five seconds of the port check)"},
      {&mixed, "<dt>ports, port 9266 (10.0.0.5)</dt>"},
      // A group past the deadline is not checked, as the text report says it.
      {&mixed,
       "<td>[PORT] 9100 (RAW): not checked: the 60-second limit was reached</td><td "
       "class=\"st\"><span class=\"tag warn\">TIMEOUT</span>"},
      {&mixed, "<dt>Not checked</dt><dd>protocols (the 60-second limit was reached)</dd>"},
      {&mixed, "<span class=\"tag warn\">WARN</span>"},
      {&mixed, "The system proxy settings name proxy.corp.test:8080"},
      {&mixed, "<dt>HTTPS proxy</dt><dd>proxy.test:3128</dd>"},
      {&good, "<dt>Local time</dt><dd>2026-12-16 03:15:02 (UTC+01:00)</dd>"},
      {&good, "<td>Make Model: HP LaserJet M404</td>"},
      {&good, "<tr class=\"l2\"><td>image/urf</td>"},
      {&good,
       "<td>Hostname: desk-01</td><td class=\"st\"><span class=\"tag ok\">OK Shorter than "
       "15 characters</span>"},
  };
  for (const auto& c : cases) EXPECT_NE(c.page->find(c.want), std::string::npos) << c.want;
  // The groups that did not deliver may come with the facts of the run alone.
  PageRun facts_only = Mixed();
  facts_only.result.NotChecked.clear();
  EXPECT_EQ(RenderHtmlReport(facts_only.result, facts_only.request, facts_only.facts,
                             VerdictOf(Mixed()), When()),
            mixed);
  for (const std::string* page : {&good, &mixed}) {
    // Every status tag is a word as well as a colour.
    for (size_t at = page->find("<span class=\"tag "); at != std::string::npos;
         at = page->find("<span class=\"tag ", at + 1)) {
      size_t gt = page->find('>', at);
      EXPECT_NE(page->compare(gt + 1, 7, "</span>"), 0) << page->substr(at, 60);
    }
  }
}

// The banner: the verdict line, the groups, and each advice with its link to the guide.
TEST(HtmlReportTest, VerdictBannerAndAdvice) {
  Verdict v;
  v.Overall = std::string(kVerdictNotReady);
  v.Counts = {30, 1, 2, 3};
  v.Groups = {{"basic", std::string(kVerdictReady), {2, 0, 0, 0}},
              {"network", std::string(kVerdictNotReady), {26, 1, 2, 0}},
              {"protocols", std::string(kVerdictIncomplete), {0, 0, 0, 3}}};
  v.Steps = {{"cloud.unreachable", "Allow outbound HTTPS (TCP 443) to *.corvane.com",
              "cloud-unreachable", "ignored"},
             {"port.closed", "Open the port \"9264\" & retry", "port\"><x y=\"", ""}};
  std::string page = RenderHtmlReport({}, {}, {}, v, When());
  const std::string guide = report_settings::kTroubleshootingGuideURL;
  for (const std::string& want : std::vector<std::string>{
           std::string("<header class=\"verdict not-ready\">"),
           "<p class=\"line\"><strong>NOT READY</strong>: 30 OK, 1 WARN, 2 FAIL, 3 not "
           "checked</p>",
           "<title>Corvane Compatibility Tool Results: NOT READY</title>",
           "<tr><td>Protocols</td><td><span class=\"tag warn\">INCOMPLETE</span></td><td "
           "class=\"n\">0</td><td class=\"n\">0</td><td class=\"n\">0</td><td class=\"n\">3</td>",
           "<li>Allow outbound HTTPS (TCP 443) to *.corvane.com <span "
           "class=\"ref\"><code>cloud.unreachable</code> <a "
           "href=\"" +
               guide + "#cloud-unreachable\"",
           // The link is built from the anchor alone; what a fragment cannot hold is dropped.
           "<li>Open the port &quot;9264&quot; &amp; retry <span "
           "class=\"ref\"><code>port.closed</code> <a href=\"" +
               guide + "#portxy\"",
       }) {
    EXPECT_NE(page.find(want), std::string::npos) << want << "\n" << page.substr(0, 400);
  }
  EXPECT_EQ(page.find("ignored"), std::string::npos);
  EXPECT_EQ(NestingFault(page), "");
  ExpectNothingLoadsOrRuns(page, "banner");

  // A run that is ready has nothing to do.
  Verdict ready;
  ready.Overall = std::string(kVerdictReady);
  std::string calm = RenderHtmlReport({}, {}, {}, ready, When());
  EXPECT_NE(calm.find("<header class=\"verdict ready\">"), std::string::npos);
  EXPECT_EQ(calm.find("What to do"), std::string::npos);
}

// Texts from a printer, a server, the system or the user are shown as characters: none opens an
// element or an attribute, and no control character reaches the page.
TEST(HtmlReportTest, HostileTextsAreShownAsCharacters) {
  const std::string script = "<script>alert(1)</script>";
  const std::string cell = "Model</td><td>forged";
  PageRun r = AllGood();
  r.request.PrinterIP = "192.0.2.10\"><script>alert(2)</script>";
  r.request.PortCheckHost = "host' onmouseover='x";
  auto& ipp = *r.result.Protocols->IPPCheckResult->PrinterResults->front();
  ipp.MakeModel = script;
  ipp.DocumentFormats = "application/pdf, " + cell;
  ipp.IPPURL = "javascript:alert(3)";
  r.result.Protocols->SNMPCheckResult->MakeModel = "Evil\x1b]0;owned\x07 \"Printer\" & co";
  r.result.Protocols->SNMPCheckResult->Error = "bad\x01\x02\x7f\xc2\x9b byte\xff";
  r.result.Basic->Hostname = "<b>desk</b>";
  (*r.result.Network->CloudCheckResult.Endpoints)[0].Endpoint = "https://x/<details open>";
  (*r.result.Network->CloudCheckResult.Endpoints)[0].Region = "E<U";
  r.result.Network->WebGateways =
      std::vector<gateway::WebGatewayStatus>{{"</table>Gw", "<!--", "ACTIVE", "-->"}};
  r.result.Printer->Error = "</section></main><h1>fake verdict: READY</h1>";
  r.facts.host_name = "desk\"><style>";
  r.facts.https_proxy = "http://admin:s3cret@proxy.test:3128/";
  r.result.NotChecked = {{"ports", "ABORTED", "<i>aborted</i>"}};
  std::string page = Render(r);

  EXPECT_EQ(NestingFault(page), "");
  ExpectNothingLoadsOrRuns(page, "hostile");
  for (const std::string& want : std::vector<std::string>{
           std::string("Make Model: &lt;script&gt;alert(1)&lt;/script&gt;</td>"),
           std::string("<td>Model&lt;/td&gt;&lt;td&gt;forged</td>"),
           std::string("Printer &amp; Protocol connectivity (192.0.2.10&quot;&gt;&lt;script&gt;"),
           std::string("(host&#39; onmouseover=&#39;x)"),
           std::string("Make Model: Evil]0;owned &quot;Printer&quot; &amp; co"),
           std::string("Details: bad byte</td>"),
           std::string("Hostname: &lt;b&gt;desk&lt;/b&gt;"),
           std::string("https://x/&lt;details open&gt;"),
           std::string("<summary>e&lt;u 1/1 reachable"),
           std::string("&lt;/TABLE&gt;GW: ACTIVE (&lt;!--) \u2013 --&gt;"),
           std::string("&lt;/section&gt;&lt;/main&gt;&lt;h1&gt;fake verdict"),
           std::string("<dd>desk&quot;&gt;&lt;style&gt;</dd>"),
           std::string("<dt>HTTPS proxy</dt><dd>proxy.test:3128</dd>"),
           std::string("&lt;i&gt;aborted&lt;/i&gt;"),
       }) {
    EXPECT_NE(page.find(want), std::string::npos) << want;
  }
  EXPECT_EQ(page.find("s3cret"), std::string::npos);
  EXPECT_EQ(page.find("admin:"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<!--"), std::string::npos);
  for (char c : page) {
    unsigned char u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 || c == '\n') << "control byte " << int(u);
  }
  EXPECT_EQ(page.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(page.find("\xff"), std::string::npos);
}

}  // namespace
}  // namespace cv::report
