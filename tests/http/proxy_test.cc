/*
 * Tests proxy choice: MakeProxyURLFunc turns a ProxyConfig into a function from a request URL to
 * an optional proxy URL plus an error. It also tests parseProxyValue, idnaASCII and splitURL, on
 * which that choice depends. CheckTable runs each URL with the same two proxies and a per-case
 * no-proxy list and expects no error. The cases cover scheme choice, loopback exclusion, no-proxy
 * names, ports, addresses and CIDR ranges, comparison in IDNA form, and refusal in CGI mode.
 */
#include "http/proxy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace cv::http {
namespace {

// Two different proxies, so each result shows which scheme's setting was picked.
constexpr const char* kProxy = "http://proxy.corp:3128";
constexpr const char* kSecure = "http://secure.corp:3129";

ProxyConfig Config(std::string http, std::string https, std::string no_proxy = "",
                   bool cgi = false) {
  ProxyConfig c;
  c.HTTPProxy = std::move(http);
  c.HTTPSProxy = std::move(https);
  c.NoProxy = std::move(no_proxy);
  c.CGI = cgi;
  return c;
}

struct Case {
  const char* url;
  const char* no_proxy;
  // nullopt means the request goes direct.
  std::optional<std::string> want;  // proxy URL, or none
};

// Checks a table of request URLs against one proxy setting per scheme and a no-proxy list.
void CheckTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A new function is built per case because the no-proxy list changes from row to row.
    ProxyConfig cfg = Config(kProxy, kSecure, c.no_proxy);
    auto [got, err] = MakeProxyURLFunc(cfg)(c.url);
    EXPECT_FALSE(err) << c.url << " no_proxy=" << c.no_proxy << ": " << err.Message();
    EXPECT_EQ(got, c.want) << c.url << " no_proxy=\"" << c.no_proxy << "\"";
  }
}

// The scheme is compared without case; schemes other than http and https get no proxy.
TEST(ProxyRules, SchemeSelectsTheProxy) {
  CheckTable({
      {"http://printer.example/", "", kProxy},
      {"https://printer.example/", "", kSecure},
      {"HTTPS://printer.example/", "", kSecure},
      {"ftp://printer.example/", "", std::nullopt},
      {"ipp://printer.example/", "", std::nullopt},
  });
  // No proxy set for the scheme: none.
  auto fn = MakeProxyURLFunc(Config("", kSecure));
  EXPECT_EQ(fn("http://printer.example/").value, std::nullopt);
  EXPECT_EQ(fn("https://printer.example/").value, kSecure);
}

// Any spelling of localhost, any port, the whole 127/8 range, ::1 and its IPv4-mapped form all go
// direct. Neighbouring addresses and names that only start with localhost still use the proxy.
TEST(ProxyRules, LocalhostAndLoopbackNeverUseAProxy) {
  CheckTable({
      {"http://localhost/", "", std::nullopt},
      {"http://LOCALHOST:8080/", "", std::nullopt},
      {"https://localhost:8443/x", "", std::nullopt},
      {"http://127.0.0.1/", "", std::nullopt},
      {"http://127.8.9.10:631/", "", std::nullopt},
      {"http://[::1]:631/", "", std::nullopt},
      {"http://[::ffff:127.0.0.1]/", "", std::nullopt},
      {"http://128.0.0.1/", "", kProxy},
      {"http://localhost.example/", "", kProxy},
      {"http://[::2]/", "", kProxy},
  });
}

