#include "http/curl_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/cvlog.h"
#include "base/strfmt.h"
#include "base/text.h"
#include "base/url.h"
#include "platform/programs.h"
#include "platform/syserror.h"

namespace cv::http {

namespace {

using text::Lower;

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

std::once_flag g_curl_init;

void EnsureCurlInitialised() {
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long ToMillis(Duration d) {
  auto ms = duration_cast<milliseconds>(d).count();
  if (ms <= 0 && d > Duration::zero()) ms = 1;
  return static_cast<long>(std::min<int64_t>(ms, LONG_MAX));
}

long ToSecondsCeil(Duration d) {
  auto s = duration_cast<std::chrono::seconds>(d + std::chrono::seconds(1) - Duration(1)).count();
  return static_cast<long>(std::clamp<int64_t>(s, 1, LONG_MAX));
}

std::string FormatLimit(Duration d) { return strfmt::FormatDuration(d); }

long CurlSSLVersion(uint16_t min) {
  switch (min) {
    case kVersionTLS10:
      return CURL_SSLVERSION_TLSv1_0;
    case kVersionTLS11:
      return CURL_SSLVERSION_TLSv1_1;
    case kVersionTLS13:
      return CURL_SSLVERSION_TLSv1_3;
    default:
      return CURL_SSLVERSION_TLSv1_2;
  }
}

// The error for a finished transfer's curl code, keeping its class readable. `os_errno` is the
// system's error of the last socket operation (0 when unknown), `target` "host:port" or
// "proxy host:port".
Error CurlError(CURLcode code, const std::string& detail_in, long os_errno,
                const std::string& target) {
  std::string detail = detail_in.empty() ? curl_easy_strerror(code) : detail_in;
  std::string os_text = os_errno != 0 ? platform::SystemErrorText(os_errno) : std::string();
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return Error::New(detail, ErrorKind::kTimeout);  // "... timed out after N milliseconds"
    case CURLE_COULDNT_RESOLVE_PROXY:
      // curl gives this code also for a proxy URL it cannot read, which is no name lookup.
      if (detail.find("proxy syntax") != std::string::npos) {
        return Error::New("proxy: " + detail, ErrorKind::kNetwork);
      }
      return Error::New("name resolution failed: " + detail, ErrorKind::kDNS);
    case CURLE_COULDNT_RESOLVE_HOST:
      return Error::New("name resolution failed: " + detail, ErrorKind::kDNS);
    case CURLE_COULDNT_CONNECT:
      return Error::New(
          fmt::format("connect to {}: {}", target, os_text.empty() ? detail : os_text),
          ErrorKind::kNetwork);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CLIENTCERT:
      return Error::New("tls: " + detail, ErrorKind::kTLS);
    case CURLE_HTTP2_STREAM:
      return Error::New("http2: stream error: " + detail, ErrorKind::kHTTP2);
    case CURLE_HTTP2:
      return Error::New("http2: protocol error: " + detail, ErrorKind::kHTTP2);
    case CURLE_PARTIAL_FILE:
      return Error::New("unexpected EOF: " + detail, ErrorKind::kNetwork);
    case CURLE_GOT_NOTHING:
      return Error::New("connection closed before any answer (EOF): " + detail,
                        ErrorKind::kNetwork);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      if (!os_text.empty() && detail.find(os_text) == std::string::npos) {
        detail += " (" + os_text + ")";
      }
      return Error::New(detail, ErrorKind::kNetwork);
    case CURLE_PROXY:
    case CURLE_WEIRD_SERVER_REPLY:
      return Error::New(detail, ErrorKind::kNetwork);
    case CURLE_UNSUPPORTED_PROTOCOL:
      // An answer that does not begin with an HTTP status line (an SSH or SMTP banner, a raw
      // print port) is what curl calls HTTP/0.9.
      if (detail.find("HTTP/0.9") != std::string::npos) {
        return Error::New(fmt::format("the answer from {} was not HTTP", target),
                          ErrorKind::kNetwork);
      }
      return Error::New("invalid URL: " + detail);
    case CURLE_URL_MALFORMAT:
      return Error::New("invalid URL: " + detail);
    default:
      return Error::New(detail, ErrorKind::kNetwork);
  }
}

// The port of a proxy URL: the one it names, else its scheme's (1080 for the SOCKS schemes).
long ProxyPort(const url::URL& u) {
  if (!u.port.empty()) return std::strtol(u.port.c_str(), nullptr, 10);
  if (u.scheme == "https") return 443;
  if (u.scheme.starts_with("socks")) return 1080;
  return 80;
}

// One reusable transfer: a multi handle with its easy handle; the multi handle keeps the one
// connection that the transfer left open.
struct Slot {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string key;
  Clock::time_point idle_since{};
  Slot() {
    multi = curl_multi_init();
    easy = curl_easy_init();
    if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
  }
  ~Slot() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

// What the callbacks of one attempt share.
struct TransferState {
  const Request* req = nullptr;
  size_t body_offset = 0;
  Response* resp = nullptr;
  int block_status = 0;
  bool final_headers = false;
  bool stopped_after_headers = false;
  bool body_too_large = false;
  // The start of the first TLS handshake, and the line that marks it (curlHandshakeMarker).
  std::optional<Clock::time_point> handshake_started_at;
  std::string_view handshake_marker;
};

// curl reports the TCP connect time only once the whole connection (TLS included) is up. The
// handshake time limit starts with the first TLS record (which only some TLS backends show to
// this callback) or the line of curl's own connect code that says the connection is up, which
// every backend writes.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* st = static_cast<TransferState*>(user);
  if (st->handshake_started_at) return 0;
  if (type == CURLINFO_SSL_DATA_OUT || type == CURLINFO_SSL_DATA_IN ||
      (type == CURLINFO_TEXT && !st->handshake_marker.empty() &&
       std::string_view(data, size).starts_with(st->handshake_marker))) {
    st->handshake_started_at = Clock::now();
  }
  return 0;
}

size_t OnHeader(char* data, size_t size, size_t nitems, void* user) {
  auto* st = static_cast<TransferState*>(user);
  size_t n = size * nitems;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new header block: an interim answer, a redirect hop or the final answer.
    st->resp->headers.clear();
    st->resp->reason.clear();
    size_t sp = line.find(' ');
    st->block_status = 0;
    if (sp != std::string_view::npos) {
      std::string_view rest = line.substr(sp + 1);
      for (size_t i = 0; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) {
        st->block_status = st->block_status * 10 + (rest[i] - '0');
      }
      if (rest.size() > 4) st->resp->reason = std::string(rest.substr(4));
    }
    return n;
  }
  if (line.empty()) {
    if (st->block_status >= 200 || st->block_status == 0) {
      st->final_headers = true;
      if (st->req->headers_only) {
        st->stopped_after_headers = true;
        return 0;  // ends the transfer; the body is not wanted
      }
    }
    return n;
  }
  if ((line[0] == ' ' || line[0] == '\t') && !st->resp->headers.empty()) {
    st->resp->headers.back().second += ' ';
    st->resp->headers.back().second += std::string(line.substr(line.find_first_not_of(" \t")));
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  st->resp->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

size_t OnBody(char* data, size_t size, size_t nmemb, void* user) {
  auto* st = static_cast<TransferState*>(user);
  size_t n = size * nmemb;
  if (st->req->headers_only) {
    st->stopped_after_headers = true;
    return 0;
  }
  if (st->resp->body.size() + n > st->req->max_body_bytes) {
    st->body_too_large = true;
    return 0;
  }
  st->resp->body.append(data, n);
  return n;
}

size_t OnReadBody(char* buffer, size_t size, size_t nitems, void* user) {
  auto* st = static_cast<TransferState*>(user);
  size_t room = size * nitems;
  const std::string& body = st->req->body;
  size_t n = std::min(room, body.size() - st->body_offset);
  std::memcpy(buffer, body.data() + st->body_offset, n);
  st->body_offset += n;
  return n;
}

// Rewinds the body, so that curl can send the request again on a new connection when a kept-alive
// one turns out closed before any byte of the answer came.
int OnSeekBody(void* user, curl_off_t offset, int origin) {
  auto* st = static_cast<TransferState*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > st->req->body.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  st->body_offset = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

class CurlSlist {
 public:
  CurlSlist() = default;
  CurlSlist(const CurlSlist&) = delete;
  CurlSlist& operator=(const CurlSlist&) = delete;
  ~CurlSlist() { curl_slist_free_all(list_); }
  void Add(const std::string& line) {
    if (curl_slist* l = curl_slist_append(list_, line.c_str())) list_ = l;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// A Location field's reference resolved against the URL of the request (RFC 3986, section 5),
// or empty when either does not parse.
std::string ResolveLocation(const std::string& base, std::string_view location) {
  if (location.empty()) return {};
  CURLU* u = curl_url();
  if (u == nullptr) return {};
  std::string out;
  char* full = nullptr;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, std::string(location).c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
    out = full;
  }
  curl_free(full);
  curl_url_cleanup(u);
  return out;
}

// The certificate chain of the transfer's TLS connection; nullopt without one.
std::optional<PeerChain> ReadChain(CURL* e) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr) {
    return std::nullopt;
  }
  std::vector<CertInfoFields> certs;
  for (int i = 0; i < info->num_of_certs; ++i) {
    CertInfoFields& fields = certs.emplace_back();
    for (curl_slist* l = info->certinfo[i]; l != nullptr; l = l->next) {
      if (l->data != nullptr) fields.emplace_back(l->data);
    }
  }
  return ChainFromCertInfo(certs);
}

// Where a transfer goes, as its errors name it: "host:port", or "proxy host:port" through a
// proxy, and the proxy's port when the proxy URL gives none (curl's own default is 1080 for every
// scheme; a proxy written without a port is reached on its scheme's port, as the URL says).
struct Target {
  std::string text;
  long proxy_port = 0;
};

Target TargetOf(const Request& req, const std::optional<std::string>& proxy) {
  Target t;
  auto url = splitURL(req.url);
  const bool https = url && url->scheme == "https";
  t.text =
      url ? fmt::format("{}:{}", url->host, url->port.empty() ? (https ? "443" : "80") : url->port)
          : req.url;
  if (proxy) {
    if (Result<url::URL> p = url::Parse(*proxy); !p.err && p.value.has_authority) {
      t.proxy_port = ProxyPort(p.value);
      t.text = fmt::format("proxy {}:{}", url::BracketHost(p.value.host), t.proxy_port);
    }
  }
  return t;
}

// The phase time limit that applies now, and the error it gives: connect until the TCP
// connection or the TLS handshake has begun, then the handshake until the request can be sent,
// then, once the whole body is out, the wait for the answer's headers.
struct PhaseLimit {
  std::optional<Clock::time_point> at;
  Error err;
};

struct Attempt {
  Response resp;
  Error err;
  std::string redirect_url;
};

class CurlTransport : public Client {
 public:
  CurlTransport(TransportOptions o, TLSConfig tls)
      : o_(std::move(o)), tls_(curlTLSSettings(tls, ProcessEnvironment())) {}

  ~CurlTransport() override = default;

  Result<Response> Do(const Context& ctx, Request& req) override;

  void CloseIdleConnections() override {
    std::vector<std::unique_ptr<Slot>> drop;
    {
      std::lock_guard lk(mu_);
      drop.swap(idle_);
    }
  }

 private:
  std::unique_ptr<Slot> Take(const std::string& key);
  void Give(std::unique_ptr<Slot> slot);
  // One request on the slot's connection: the options, the transfer, the answer.
  Attempt Perform(const Context& ctx, Slot& slot, const Request& req,
                  const std::optional<std::string>& proxy);
  // Every option of the transfer (connection, proxy, time limits, TLS, then the method and
  // headers); the request's header fields go into `headers`, which must outlive the transfer.
  // Fails for a header field that cannot be sent.
  Error SetOptions(CURL* e, TransferState& st, const Request& req,
                   const std::optional<std::string>& proxy, const Target& target, char* errbuf,
                   CurlSlist& headers) const;
  // Runs the transfer to its end, its phase limit or the end of ctx.
  Error RunTransfer(const Context& ctx, Slot& slot, TransferState& st, const std::string& target,
                    const char* errbuf) const;
  // The method, the body's source and the header fields.
  static Error SetMethodAndHeaders(CURL* e, TransferState& st, const Request& req,
                                   CurlSlist& headers);
  // Status, protocol, times and the redirect target of a finished transfer.
  static void ReadResult(CURL* e, const TransferState& st, const Request& req, Attempt& a);

  const TransportOptions o_;
  const CurlTLSSettings tls_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Slot>> idle_;  // oldest first
};

std::unique_ptr<Slot> CurlTransport::Take(const std::string& key) {
  std::vector<std::unique_ptr<Slot>> expired;
  std::unique_ptr<Slot> found;
  {
    std::lock_guard lk(mu_);
    Clock::time_point now = Clock::now();
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (o_.IdleConnectionTimeout > Duration::zero() &&
          now - (*it)->idle_since >= o_.IdleConnectionTimeout) {
        expired.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
      if ((*it)->key == key) {
        found = std::move(*it);
        idle_.erase(std::next(it).base());
        break;
      }
    }
  }
  if (!found) found = std::make_unique<Slot>();
  found->key = key;
  return found;
}

void CurlTransport::Give(std::unique_ptr<Slot> slot) {
  std::vector<std::unique_ptr<Slot>> drop;  // closed after the lock is released
  std::lock_guard lk(mu_);
  if (o_.MaxIdleConnectionsPerHost < 0) {  // keeps nothing
    drop.push_back(std::move(slot));
    return;
  }
  int64_t same =
      std::count_if(idle_.begin(), idle_.end(), [&](const auto& s) { return s->key == slot->key; });
  if (same >= o_.MaxIdleConnectionsPerHost) {
    auto oldest = std::find_if(idle_.begin(), idle_.end(),
                               [&](const auto& s) { return s->key == slot->key; });
    drop.push_back(std::move(*oldest));
    idle_.erase(oldest);
  }
  if (o_.MaxIdleConnections > 0 && static_cast<int64_t>(idle_.size()) >= o_.MaxIdleConnections) {
    drop.push_back(std::move(idle_.front()));
    idle_.erase(idle_.begin());
  }
  slot->idle_since = Clock::now();
  idle_.push_back(std::move(slot));
}

Attempt CurlTransport::Perform(const Context& ctx, Slot& slot, const Request& req,
                               const std::optional<std::string>& proxy) {
  Attempt a;
  if (slot.multi == nullptr || slot.easy == nullptr) {
    a.err = Error::New("cannot create an HTTP transfer");
    return a;
  }
  CURL* e = slot.easy;
  curl_easy_reset(e);
  TransferState st;
  st.req = &req;
  st.resp = &a.resp;
  st.handshake_marker = curlHandshakeMarker(req, proxy);
  char errbuf[CURL_ERROR_SIZE] = {0};
  const Target target = TargetOf(req, proxy);
  CurlSlist headers;
  if (Error err = SetOptions(e, st, req, proxy, target, errbuf, headers)) {
    a.err = err;
    return a;
  }
  CURLMcode added = curl_multi_add_handle(slot.multi, e);
  if (added != CURLM_OK) {
    a.err =
        Error::New(fmt::format("cannot start an HTTP transfer: {}", curl_multi_strerror(added)));
  } else {
    a.err = RunTransfer(ctx, slot, st, target.text, errbuf);
    if (!a.err) {
      ReadResult(e, st, req, a);
    } else {
      // A failure after this transfer's own handshake still tells the chain (a connection
      // reused from an earlier transfer does not: its list may be that transfer's).
      curl_off_t app_us = 0;
      curl_easy_getinfo(e, CURLINFO_APPCONNECT_TIME_T, &app_us);
      if (app_us > 0 && req.peer_chain) a.resp.chain = ReadChain(e);
    }
    curl_multi_remove_handle(slot.multi, e);
  }
  // The easy handle must not keep pointers into this frame.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  return a;
}

Error CurlTransport::SetOptions(CURL* e, TransferState& st, const Request& req,
                                const std::optional<std::string>& proxy, const Target& target,
                                char* errbuf, CurlSlist& headers) const {
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &st);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                   req.http1_only ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS);

