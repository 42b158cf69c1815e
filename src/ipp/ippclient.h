// ippclient: sends one IPP operation (RFC 8010 framing, RFC 8011 operations) to a printer over
// HTTP or HTTPS and hands back the decoded response.
//
// A message is the version (2 bytes), the operation or status code (2), the request ID (4),
// attribute groups each opened by a one-byte group tag, and the end-of-attributes tag 0x03. The
// attributes inside a group go through the codec of ipp.h; splitting a response into groups is
// done here, by decodeGroups, which never reads past its data.
//
// An IPPClient keeps no per-request state: Do and GetPrinterAttributes may run for several
// requests at once on one client. Clients that were not given an HTTP client share one process-
// wide default, built on first use (TLS 1.0 and up, certificate verification off, as printers
// need; 15 s per request; response bodies capped at kMaxResponseBytes).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/httpclient.h"
#include "ipp/ipp.h"
#include "ipp/printer_attributes.h"

namespace cv::ippclient {

using ipp::Bytes;

struct IPPVersion {
  uint8_t VersionMajor = 1;
  uint8_t VersionMinor = 1;
};

using Operation = int16_t;
using Status = int16_t;

inline constexpr Operation kOperationGetPrinterAttributes = 0x000B;
inline constexpr int kOperationAttributesTag = 0x01;
inline constexpr int kPrinterAttributesTag = 0x04;
inline constexpr int kEndOfAttributesTag = 0x03;
// The key under which AttrGroups holds the bytes after the end-of-attributes tag.
inline constexpr int kTrailingDataKey = 256;

// Time limit of one request through the default HTTP client, and the largest response body any
// client of this package accepts (a printer's attributes are a few kilobytes; a larger answer is
// refused rather than held in memory).
inline constexpr std::chrono::seconds kDefaultRequestTimeout{15};
inline constexpr size_t kMaxResponseBytes = 8 * 1024 * 1024;

// Anything that sends one HTTP request and returns the whole response.
class HttpClientInterface {
 public:
  virtual ~HttpClientInterface() = default;
  virtual Result<http::Response> Do(http::Request& req) = 0;
};

// The platform's HTTP client: a transport plus an overall time limit per request, not bound to
// any caller's cancellation. Safe to share between threads.
class HTTPClient : public HttpClientInterface {
 public:
  HTTPClient(std::shared_ptr<http::Client> transport, Clock::duration timeout);
  Result<http::Response> Do(http::Request& req) override;
  void CloseIdleConnections();

 private:
  std::shared_ptr<http::Client> transport_;
  Clock::duration timeout_;
};

// The shared default client, built once on first use.
[[nodiscard]] Result<std::shared_ptr<HttpClientInterface>> defaultHTTPClient();

// One request. AttributeGroups maps a group tag to an encoder of that group's record; use
// Group(record) to make one.
using GroupEncoder = std::function<Result<Bytes>()>;
template <typename T>
GroupEncoder Group(T record) {
  return [r = std::move(record)]() { return ipp::AttributeMarshal(r); };
}

struct IPPRequest {
  std::string JobURI;  // not used by the operations here
  std::string URI;     // the printer URI
  ippclient::Operation Operation = 0;
  std::map<int, GroupEncoder> AttributeGroups;
  std::optional<std::string> Data;  // sent after the IPP message, such as a document
};

struct IPPResponse {
  IPPVersion Version;
  Status StatusCode = 0;
  // Group tag to the attribute bytes of each group with that tag, in order of occurrence;
  // kTrailingDataKey holds what followed the end-of-attributes tag, undecoded.
  std::map<int, std::vector<Bytes>> AttrGroups;
  http::Response HTTPResponse;
};

// An HTTP-level or response-format failure. Its message is rawErr's when there is one,
// otherwise "http error: N status code returned".
struct IPPRequestError {
  int StatusCode = 0;
  std::string Status;
  Error rawErr;
  http::Headers HttpRespHeader;

