/*
 * Tests how system proxy settings become a finding. HTTPSProxyOf picks the HTTPS proxy out of a
 * settings text. FindSystemProxy gives a finding only when a fixed proxy or a configuration script
 * is set, and it warns only when HTTPS_PROXY is unset. RunCloudCommand adds that finding to its
 * text or JSON output after the per-region results. Fakes wired into CommandDeps stand in for the
 * resolvers, the probe and the settings, so no real network or system setting is read.
 */
#include "network/systemproxy.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "network/cloudconn.h"

namespace cv::netinfo {
namespace {

// A bare host:port is taken whole. In a semicolon list without keys, only the first entry counts
// and its leading space is dropped. A keyed list yields its https= entry, whose key is matched
// without regard to case. A list with no https entry, or an empty text, yields an empty string.
TEST(SystemProxyTest, HTTPSProxyOfTheSettingsText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"proxy.corp:8080", "proxy.corp:8080"},
      {" proxy.corp:8080;backup:3128", "proxy.corp:8080"},
      {"http=h1:80;https=h2:8443;ftp=h3:21", "h2:8443"},
      {"HTTPS=h2:8443", "h2:8443"},
      {"http=h1:80", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HTTPSProxyOf(c.in), c.want) << c.in;
}

TEST(SystemProxyTest, AFindingOnlyForAProxyOrAScript) {
  platform::SystemProxySettings none;
  none.auto_detect = true;  // the common default: no finding
  // auto_detect alone is neither a fixed proxy nor a script, so there is no finding.
  EXPECT_FALSE(FindSystemProxy(none, false));

  platform::SystemProxySettings fixed;
  fixed.proxy = "http=h1:80;https=h2:8443";
  auto f = FindSystemProxy(fixed, false);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->warning,
            "The system proxy settings name a proxy http=h1:80;https=h2:8443, but HTTPS_PROXY is "
            "not set: the checks went without them, while browsers use them. To check through the "
            "proxy, set HTTPS_PROXY=http://h2:8443 first.");
  // With the variable set the probe went through a proxy of the user's choice: no warning, but
  // the settings are still reported.
  f = FindSystemProxy(fixed, true);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->warning, "");

  platform::SystemProxySettings script;
  script.pac_url = "http://wpad.corp/proxy.pac";
  // A script also gives a finding, but there is no host:port to suggest, so the advice only says
  // to set the variable to the proxy.
  f = FindSystemProxy(script, false);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->warning,
            "The system proxy settings name a configuration script http://wpad.corp/proxy.pac, "
            "but HTTPS_PROXY is not set: the checks went without them, while browsers use them. "
            "To check through the proxy, set HTTPS_PROXY to it first.");
}

TEST(SystemProxyTest, NetworkCloudSaysSoAfterTheRegions) {
  cloudconn::CommandDeps deps;
  // An empty resolver list and a probe that always succeeds keep the region output fixed, so only
  // the proxy finding varies between runs.
  deps.Resolvers = [](const Context&) { return Result<dnsresolvers::ResolverList>{}; };
  deps.Probe = [](const Context&, const std::string& region) {
    cloudconn::CloudConnectionResult r;
    r.Region = region;
    r.OK = true;
    return Result<cloudconn::CloudConnectionResult>{r, Error()};
  };
  platform::SystemProxySettings settings;
  settings.proxy = "proxy.corp:8080";
  // The lambda captures the settings by value. Passing false means HTTPS_PROXY counts as unset, so
  // the finding carries a warning.
  deps.SystemProxy = [settings] { return FindSystemProxy(settings, false); };

  std::ostringstream text;
  EXPECT_FALSE(cloudconn::RunCloudCommand(Background(), text, "text", "eu", deps));
  const std::string want_tail =
      "\nWARN: The system proxy settings name a proxy proxy.corp:8080, but HTTPS_PROXY is not set: "
      "the checks went without them, while browsers use them. To check through the proxy, set "
      "HTTPS_PROXY=http://proxy.corp:8080 first.\n\n";
  ASSERT_GE(text.str().size(), want_tail.size());
  // The WARN line must be the very end of the text output, followed by one blank line.
  EXPECT_EQ(text.str().substr(text.str().size() - want_tail.size()), want_tail) << text.str();
  // The region header comes before the warning, so the finding is printed after the regions.
  EXPECT_LT(text.str().find("=== Region: EU"), text.str().find("WARN: "));

  std::ostringstream json;
  EXPECT_FALSE(cloudconn::RunCloudCommand(Background(), json, "json", "eu", deps));
  // In JSON the finding is nested under system_proxy, with its fields indented one level deeper,
  // and it records whether HTTPS_PROXY was set.
  EXPECT_NE(json.str().find("\"system_proxy\": {\n    \"proxy\": \"proxy.corp:8080\",\n"),
            std::string::npos)
      << json.str();
  EXPECT_NE(json.str().find("\"https_proxy_set\": false"), std::string::npos);

  // No finding: the output is as it always was.
  deps.SystemProxy = [] { return std::optional<SystemProxyFinding>(); };
  std::ostringstream plain;
  EXPECT_FALSE(cloudconn::RunCloudCommand(Background(), plain, "json", "eu", deps));
  EXPECT_EQ(plain.str().find("system_proxy"), std::string::npos);
}

}  // namespace
}  // namespace cv::netinfo