  // Only our proxy chooser decides: "" switches curl's own reading of the environment off, and
  // an empty no-proxy list keeps a no_proxy variable from bypassing the chosen proxy.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  if (target.proxy_port > 0) curl_easy_setopt(e, CURLOPT_PROXYPORT, target.proxy_port);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // Connections: curl's connect limit is only a backstop over connect plus handshake; the two
  // phases are timed apart in RunTransfer.
  Duration backstop =
      (o_.ConnectTimeout > Duration::zero() && o_.HandshakeTimeout > Duration::zero())
          ? o_.ConnectTimeout + o_.HandshakeTimeout + std::chrono::seconds(1)
          : std::chrono::hours(24 * 7);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ToMillis(backstop));
  if (o_.KeepAliveInterval > Duration::zero()) {
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, ToSecondsCeil(o_.KeepAliveInterval));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, ToSecondsCeil(o_.KeepAliveInterval));
  } else {
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 0L);
  }
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN,
                   o_.IdleConnectionTimeout > Duration::zero()
                       ? ToSecondsCeil(o_.IdleConnectionTimeout)
                       : static_cast<long>(INT_MAX));
  curl_easy_setopt(e, CURLOPT_EXPECT_100_TIMEOUT_MS, ToMillis(o_.ContinueWaitTimeout));

  // TLS
  curl_easy_setopt(e, CURLOPT_SSLVERSION, CurlSSLVersion(tls_.min_version));
  if (!tls_.cipher_list.empty())
    curl_easy_setopt(e, CURLOPT_SSL_CIPHER_LIST, tls_.cipher_list.c_str());
  if (!tls_.tls13_ciphers.empty()) {
    curl_easy_setopt(e, CURLOPT_TLS13_CIPHERS, tls_.tls13_ciphers.c_str());
  }
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, tls_.verify ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, tls_.verify ? 2L : 0L);
  // The server's certificates, as every TLS backend lists them after the handshake.
  if (req.peer_chain) curl_easy_setopt(e, CURLOPT_CERTINFO, 1L);
  if (tls_.revoke_best_effort) {
    curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(e, CURLOPT_PROXY_SSL_OPTIONS,
                     static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  }
  if (!tls_.ca_file.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, tls_.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, tls_.ca_file.c_str());
  }
  if (!tls_.ca_dir.empty()) {
    curl_easy_setopt(e, CURLOPT_CAPATH, tls_.ca_dir.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, tls_.ca_dir.c_str());
  }

  return SetMethodAndHeaders(e, st, req, headers);
}

