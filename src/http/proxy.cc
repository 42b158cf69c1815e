/*
 * Decides, per request URL, whether a proxy from the environment applies. MakeProxyURLFunc parses
 * the HTTP and HTTPS proxy values once, compiles the NO_PROXY list into NoProxyRules, and returns
 * a function that splits each request URL, brings its host to lower-case IDNA form and fills in
 * the scheme's default port before asking the rules. Addresses are kept as 16-byte arrays with
 * IPv4 in mapped form, so CIDR, address and loopback checks share one layout.
 */
#include "http/proxy.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/iptext.h"
#include "base/runecase.h"
#include "base/text.h"
#include "base/url.h"
#include "base/utf8.h"

namespace cv::http {

namespace {

using text::Lower;

using IP = std::array<uint8_t, 16>;  // IPv4 addresses in their IPv4-mapped IPv6 form

// v4 is set for IPv4 input and for IPv6 literals of the form ::ffff:a.b.c.d, so both spellings of
// one IPv4 address compare equal.
struct ParsedIP {
  IP addr{};
  bool v4 = false;
};

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsV4Mapped(const IP& a) {
  for (int i = 0; i < 10; ++i) {
    if (a[i] != 0) return false;
  }
  return a[10] == 0xff && a[11] == 0xff;
}

// Addresses with a zone (after '%') are refused. IPv4 a.b.c.d is stored as ten zero bytes, ff ff,
// then a b c d.
std::optional<ParsedIP> ParseIP(std::string_view s) {
  std::optional<iptext::IpText> t = iptext::ParseIpText(s);
  if (!t || !t->zone.empty()) return std::nullopt;
  ParsedIP ip;
  if (t->is_v4) {
    ip.addr[10] = 0xff;
    ip.addr[11] = 0xff;
    for (int i = 0; i < 4; ++i) ip.addr[12 + i] = t->bytes[i];
    ip.v4 = true;
    return ip;
  }
  ip.addr = t->bytes;
  ip.v4 = IsV4Mapped(ip.addr);
  return ip;
}

bool IsLoopback(const ParsedIP& ip) {
  if (ip.v4) return ip.addr[12] == 127;
  for (int i = 0; i < 15; ++i) {
    if (ip.addr[i] != 0) return false;
  }
  return ip.addr[15] == 1;
}

struct CIDR {
  IP net{};
  int bits = 0;  // over the 128-bit form
  bool v4 = false;
  // Compares the leading bits one at a time from the top bit of byte 0; an IPv4 rule never matches
  // an IPv6 address, nor the reverse.
  bool Contains(const ParsedIP& ip) const {
    if (ip.v4 != v4) return false;
    for (int i = 0; i < bits; ++i) {
      int byte = i / 8;
      uint8_t mask = static_cast<uint8_t>(0x80 >> (i % 8));
      if ((ip.addr[byte] & mask) != (net[byte] & mask)) return false;
    }
    return true;
  }
};

std::optional<CIDR> ParseCIDR(std::string_view s) {
  size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view len = s.substr(slash + 1);
  if (len.empty() || len.size() > 3 || !AllDigits(len)) return std::nullopt;
  auto ip = ParseIP(s.substr(0, slash));
  if (!ip) return std::nullopt;
  int n = std::stoi(std::string(len));
  int max = ip->v4 ? 32 : 128;
  if (n > max) return std::nullopt;
  CIDR c;
  c.net = ip->addr;
  c.v4 = ip->v4;
  c.bits = ip->v4 ? 96 + n : n;
  return c;
}

// Punycode (RFC 3492) of one label's code points.
std::optional<std::string> Punycode(const std::u32string& input) {
  constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  // Rescales the bias from the running delta after each emitted code point; the first one divides
  // by kDamp, later ones halve.
  auto adapt = [](uint32_t delta, uint32_t numpoints, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / numpoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
      delta /= kBase - kTMin;
      k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
  };
  // Digit values 0 to 25 map to 'a' to 'z', 26 to 35 to '0' to '9'.
  auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  std::string out;
  // ASCII code points are copied first in their original order; the '-' separator follows only
  // when there was at least one.
  for (char32_t c : input) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  uint32_t basic = static_cast<uint32_t>(out.size());
  uint32_t handled = basic;
  if (basic > 0) out += '-';
  uint32_t n = 0x80, delta = 0, bias = 72;
  const uint32_t total = static_cast<uint32_t>(input.size());
  while (handled < total) {
    // The next value to encode is the smallest code point not yet reached; delta then skips every
    // position for the values n to m-1, scaled by how many code points are already handled.
    uint32_t m = UINT32_MAX;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    // A 32-bit overflow of delta fails the label instead of wrapping.
    if ((m - n) > (UINT32_MAX - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c == n) {
        uint32_t q = delta;
        // Writes delta as a variable-length base-36 number; each digit's threshold t is k minus
        // bias clamped to 1..26, and a value below t ends it.
        for (uint32_t k = kBase;; k += kBase) {
          uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
          if (q < t) break;
          out += digit(t + (q - t) % (kBase - t));
          q = (q - t) / (kBase - t);
        }
        out += digit(q);
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

struct IPMatch {
  ParsedIP ip;
  std::string port;
};

struct DomainMatch {
  std::string suffix;  // always starts with '.'
  std::string port;
  bool match_host;  // the name itself matches too
};

// Built once from the comma-separated list: entries are trimmed and lowered, empty or unreadable
// ones dropped, and a '*' stops parsing since it already exempts every host.
class NoProxyRules {
 public:
  explicit NoProxyRules(std::string_view list) {
    size_t start = 0;
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      if (comma == std::string_view::npos) comma = list.size();
      Add(Lower(text::TrimSpace(list.substr(start, comma - start))));
      if (all_) return;
      start = comma + 1;
    }
  }

  // True when the host (IDNA form, lower case) and port go through the proxy.
  bool UseProxy(const std::string& host, const std::string& port) const {
    // localhost and loopback addresses always go direct, even with an empty list.
    if (host == "localhost") return false;
    auto ip = ParseIP(host);
    if (ip && IsLoopback(*ip)) return false;
    if (all_) return false;
    if (ip) {
      for (const CIDR& c : cidrs_) {
        if (c.Contains(*ip)) return false;
      }
      for (const IPMatch& m : ips_) {
        // Address entries match the exact address, and the port only when the entry names one.
        if (m.ip.addr == ip->addr && (m.port.empty() || m.port == port)) return false;
      }
    }
    // An entry written ".example.com" matches only names below it; "example.com" matches those and
    // the name itself.
    for (const DomainMatch& m : domains_) {
      bool below = host.size() > m.suffix.size() &&
                   host.compare(host.size() - m.suffix.size(), m.suffix.size(), m.suffix) == 0;
      bool itself = m.match_host && host == std::string_view(m.suffix).substr(1);
      if ((below || itself) && (m.port.empty() || m.port == port)) return false;
    }
    return true;
  }

 private:
  void Add(const std::string& item) {
    if (item.empty()) return;
    if (item == "*") {
      all_ = true;
      return;
    }
    if (auto c = ParseCIDR(item)) {
      cidrs_.push_back(*c);
      return;
    }
    std::string host = item;
    std::string port;
    // Bracketed form [v6] or [v6]:port; anything after ']' must be a colon and digits, or the
    // entry is dropped.
    if (item.front() == '[') {
      size_t close = item.find(']');
      if (close == std::string::npos) return;
      std::string_view rest = std::string_view(item).substr(close + 1);
      if (!rest.empty()) {
        if (rest[0] != ':' || !AllDigits(rest.substr(1))) return;
        port = std::string(rest.substr(1));
      }
      host = item.substr(1, close - 1);
    } else if (size_t colon = item.rfind(':');
               colon != std::string::npos && item.find(':') == colon) {
      // host:port (a bare IPv6 literal has several colons and no port)
      host = item.substr(0, colon);
      port = item.substr(colon + 1);
      if (!AllDigits(port)) return;
    }
    if (host.empty()) return;
    if (auto ip = ParseIP(host)) {
      ips_.push_back(IPMatch{*ip, port});
      return;
    }
    // "*.example.com" becomes ".example.com", the same as writing the leading dot.
    if (host.rfind("*.", 0) == 0) host.erase(0, 1);
    bool match_host = host.front() != '.';
    if (match_host) host.insert(0, 1, '.');
    // The leading dot survives idnaASCII as an empty first label; a name that cannot be encoded is
    // kept as lowered text.
    if (auto ascii = idnaASCII(host)) host = *ascii;
    domains_.push_back(DomainMatch{host, port, match_host});
  }

  bool all_ = false;
  std::vector<CIDR> cidrs_;
  std::vector<IPMatch> ips_;
  std::vector<DomainMatch> domains_;
};

std::string DefaultPort(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  if (scheme == "socks5" || scheme == "socks5h") return "1080";
  return "";
}

}  // namespace

std::optional<URLParts> splitURL(std::string_view url) {
  // A space is refused anywhere: no request or proxy URL holds one unescaped.
  if (url.find(' ') != std::string_view::npos) return std::nullopt;
  Result<url::URL> parsed = url::Parse(url);
  if (parsed.err) return std::nullopt;
  url::URL& u = parsed.value;
  // Brackets hold an IPv6 literal and nothing else.
  if (u.bracketed) {
    // A zone after '%' is cut before the check; an IPv4 or IPv4-mapped address in brackets is
    // refused.
    const std::string_view literal = std::string_view(u.host).substr(0, u.host.find('%'));
    if (!ParseIP(literal) || ParseIP(literal)->v4) return std::nullopt;
  }
  URLParts parts;
  parts.scheme = std::move(u.scheme);
  parts.userinfo = std::move(u.userinfo);
  parts.host = std::move(u.host);
  parts.port = std::move(u.port);
  parts.has_authority = u.has_authority;
  parts.bracketed = u.bracketed;
  return parts;
}

namespace {

// What a proxy URL needs before it counts as read: a host (a colon only inside brackets) and,
// when it names a port, one from 1 to 65535. "http://::::" parses as a URL, but names no proxy.
bool namesAProxy(std::string_view url) {
  auto p = splitURL(url);
  if (!p || p->host.empty()) return false;
  if (!p->bracketed && p->host.find(':') != std::string::npos) return false;
  if (p->port.empty()) return true;
  // More than five digits is refused before strtol; port 0 or 65536 fails the range, 8080 passes.
  if (p->port.size() > 5) return false;
  const long port = std::strtol(p->port.c_str(), nullptr, 10);
  return port >= 1 && port <= 65535;
}

std::optional<std::string> readProxyValue(std::string_view value) {
  auto parts = splitURL(value);
  if (parts && !parts->scheme.empty() && !parts->host.empty()) return std::string(value);
  std::string prefixed = "http://" + std::string(value);
  auto again = splitURL(prefixed);
  if (again && !again->host.empty()) return prefixed;
  if (parts) return std::string(value);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parseProxyValue(std::string_view value) {
  std::optional<std::string> read = readProxyValue(value);
  if (read && !namesAProxy(*read)) return std::nullopt;
  return read;
}

std::optional<std::string> idnaASCII(std::string_view host) {
  std::string out;
  size_t start = 0;
  // Splits on '.', keeping empty labels, so a leading or trailing dot stays in the output.
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    std::string_view label = host.substr(start, dot - start);
    bool ascii = true;
    for (char c : label) {
      if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    }
    if (ascii) {
      out += Lower(label);
    } else {
      if (!utf8::IsValid(label)) return std::nullopt;
      std::u32string runes;
      for (size_t i = 0; i < label.size();) {
        utf8::Decoded d = utf8::DecodeRune(label.substr(i));
        // Each code point is lowered before encoding, so upper- and lower-case spellings give the
        // same xn-- label.
        runes.push_back(runecase::ToLowerRune(d.rune));
        i += d.size;
      }
      auto encoded = Punycode(runes);
      if (!encoded) return std::nullopt;
      out += "xn--" + *encoded;
    }
    if (dot == host.size()) break;
    out += '.';
    start = dot + 1;
  }
  return out;
}

ProxyURLFunc MakeProxyURLFunc(const ProxyConfig& config) {
  struct Prepared {
    std::optional<std::string> http, https;
    bool cgi = false;
    std::shared_ptr<const NoProxyRules> rules;
  };
  // Parsing happens once; copies of the returned function share p and so the same rules.
  auto p = std::make_shared<Prepared>();
  // An unset variable leaves the proxy empty; a set but unreadable value also leaves it empty
  // instead of failing.
  if (!config.HTTPProxy.empty()) p->http = parseProxyValue(config.HTTPProxy);
  if (!config.HTTPSProxy.empty()) p->https = parseProxyValue(config.HTTPSProxy);
  p->cgi = config.CGI;
  p->rules = std::make_shared<const NoProxyRules>(config.NoProxy);
  return [p](std::string_view request_url) -> Result<std::optional<std::string>> {
    auto url = splitURL(request_url);
    // A request URL that does not split goes direct without error, as do schemes other than http
    // and https.
    if (!url) return {std::nullopt, Error()};
    const std::optional<std::string>* proxy = nullptr;
    if (url->scheme == "https") {
      proxy = &p->https;
    } else if (url->scheme == "http") {
      proxy = &p->http;
      // The refusal applies only when an HTTP proxy is configured and only to http URLs; https
      // URLs still use the HTTPS proxy.
      if (*proxy && p->cgi) {
        return {std::nullopt,
                Error::New("refusing to use the HTTP proxy of the environment for an http URL "
                           "in a CGI process (REQUEST_METHOD is set): the variable may come from "
                           "a client's Proxy request header")};
      }
    }
    if (proxy == nullptr || !*proxy) return {std::nullopt, Error()};
    std::string host = idnaASCII(url->host).value_or(Lower(url->host));
    std::string port = url->port.empty() ? DefaultPort(url->scheme) : url->port;
    if (!p->rules->UseProxy(host, port)) return {std::nullopt, Error()};
    return {**proxy, Error()};
  };
}

}  // namespace cv::http
