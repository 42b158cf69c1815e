#include "base/url.h"

#include <gtest/gtest.h>

#include <string>

namespace cv::url {
namespace {

// One line per URL: the parts that are set, or the error.
std::string Dump(std::string_view raw) {
  Result<URL> r = Parse(raw);
  if (r.err) return "error: " + r.err.Message();
  const URL& u = r.value;
  std::string out = "scheme=" + u.scheme;
  if (!u.opaque.empty()) out += " opaque=" + u.opaque;
  if (u.has_userinfo) out += " user=" + u.userinfo;
  if (u.has_authority) {
    out += " host=" + u.host + (u.bracketed ? " (bracketed)" : "") + " port=" + u.port;
  }
  out += " path=" + u.path;
  if (u.has_query) out += " query=" + u.raw_query;
  if (!u.fragment.empty()) out += " frag=" + u.fragment;
  return out;
}

TEST(URLTest, Cases) {
  struct Case {
    std::string raw, want;
  } cases[] = {
      // hosts and ports
      {"HTTPS://Printer.Local:443/ipp/print",
       "scheme=https host=Printer.Local port=443 path=/ipp/print"},
      {"http://proxy.example", "scheme=http host=proxy.example port= path="},
      {"http://host:/x", "scheme=http host=host port= path=/x"},
      {"ipp://10.0.0.1:631/ipp?a=1#top",
       "scheme=ipp host=10.0.0.1 port=631 path=/ipp query=a=1 frag=top"},
      {"http://h:99999", "scheme=http host=h port=99999 path="},  // no range check here
      {"http://a:b:80/",
       "scheme=http host=a:b port=80 path=/"},  // the port is after the last colon
      {"http://h:8x", "error: parse \"http://h:8x\": invalid port \":8x\" after host"},
      {"http://a:80:b", "error: parse \"http://a:80:b\": invalid port \":b\" after host"},
      // IPv6 literals, with and without zone
      {"https://[2001:db8::1]:8443/p",
       "scheme=https host=2001:db8::1 (bracketed) port=8443 path=/p"},
      {"http://[::1]/", "scheme=http host=::1 (bracketed) port= path=/"},
      {"http://[fe80::1%25eth0]:631/", "scheme=http host=fe80::1%eth0 (bracketed) port=631 path=/"},
      {"http://[fe80::1%25en%200]/", "scheme=http host=fe80::1%en 0 (bracketed) port= path=/"},
      {"http://[fe80::1%eth0]/",
       "error: parse \"http://[fe80::1%eth0]/\": invalid URL escape \"%et\""},
      {"http://[::1", "error: parse \"http://[::1\": missing ']' in host"},
      {"http://[::1]x", "error: parse \"http://[::1]x\": invalid port \"x\" after host"},
      {"http://[::1]:z", "error: parse \"http://[::1]:z\": invalid port \":z\" after host"},
      // user info
      {"http://user:p%40ss@proxy:3128", "scheme=http user=user:p%40ss host=proxy port=3128 path="},
      {"http://a@b@host/", "scheme=http user=a@b host=host port= path=/"},
      {"http://us er@host/", "error: parse \"http://us er@host/\": net/url: invalid userinfo"},
      // control characters and bytes a host may not hold
      {"http://host/\x01",
       "error: parse \"http://host/\\x01\": net/url: invalid control character in URL"},
      {"http://ho\x7fst/",
       "error: parse \"http://ho\\x7fst/\": net/url: invalid control character in URL"},
      {"http://ho st/", "error: parse \"http://ho st/\": invalid character \" \" in host name"},
      {"http://a|b/", "error: parse \"http://a|b/\": invalid character \"|\" in host name"},
      {"http://%41/", "error: parse \"http://%41/\": invalid URL escape \"%41\""},
      {"http://%zz/", "error: parse \"http://%zz/\": invalid URL escape \"%zz\""},
      {"http://b%C3%BCcher.example/",
       "scheme=http host=b\xc3\xbc"
       "cher.example port= path=/"},
      {"http://host/a b", "scheme=http host=host port= path=/a b"},  // the path is not checked
      // scheme, opaque and relative forms
      {"proxy.example:3128", "scheme=proxy.example opaque=3128 path="},
      {"mailto:a@b", "scheme=mailto opaque=a@b path="},
      {"//h:1/p", "scheme= host=h port=1 path=/p"},
      {"/ipp/print", "scheme= path=/ipp/print"},
      {"///x", "scheme= path=///x"},
      {"file:///etc", "scheme=file host= port= path=/etc"},
      {"", "scheme= path="},
      {":foo", "error: parse \":foo\": missing protocol scheme"},
      {"1http://x", "error: parse \"1http://x\": first path segment in URL cannot contain colon"},
      {"a b:c", "error: parse \"a b:c\": first path segment in URL cannot contain colon"},
  };
  for (const Case& c : cases) EXPECT_EQ(Dump(c.raw), c.want) << c.raw;
}

TEST(URLTest, HostPortPutsBracketsAroundIPv6) {
  EXPECT_EQ(Parse("http://[::1]:631/x").value.HostPort(), "[::1]:631");
  EXPECT_EQ(Parse("http://example.com/").value.HostPort(), "example.com");
  EXPECT_EQ(BracketHost("10.0.0.1"), "10.0.0.1");
  EXPECT_EQ(BracketHost("fe80::1%eth0"), "[fe80::1%eth0]");
}

// Written back into a URL, a host parses to itself (a zone's "%" and its decoded bytes escaped
// again, brackets where a plain host would read differently).
TEST(URLTest, HostPortParsesBackToTheSameHost) {
  struct Case {
    std::string raw, written;
  } cases[] = {
      {"http://[fe80::1%25eth0]:80/", "[fe80::1%25eth0]:80"},
      {"http://[fe80::1%25en%200]/", "[fe80::1%25en%200]"},
      {"http://[%25x]/", "[%25x]"},  // a zone and no address: brackets kept
      {"http://[[x]/", "[[x]"},      // a host that starts with "["
      {"http://a%25b/", "[a%25b]"},  // "%" read from a plain host
      {"http://printer.local:631/", "printer.local:631"},
  };
  for (const Case& c : cases) {
    Result<URL> first = Parse(c.raw);
    ASSERT_FALSE(first.err) << c.raw << ": " << first.err.Message();
    EXPECT_EQ(first.value.HostPort(), c.written) << c.raw;
    Result<URL> again = Parse("http://" + first.value.HostPort() + "/");
    ASSERT_FALSE(again.err) << c.raw << ": " << again.err.Message();
    EXPECT_EQ(again.value.host, first.value.host) << c.raw;
  }
}

}  // namespace
}  // namespace cv::url
