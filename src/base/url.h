// The one URL parser: scheme://userinfo@host:port/path?query#fragment, as RFC 3986 writes it.
//
// It splits and checks; it does not normalise, resolve or decode the path and query (they stay
// as written), and it checks no port range (callers that need 1..65535 say so themselves). The
// host is decoded: brackets and port removed, an IPv6 zone written "%25" becomes "%". Errors read
// `parse "<url>": <why>`, with the URL quoted and escaped.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace cv::url {

struct URL {
  std::string scheme;          // in lower case; empty when the text has none
  std::string opaque;          // what follows "scheme:" when no "/" does ("mailto:a@b" -> "a@b")
  bool has_authority = false;  // "//" came after the scheme
  bool has_userinfo = false;   // an "@" came in the authority
  std::string userinfo;        // as written, before the last "@" of the authority
  std::string host;            // without brackets and port: "example.com", "::1", "fe80::1%eth0"
  bool bracketed = false;      // the host was written in brackets ("[::1]")
  std::string port;            // the digits after the host's colon, as written; may be empty
  std::string raw_host;        // host and port as the authority writes them, escapes and all
  std::string path;            // as written, from the first "/" after the authority
  std::string raw_query;       // after the first "?", without it
  bool has_query = false;
  std::string fragment;  // after the first "#", without it

  // host and port as an authority writes them: "[::1]:631", "[fe80::1%25eth0]", "example.com".
  std::string HostPort() const;
};

// Parses an absolute URL or a relative reference. The errors (after `parse "<url>": `):
//   "net/url: invalid control character in URL"  a byte below 0x20 or 0x7F anywhere
//   "missing protocol scheme"                    a text that starts with ":"
//   "first path segment in URL cannot contain colon"  no scheme, and "a:b" before the first "/"
//   "missing ']' in host"                        "[" without its "]"
//   "invalid port \":x\" after host"             anything but digits after the host's colon
//   "invalid character \" \" in host name"       a byte that a host may not hold
//   "invalid URL escape \"%zz\""                 a bad escape in the host, or "%" + ASCII
//   "net/url: invalid userinfo"                  a byte that user information may not hold
[[nodiscard]] Result<URL> Parse(std::string_view raw);

// "[host]" when the host holds a colon (an IPv6 literal), else the host: for messages.
std::string BracketHost(std::string_view host);

// The host as a URL's authority writes it, so that Parse reads it back unchanged: in brackets
// when it is an IPv6 literal, has a zone or starts with "[", with "%" (a zone's, RFC 6874) as
// "%25" and the other bytes Parse decodes escaped again.
std::string AuthorityHost(std::string_view host);

}  // namespace cv::url