  std::string Message() const;
  // As an error value: rawErr itself when set (its kind kept), else a new error.
  Error ToError() const;
};

struct PrinterAttributesResponse {
  std::shared_ptr<ippclient::PrinterAttributes> PrinterAttributes;
  std::shared_ptr<IPPResponse> Response;
  std::vector<Error> Errors;  // one per printer attributes group that failed to decode
};

// The outcome of Do: the response or an error; for HTTP-level and response-format failures the
// error is requestError.ToError() and requestError holds the details.
struct DoResult {
  std::shared_ptr<IPPResponse> value;
  Error err;
  std::optional<IPPRequestError> requestError;
};

struct GetPrinterAttributesResult {
  PrinterAttributesResponse value;
  Error err;
  std::optional<IPPRequestError> requestError;
};

// Adjustments a caller may make to one request before it is encoded and after the HTTP request
// is built.
struct RequestOption {
  std::function<void(IPPRequest&)> ipp;
  std::function<void(http::Request&)> http;
};

class IPPClient;
using Option = std::function<Error(IPPClient&)>;

// A diagnostic sink; empty discards.
using Output = std::function<void(std::string_view)>;

class IPPClient {
 public:
  // Runs the options in order; the first failure ends the construction with
  // "failed to initialize new IPP client: ...".
  friend Result<std::shared_ptr<IPPClient>> NewIPPClient(const std::vector<Option>& options);
  friend Option SetHTTPClient(std::shared_ptr<HttpClientInterface> client);
  friend Option SetOutput(Output output);

  // Closes idle connections of the platform's HTTP client; any other HTTP client fails with
  // "failed to close the IPP client properly". The HTTP client stays usable.
  Error Close();

  [[nodiscard]] DoResult Do(IPPRequest request,
                            const std::vector<RequestOption>& options = {}) const;

  // Get-Printer-Attributes for the printer URI. Malformed printer attribute groups do not lose
  // the response: it comes back with "malformed attributes returned" and the groups' errors.
  [[nodiscard]] GetPrinterAttributesResult GetPrinterAttributes(
      const std::string& printer_uri, const std::vector<std::string>& requested_attributes,
      const std::vector<RequestOption>& options = {}) const;

  // The HTTP request for one IPP request.
  [[nodiscard]] Result<http::Request> newHTTPRequest(uint32_t request_id,
                                                     const IPPRequest& request) const;

 private:
  IPPClient() = default;
  void write(std::string_view text) const {
    if (output_) output_(text);
  }

  IPPVersion ippVersion_;
  std::shared_ptr<HttpClientInterface> httpClient_;
  Output output_;
};

Result<std::shared_ptr<IPPClient>> NewIPPClient(const std::vector<Option>& options = {});
// Replaces the client's HTTP client when `client` is not null; never fails.
Option SetHTTPClient(std::shared_ptr<HttpClientInterface> client);
// Sends request and response dumps to `output`.
Option SetOutput(Output output);

// --- Message building and decoding (exposed for tests and the fuzzer). ---

// The whole IPP message: header, the groups 0 to 10 that are present in ascending order, 0x03.
[[nodiscard]] Result<Bytes> newIPPRequestPayload(uint8_t major, uint8_t minor, Operation op,
                                                 uint32_t request_id,
                                                 const std::map<int, GroupEncoder>& groups);

// The HTTP URL for a printer URI: ipp and http default to port 631 over http, ipps and https to
// 443 over https; the path defaults to /ipp/print; query and fragment are dropped. An IPv6
// literal host is written in square brackets.
[[nodiscard]] Result<std::string> getHttpURI(std::string_view printer_uri);

// Splits a response (header included) into its attribute groups.
[[nodiscard]] Result<std::map<int, std::vector<Bytes>>> decodeGroups(std::span<const uint8_t> data);
// One group's attribute bytes from pos (just after the group tag) up to the next delimiter tag
// or the end; pos ends on that tag.
[[nodiscard]] Result<Bytes> decodeAttributes(std::span<const uint8_t> data, size_t& pos,
                                             uint8_t group_tag);

struct Key {
  uint8_t valueTag = 0;
  std::span<const uint8_t> name;
};
// The value tag at pos, and the name after its two-byte length; pos ends after the name.
[[nodiscard]] Result<Key> readKey(std::span<const uint8_t> data, size_t& pos);

// A readable dump of a whole message as this package's decoder sees it, or
// "error decoding IPP data, ...".
std::string prettyIPPData(std::span<const uint8_t> data, bool is_request);

}  // namespace cv::ippclient