Error CurlTransport::SetMethodAndHeaders(CURL* e, TransferState& st, const Request& req,
                                         CurlSlist& headers) {
  // Method and body
  const std::string& m = req.method;
  bool has_body = !req.body.empty();
  bool chunked = Lower(HeaderValue(req.headers, "Transfer-Encoding")) == "chunked";
  if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (m == "GET" && !has_body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (has_body || m == "POST" || m == "PUT" || m == "PATCH") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, OnReadBody);
    curl_easy_setopt(e, CURLOPT_READDATA, &st);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, OnSeekBody);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &st);
    if (!chunked) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  // Headers: exactly the request's, plus an explicit Expect and no default Accept.
  for (const auto& [name, value] : req.headers) {
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos) {
      return Error::New(fmt::format("invalid header field {}", strfmt::Quote(name)));
    }
    if (Lower(name) == "expect") continue;
    headers.Add(value.empty() ? name + ";" : name + ": " + value);
  }
  headers.Add(req.expect_continue ? "Expect: 100-continue" : "Expect:");
  if (HeaderValue(req.headers, "Accept").empty()) headers.Add("Accept:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  return Error();
}

Error CurlTransport::RunTransfer(const Context& ctx, Slot& slot, TransferState& st,
                                 const std::string& target, const char* errbuf) const {
  CURL* e = slot.easy;
  const Request& req = *st.req;
  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> written_at;
  // The limit of the phase the transfer is in.
  auto phaseLimit = [&](Clock::time_point now) -> PhaseLimit {
    curl_off_t pre_us = 0;
    curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &pre_us);
    if (pre_us == 0 && !st.handshake_started_at) {
      if (o_.ConnectTimeout <= Duration::zero()) return {};
      return {start + o_.ConnectTimeout,
              Error::New(fmt::format("connect to {}: timeout after {}", target,
                                     FormatLimit(o_.ConnectTimeout)),
                         ErrorKind::kTimeout)};
    }
    if (pre_us == 0) {
      if (o_.HandshakeTimeout <= Duration::zero()) return {};
      return {*st.handshake_started_at + o_.HandshakeTimeout,
              Error::New(
                  fmt::format("TLS handshake timeout after {}", FormatLimit(o_.HandshakeTimeout)),
                  ErrorKind::kTimeout)};
    }
    if (st.final_headers || st.body_offset != req.body.size()) return {};
    if (!written_at) written_at = now;
    if (o_.HeaderWaitTimeout <= Duration::zero()) return {};
    return {*written_at + o_.HeaderWaitTimeout,
            Error::New(fmt::format("timeout awaiting response headers after {}",
                                   FormatLimit(o_.HeaderWaitTimeout)),
                       ErrorKind::kTimeout)};
  };

  CURLM* multi = slot.multi;
  Registration wake = ctx.OnDone([multi] { curl_multi_wakeup(multi); });
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE || msg->easy_handle != e) continue;
      const CURLcode result = msg->data.result;
      if (result == CURLE_OK || (st.stopped_after_headers && result == CURLE_WRITE_ERROR)) {
        return Error();
      }
      if (st.body_too_large) {
        return Error::New(fmt::format("response body larger than {} bytes", req.max_body_bytes));
      }
      long os_errno = 0;
      curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &os_errno);
      return CurlError(result, errbuf, os_errno, target);
    }
    if (ctx.Done()) return ctx.Err();
    const Clock::time_point now = Clock::now();
    const PhaseLimit limit = phaseLimit(now);
    if (limit.at && now >= *limit.at) return limit.err;
    long wait_ms = 1000;
    if (limit.at) {
      wait_ms = std::clamp<long>(
          static_cast<long>(duration_cast<milliseconds>(*limit.at - now).count()) + 1, 1, 1000);
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr);
  }
}

