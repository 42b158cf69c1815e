#include "base/url.h"

#include <fmt/format.h>

#include "base/strfmt.h"
#include "base/text.h"

namespace cv::url {

namespace {

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Bytes below 0x80 that a host name or a zone may hold as they are.
bool HostByte(char c) {
  if (IsAlnum(c)) return true;
  constexpr std::string_view kAllowed = "!$&'()*+,;=:[]<>\"-_.~";
  return kAllowed.find(c) != std::string_view::npos;
}

struct Failure {
  std::string why;
};

// Decodes the %XX escapes of a host (or a zone) and checks its bytes. In a host, an escape may
// only stand for a byte of 0x80 or more, or be "%25"; in a zone it may stand for any byte that a
// host may hold, or a space.
bool DecodeHost(std::string_view s, bool zone, std::string& out, Failure& fail) {
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || text::HexValue(s[i + 1]) < 0 || text::HexValue(s[i + 2]) < 0) {
        fail.why = fmt::format("invalid URL escape {}", strfmt::Quote(s.substr(i, 3)));
        return false;
      }
      const std::string_view esc = s.substr(i, 3);
      const int v = text::HexValue(s[i + 1]) << 4 | text::HexValue(s[i + 2]);
      const bool bad =
          zone ? esc != "%25" && v != ' ' && (v >= 0x80 || !HostByte(static_cast<char>(v)))
               : text::HexValue(s[i + 1]) < 8 && esc != "%25";
      if (bad) {
        fail.why = fmt::format("invalid URL escape {}", strfmt::Quote(esc));
        return false;
      }
      out += static_cast<char>(v);
      i += 3;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80 && !HostByte(c)) {
      fail.why = fmt::format("invalid character {} in host name", strfmt::Quote(s.substr(i, 1)));
      return false;
    }
    out += c;
    ++i;
  }
  return true;
}

bool ValidOptionalPort(std::string_view colon_port) {
  if (colon_port.empty()) return true;
  if (colon_port[0] != ':') return false;
  for (char c : colon_port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ValidUserinfo(std::string_view s) {
  constexpr std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
  for (char c : s) {
    if (!IsAlnum(c) && kAllowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Splits "host:port" or "[v6%25zone]:port" into the URL's host and port.
bool ParseHost(std::string_view hostport, URL& u, Failure& fail) {
  std::string_view colon_port;
  if (!hostport.empty() && hostport[0] == '[') {
    const size_t close = hostport.rfind(']');
    if (close == std::string_view::npos) {
      fail.why = "missing ']' in host";
      return false;
    }
    colon_port = hostport.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) {
      fail.why = fmt::format("invalid port {} after host", strfmt::Quote(colon_port));
      return false;
    }
    std::string_view literal = hostport.substr(1, close - 1);
    const size_t zone = literal.find("%25");
    std::string decoded;
    if (!DecodeHost(literal.substr(0, zone), false, decoded, fail)) return false;
    if (zone != std::string_view::npos && !DecodeHost(literal.substr(zone), true, decoded, fail)) {
      return false;
    }
    u.host = std::move(decoded);
    u.bracketed = true;
  } else {
    std::string_view name = hostport;
    if (const size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
      colon_port = hostport.substr(colon);
      name = hostport.substr(0, colon);
      if (!ValidOptionalPort(colon_port)) {
        fail.why = fmt::format("invalid port {} after host", strfmt::Quote(colon_port));
        return false;
      }
    }
    std::string decoded;
    if (!DecodeHost(name, false, decoded, fail)) return false;
    u.host = std::move(decoded);
  }
  if (!colon_port.empty()) u.port = std::string(colon_port.substr(1));
  return true;
}

bool ParseInto(std::string_view raw, URL& u, Failure& fail) {
  for (char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      fail.why = "net/url: invalid control character in URL";
      return false;
    }
  }
  std::string_view rest = raw;
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // A scheme: a letter, then letters, digits, "+", "-" or "."; then ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool more = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (letter || (i > 0 && more)) continue;
    if (c == ':') {
      if (i == 0) {
        fail.why = "missing protocol scheme";
        return false;
      }
      u.scheme = text::Lower(rest.substr(0, i));
      rest.remove_prefix(i + 1);
    }
    break;
  }
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    u.has_query = true;
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with('/')) {
    if (!u.scheme.empty()) {
      u.opaque = std::string(rest);
      return true;
    }
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      fail.why = "first path segment in URL cannot contain colon";
      return false;
    }
  }
  if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    u.has_authority = true;
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view info = authority.substr(0, at);
      if (!ValidUserinfo(info)) {
        fail.why = "net/url: invalid userinfo";
        return false;
      }
      u.has_userinfo = true;
      u.userinfo = std::string(info);
      authority.remove_prefix(at + 1);
    }
    if (!ParseHost(authority, u, fail)) return false;
    u.raw_host = std::string(authority);
  }
  u.path = std::string(rest);
  return true;
}

}  // namespace

std::string BracketHost(std::string_view host) {
  if (host.find(':') == std::string_view::npos) return std::string(host);
  return fmt::format("[{}]", host);
}

std::string AuthorityHost(std::string_view host) {
  // Escaped again as Parse decodes: "%" as "%25", and a zone's bytes that may not stand as they
  // are (a space ...) as %XX.
  std::string out;
  for (char c : host) {
    if (c == '%' || (static_cast<unsigned char>(c) < 0x80 && !HostByte(c))) {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  // Brackets for a literal, for a zone (only a bracketed host has one), and for a host that
  // starts with "[", which would otherwise read as a literal's opening bracket.
  if (host.find_first_of(":%") == std::string_view::npos && !host.starts_with('[')) return out;
  return "[" + out + "]";
}

std::string URL::HostPort() const {
  std::string out = AuthorityHost(host);
  if (!port.empty()) out += ":" + port;
  return out;
}

Result<URL> Parse(std::string_view raw) {
  URL u;
  Failure fail;
  if (!ParseInto(raw, u, fail)) {
    return {URL{}, Error::New(fmt::format("parse {}: {}", strfmt::Quote(raw), fail.why))};
  }
  return {std::move(u), Error()};
}

}  // namespace cv::url
