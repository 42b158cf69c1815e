// http: the HTTP client interface that the checks send requests through.
//
// A Client takes a request and returns the whole response or an error. Backends (libcurl here,
// WinHTTP later) implement it; tests use fakes. Errors keep their class in both the kind and the
// text: a time limit reads "timeout" or "timed out" (kTimeout), a failed name resolution "name
// resolution failed" (kDNS), a refused or broken connection is kNetwork ("connect to
// HOST:PORT: Connection refused"), every TLS failure contains "tls:" (kTLS), an HTTP/2 failure
// contains "http2" and, for a stream failure, "stream error" (kHTTP2). When the context ends
// first, the error is the context's own (kCanceled / kDeadlineExceeded). Error texts carry no
// URL; callers add the target as they report it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "http/certchain.h"

namespace cv::http {

// Header fields in order, names exactly as given (no case normalisation).
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // GET, HEAD, POST, ...
  std::string url;             // absolute http or https URL
  Headers headers;
  std::string body;
  // Announce the body with "Expect: 100-continue" and wait for the interim answer. Off, the
  // header is never sent.
  bool expect_continue = false;
  // Speak HTTP/1.1 only, also where HTTP/2 could be negotiated.
  bool http1_only = false;
  // Follow up to this many redirects in a row (0: return the redirect answer itself). Each hop
  // chooses its proxy anew; credentials are dropped when the host changes.
  int max_redirects = 0;
  // End the transfer as soon as the final response headers are in; the body is not read.
  bool headers_only = false;
  // Largest body kept; a longer body fails the request.
  size_t max_body_bytes = 16 * 1024 * 1024;
  // Tell the server's certificate chain (Response::chain); the TLS backend lists the certificates
  // only for a transfer that asks.
  bool peer_chain = false;
};

// The first value of the header with this name, compared without regard to case, or empty.
std::string_view HeaderValue(const Headers& headers, std::string_view name);
// Replaces every field named exactly `name` by one field per value (none: removes it).
void SetHeader(Headers& headers, std::string_view name, const std::vector<std::string>& values);

struct Response {
  int status = 0;      // final status code (interim 1xx answers are not kept)
  std::string reason;  // reason phrase of the status line; empty over HTTP/2
  std::string proto;   // "HTTP/1.0", "HTTP/1.1", "HTTP/2"
  Headers headers;     // header fields of the final answer, in order
  std::string body;    // empty with headers_only
  std::string url;     // the URL that gave this answer (after redirects)
  // Times from the start of the last attempt: connection established (0 when an open connection
  // was reused), TLS handshake done (0 without TLS or on reuse), first response byte.
  Clock::duration connect_time{};
  Clock::duration tls_time{};
  Clock::duration time_to_first_byte{};
  // The certificates of the TLS connection that carried the answer, when a handshake completed
  // and the backend lists them (after redirects: the last such connection). A failed request
  // returns a Response holding only this, when its own handshake completed before the failure.
  std::optional<PeerChain> chain;
};

class Client {
 public:
  virtual ~Client() = default;
  // Sends the request and waits for the answer. May change the request (header-adding
  // transports write their headers into it). Safe to call from several threads at once.
  virtual Result<Response> Do(const Context& ctx, Request& req) = 0;
  // Closes connections that are kept open for reuse. Requests in flight are not affected.
  virtual void CloseIdleConnections() {}
};

}  // namespace cv::http
