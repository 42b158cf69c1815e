// The libcurl backend of Client, built by NewTransport.
//
// Each transport keeps a pool of idle transfer slots (a curl multi handle with one easy handle
// and at most one cached connection each), keyed by origin and proxy, so that connections are
// reused within the idle limits of the options. A transfer runs on the calling thread through
// the multi interface: the context's end wakes it at once, and the connect, TLS handshake and
// response-header time limits are checked between curl's steps, precisely. curl's own reading of
// the proxy variables is switched off; only the transport's proxy chooser decides. Switching
// verification off concerns the origin server only: an HTTPS proxy's certificate is always
// verified. Only http and https URLs are accepted.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/httpclient.h"
#include "http/httputils.h"
#include "http/tlsutils.h"

namespace cv::http {

// The TLS settings in the form the OpenSSL-based backend hands them to curl.
struct CurlTLSSettings {
  uint16_t min_version = kVersionTLS12;
  std::string cipher_list;    // TLS 1.2 and older suites, OpenSSL names, ":"-separated
  std::string tls13_ciphers;  // TLS 1.3 suites
  bool verify = true;
  std::string ca_file;  // SSL_CERT_FILE, replacing the default bundle when set
  std::string ca_dir;   // SSL_CERT_DIR
  // Accept a certificate whose revocation status cannot be checked (Schannel only; OpenSSL checks
  // no revocation unless asked).
  bool revoke_best_effort = false;
};

// Translates the settings. A minimum below TLS 1.2 lowers OpenSSL's security level to 0 for this
// transport only (old printers offer only SHA-1 signatures and old ciphers); the CA locations come
// from SSL_CERT_FILE and SSL_CERT_DIR, as OpenSSL-based programs read them.
CurlTLSSettings curlTLSSettings(const TLSConfig& tls, const EnvLookup& env);

// The start of the line that curl writes once the connection carrying the request's first TLS
// handshake is up, which starts the handshake time limit on every TLS backend: the TCP connection
// to the server or to an HTTPS proxy ("Connected to "), or the tunnel through an HTTP proxy
// ("CONNECT tunnel established"). Empty when no TLS handshake follows such a line (plain HTTP, a
// SOCKS proxy: there only a TLS record that the backend shows marks the start).
std::string_view curlHandshakeMarker(const Request& req, const std::optional<std::string>& proxy);

// `options` must already have its defaults applied (applyDefaults).
std::shared_ptr<Client> NewCurlTransport(TransportOptions options, TLSConfig tls);

// The URL without user information and query, for logs.
std::string RedactURL(const std::string& url);

}  // namespace cv::http