// A lone "*", after trimming, turns the proxy off even among other items. An item with a port
// matches only when the URL's port, or the scheme's default (80 or 443), is the same.
TEST(ProxyRules, NoProxyDomains) {
  CheckTable({
      {"http://example.com/", "*", std::nullopt},
      {"https://anything.test/", " * ", std::nullopt},
      {"http://example.com/", "other.org, *, example.com", std::nullopt},
      // A leading dot (or "*.") matches only names below it.
      {"http://example.com/", ".example.com", kProxy},
      {"http://a.example.com/", ".example.com", std::nullopt},
      {"http://example.com/", "*.example.com", kProxy},
      {"http://a.b.example.com/", "*.example.com", std::nullopt},
      // Without the dot: the name and everything below it, but not mere suffixes.
      {"http://example.com/", "example.com", std::nullopt},
      {"http://a.example.com/", "example.com", std::nullopt},
      {"http://badexample.com/", "example.com", kProxy},
      // Trimmed, lower-cased, empty items skipped.
      {"http://Printer.Corp/", " ,, PRINTER.corp ,", std::nullopt},
      {"http://printer.corp/", "", kProxy},
      // Ports: the URL's, or the scheme's default.
      {"http://example.com/", "example.com:80", std::nullopt},
      {"http://example.com:8080/", "example.com:80", kProxy},
      {"https://example.com/", "example.com:443", std::nullopt},
      {"https://example.com/", "example.com:80", kSecure},
  });
}

// Addresses are compared as numbers, so differently written IPv6 forms match. A bracketed IPv6
// item may carry a port, and an item without a port matches any port only for bare addresses. In
// the last row every item is malformed, so none applies.
TEST(ProxyRules, NoProxyAddresses) {
  CheckTable({
      {"http://10.1.2.3/", "10.0.0.0/8", std::nullopt},
      {"http://11.1.2.3/", "10.0.0.0/8", kProxy},
      {"http://192.168.1.200:631/", "192.168.1.0/24", std::nullopt},
      {"http://[2001:db8::5]/", "2001:db8::/32", std::nullopt},
      {"http://[2001:db9::5]/", "2001:db8::/32", kProxy},
      // A CIDR range matches IP literals only, and an IPv4 range no IPv6 host.
      {"http://ten.example/", "10.0.0.0/8", kProxy},
      {"http://[2001:db8::5]/", "0.0.0.0/0", kProxy},
      {"http://10.1.2.3/", "10.1.2.3", std::nullopt},
      {"http://10.1.2.3:631/", "10.1.2.3:631", std::nullopt},
      {"http://10.1.2.3/", "10.1.2.3:631", kProxy},
      {"http://10.1.2.4/", "10.1.2.3", kProxy},
      {"http://[2001:db8::1]/", "2001:db8::1", std::nullopt},
      {"http://[2001:db8::1]/", "[2001:db8::1]", std::nullopt},
      {"http://[2001:db8::1]:8080/", "[2001:db8::1]:8080", std::nullopt},
      {"http://[2001:db8::1]/", "[2001:db8::1]:8080", kProxy},
      {"http://[2001:db8:0:0::1]/", "2001:db8::0:1", std::nullopt},
      // Malformed items are ignored.
      {"http://10.1.2.3/", "10.1.2.3:http, [2001:db8::1, 10.0.0.0/99", kProxy},
  });
}

// Both the host and the item are turned into their ASCII IDNA form without case before comparing.
// A leading dot still matches only names below it, and a different spelling of the name does not
// match.
TEST(ProxyRules, NamesCompareInTheirIDNAForm) {
  CheckTable({
      {"http://xn--bcher-kva.example/", "bücher.example", std::nullopt},
      {"http://b\xC3\xBC"
       "cher.example/",
       "xn--bcher-kva.example", std::nullopt},
      {"http://shop.b\xC3\xBC"
       "cher.example/",
       ".BÜCHER.example", std::nullopt},
      {"http://b\xC3\xBC"
       "cher.example/",
       ".BÜCHER.example", kProxy},
      {"http://buecher.example/", "bücher.example", kProxy},
  });
}

// In CGI mode an HTTP URL with an HTTP proxy set gives an error naming CGI and no proxy. HTTPS is
// not affected.
TEST(ProxyRules, CGIModeRefusesTheHTTPProxyOnly) {
  auto fn = MakeProxyURLFunc(Config(kProxy, kSecure, "", true));
  auto http = fn("http://printer.example/");
  EXPECT_TRUE(http.err);
  EXPECT_NE(http.err.Message().find("CGI"), std::string::npos) << http.err.Message();
  EXPECT_EQ(http.value, std::nullopt);
  auto https = fn("https://printer.example/");
  EXPECT_FALSE(https.err);
  EXPECT_EQ(https.value, kSecure);
  // No HTTP proxy configured: nothing to refuse.
  auto only_https = MakeProxyURLFunc(Config("", kSecure, "", true));
  EXPECT_FALSE(only_https("http://printer.example/").err);
}