void CurlTransport::ReadResult(CURL* e, const TransferState& st, const Request& req, Attempt& a) {
  long code = 0, version = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &version);
  a.resp.status = static_cast<int>(code);
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      a.resp.proto = "HTTP/1.0";
      break;
    case CURL_HTTP_VERSION_2_0:
      a.resp.proto = "HTTP/2";
      break;
    case CURL_HTTP_VERSION_3:
      a.resp.proto = "HTTP/3";
      break;
    default:
      a.resp.proto = "HTTP/1.1";
  }
  curl_off_t connect_us = 0, app_us = 0, first_us = 0;
  curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connect_us);
  curl_easy_getinfo(e, CURLINFO_APPCONNECT_TIME_T, &app_us);
  curl_easy_getinfo(e, CURLINFO_STARTTRANSFER_TIME_T, &first_us);
  a.resp.connect_time = microseconds(connect_us);
  a.resp.tls_time = microseconds(app_us);
  a.resp.time_to_first_byte = microseconds(first_us);
  a.resp.url = req.url;
  if (req.peer_chain) a.resp.chain = ReadChain(e);
  char* redirect = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect) {
    a.redirect_url = redirect;
  }
  if (a.redirect_url.empty() && st.stopped_after_headers && code >= 300 && code < 400) {
    // curl works the target out only when a transfer runs to its end; one stopped after the
    // headers resolves the Location field here.
    a.redirect_url = ResolveLocation(req.url, HeaderValue(a.resp.headers, "Location"));
  }
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string SlotKey(const Request& req, const std::optional<std::string>& proxy) {
  auto u = splitURL(req.url);
  std::string origin = u ? fmt::format("{}://{}:{}", u->scheme, Lower(u->host), u->port) : req.url;
  return fmt::format("{}|{}|{}", origin, proxy.value_or(""), req.http1_only ? "h1" : "any");
}