TEST(ProxyValue, SchemeLessValuesGetHTTP) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"http://proxy:3128", "http://proxy:3128"},
      {"https://user:pw@proxy.corp", "https://user:pw@proxy.corp"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"proxy.corp:3128", "http://proxy.corp:3128"},
      {"proxy.corp", "http://proxy.corp"},
      {"10.0.0.1:8080", "http://10.0.0.1:8080"},
      {"[2001:db8::1]:3128", "http://[2001:db8::1]:3128"},
      {"http://", "http://http://"},
      {"proxy corp:80", std::nullopt},
      {"proxy\x01:80", std::nullopt},
      // Values that parse as URLs but name no proxy: a colon outside brackets in the host, a
      // port out of range.
      {"::::", std::nullopt},
      {"http://::::", std::nullopt},
      {"http://proxy:0", std::nullopt},
      {"proxy:65536", std::nullopt},
      {"http://proxy:65535", "http://proxy:65535"},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(parseProxyValue(value), want) << value;
  }
  // An unreadable value leaves its scheme without a proxy.
  auto fn = MakeProxyURLFunc(Config("bad value", "proxy:1"));
  EXPECT_EQ(fn("http://printer.example/").value, std::nullopt);
  EXPECT_EQ(fn("https://printer.example/").value, "http://proxy:1");
  fn = MakeProxyURLFunc(Config("proxy:1", "::::"));
  EXPECT_EQ(fn("https://printer.example/").value, std::nullopt);
  EXPECT_FALSE(fn("https://printer.example/").err);
}

// Lowercases the name, Punycode-encodes non-ASCII labels and keeps a leading dot. It gives nullopt
// for a name it cannot convert.
TEST(IDNA, ASCIIForm) {
  EXPECT_EQ(idnaASCII("Example.COM"), "example.com");
  EXPECT_EQ(idnaASCII("bücher.example"), "xn--bcher-kva.example");
  EXPECT_EQ(idnaASCII("münchen.de"), "xn--mnchen-3ya.de");
  EXPECT_EQ(idnaASCII("MÜNCHEN.DE"), "xn--mnchen-3ya.de");
  EXPECT_EQ(idnaASCII("\xE4\xBE\x8B\xE5\xAD\x90.test"), "xn--fsqu00a.test");  // 例子.test
  // Capitals with an accent and of the smaller alphabets compare as their small letters.
  EXPECT_EQ(idnaASCII("ΆΘΗΝΑ.gr"), idnaASCII("άθηνα.gr"));
  EXPECT_EQ(idnaASCII("ՀԱՅ.am"), idnaASCII("հայ.am"));
  EXPECT_EQ(idnaASCII(".shop.example"), ".shop.example");
  EXPECT_EQ(idnaASCII("bad\xFF.example"), std::nullopt);
}

// Lowercases the scheme, strips brackets from an IPv6 host and leaves the port empty when absent.
// It refuses spaces, a non-digit port, an unclosed bracket, an IPv4 address in brackets, a URL
// without a scheme and control bytes.
TEST(SplitURL, PiecesAndRefusals) {
  auto u = splitURL("HTTPS://user:pw@[2001:db8::1]:8443/p?q#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->userinfo, "user:pw");
  EXPECT_EQ(u->host, "2001:db8::1");
  EXPECT_EQ(u->port, "8443");
  auto plain = splitURL("http://printer.local/ipp/print");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->host, "printer.local");
  EXPECT_EQ(plain->port, "");
  for (const char* bad : {"http://a b/", "http://host:12x/", "http://[::1/", "http://[1.2.3.4]/",
                          "1.2.3.4:80", "http://h/\x01"}) {
    EXPECT_FALSE(splitURL(bad)) << bad;
  }
}

}  // namespace
}  // namespace cv::http