Result<Response> CurlTransport::Do(const Context& ctx, Request& req) {
  if (auto err = ctx.Err()) return {{}, err};
  const Request* current = &req;
  Request hop;                     // the request of a redirect hop; the caller's stays as it was
  std::optional<PeerChain> chain;  // the last chain seen, also when a hop reused a connection
  for (int hops = 0;; ++hops) {
    auto [proxy, perr] = o_.ProxyChooser(*current);
    if (perr) return {{}, perr};
    std::string key = SlotKey(*current, proxy);
    std::unique_ptr<Slot> slot = Take(key);
    Attempt a = Perform(ctx, *slot, *current, proxy);
    if (a.err) {
      cvlog::Dev("http {} {}{}: {}", current->method, RedactURL(current->url),
                 proxy ? " via proxy" : "", a.err.Message());
      Response failed;
      failed.chain = std::move(a.resp.chain);
      return {std::move(failed), a.err};
    }
    Give(std::move(slot));
    cvlog::Dev("http {} {}{}: {} {}", current->method, RedactURL(current->url),
               proxy ? " via proxy" : "", a.resp.status, a.resp.proto);
    if (a.resp.chain) {
      chain = a.resp.chain;
    } else {
      a.resp.chain = chain;
    }
    if (!IsRedirect(a.resp.status) || current->max_redirects <= 0 || a.redirect_url.empty()) {
      return {std::move(a.resp), Error()};
    }
    if (hops + 1 > current->max_redirects) {
      return {{}, Error::New(fmt::format("stopped after {} redirects", current->max_redirects))};
    }
    Request next = *current;
    auto from = splitURL(current->url);
    auto to = splitURL(a.redirect_url);
    next.url = a.redirect_url;
    if (a.resp.status == 303 ? next.method != "HEAD"
                             : (a.resp.status <= 302 && next.method == "POST")) {
      next.method = "GET";
      next.body.clear();
      for (const char* h : {"Content-Type", "Content-Length", "Transfer-Encoding"}) {
        std::erase_if(next.headers, [&](const auto& f) { return Lower(f.first) == Lower(h); });
      }
    }
    if (!from || !to || Lower(from->host) != Lower(to->host)) {
      for (const char* h : {"authorization", "cookie", "proxy-authorization"}) {
        std::erase_if(next.headers, [&](const auto& f) { return Lower(f.first) == h; });
      }
    }
    hop = std::move(next);
    current = &hop;
  }
}

}  // namespace

CurlTLSSettings curlTLSSettings(const TLSConfig& tls, const EnvLookup& env) {
  CurlTLSSettings s;
  s.min_version = tls.MinVersion;
  s.verify = !tls.InsecureSkipVerify;
  std::string classic, modern;
  for (uint16_t id : tls.CipherSuites) {
    std::string_view name = OpenSSLCipherName(id);
    if (name.empty()) continue;
    std::string& list = IsTLS13Suite(id) ? modern : classic;
    if (!list.empty()) list += ':';
    list += name;
  }
  if (platform::CurlTlsLibrary() == platform::TlsLibrary::kSchannel) {
    // Schannel knows no OpenSSL cipher names. On Windows 10 1809 and later curl builds Schannel's
    // SCH_CREDENTIALS, which take no list of TLS 1.2-and-older suites at all: those are the ones
    // the system enables (its cipher-suite policy), less the weak ones that SCH_USE_STRONG_CRYPTO
    // removes, and the minimum version still holds. The TLS 1.3 suites are enforced, by their
    // standard names, by switching off the CNG algorithms of the suites not asked for (which also
    // removes TLS 1.2 suites built on those algorithms). Older systems would read the TLS 1.2 list
    // as CALG names and refuse an OpenSSL one outright, so none is passed.
    // Schannel checks revocation and fails when no CRL or OCSP answer comes; as browsers do, a
    // certificate whose status cannot be found out is accepted (a revoked one still is not).
    s.revoke_best_effort = true;
  } else if (tls.MinVersion < kVersionTLS12) {
    s.cipher_list = (classic.empty() ? std::string("DEFAULT") : classic) + ":@SECLEVEL=0";
  } else {
    s.cipher_list = classic;
  }
  s.tls13_ciphers = modern;
  s.ca_file = env("SSL_CERT_FILE").value_or("");
  s.ca_dir = env("SSL_CERT_DIR").value_or("");
  return s;
}

std::string_view curlHandshakeMarker(const Request& req, const std::optional<std::string>& proxy) {
  auto origin = splitURL(req.url);
  const bool https = origin && origin->scheme == "https";
  if (!proxy) return https ? "Connected to " : "";
  Result<url::URL> p = url::Parse(*proxy);
  if (p.err || !p.value.has_authority) return "";
  if (p.value.scheme == "https") return "Connected to ";
  if (https && (p.value.scheme == "http" || p.value.scheme.empty())) {
    return "CONNECT tunnel established";
  }
  return "";
}

std::shared_ptr<Client> NewCurlTransport(TransportOptions options, TLSConfig tls) {
  EnsureCurlInitialised();
  return std::make_shared<CurlTransport>(std::move(options), std::move(tls));
}

std::string RedactURL(const std::string& url) {
  std::string out = url;
  if (size_t q = out.find_first_of("?#"); q != std::string::npos) out.erase(q);
  size_t start = out.find("//");
  if (start != std::string::npos) {
    start += 2;
    size_t end = out.find('/', start);
    std::string_view authority = std::string_view(out).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      out.erase(start, at + 1);
    }
  }
  return out;
}

}  // namespace cv::http
