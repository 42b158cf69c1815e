/*
 * Builds IPP requests, sends them over HTTP and splits the replies into raw attribute groups for
 * the ipp codec to decode. IPPClient::Do applies the caller's IPP options, draws a random request
 * id, and has newHTTPRequest encode the header and groups (newIPPRequestPayload) and map the
 * printer URI to an HTTP URL (getHttpURI). The HTTP client then posts the request, and
 * decodeGroups cuts a 200 reply into byte runs keyed by group tag. GetPrinterAttributes decodes
 * those runs into a PrinterAttributes record. Every IPPClient starts with the transport from
 * defaultHTTPClient, which is built once per process, and prettyIPPData renders the dumps written
 * when an output is set.
 */
#include "ipp/ippclient.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/context.h"
#include "base/cvlog.h"
#include "base/strfmt.h"
#include "base/url.h"
#include "http/httputils.h"
#include "platform/random.h"

namespace cv::ippclient {

namespace {

// The default port and HTTP protocol for one printer URI scheme.
struct PortProtocol {
  int Port = 0;
  std::string_view Protocol;
};

// Printer URI schemes to the HTTP side. Plain http goes to 631, not 80: that is where printers
// listen for IPP.
const PortProtocol* lookupScheme(std::string_view scheme) {
  // The table is static, so the returned pointer stays valid after the call; an unknown scheme
  // gives nullptr. For example, "ipps" gives 443 and "https".
  static constexpr std::pair<std::string_view, PortProtocol> kSchemes[] = {
      {"ipp", {631, "http"}},
      {"ipps", {443, "https"}},
      {"http", {631, "http"}},
      {"https", {443, "https"}},
  };
  for (const auto& [name, pp] : kSchemes) {
    if (name == scheme) return &pp;
  }
  return nullptr;
}

// Big-endian 16-bit read with no bounds check: the caller must ensure that pos + 1 is inside d.
// For example, bytes 01 02 give 258.
uint16_t be16(std::span<const uint8_t> d, size_t pos) {
  return static_cast<uint16_t>(d[pos] << 8 | d[pos + 1]);
}

// Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or more is never shifted
// into the sign bit of an int.
uint32_t be32(std::span<const uint8_t> d, size_t pos) {
  return static_cast<uint32_t>(d[pos]) << 24 | static_cast<uint32_t>(d[pos + 1]) << 16 |
         static_cast<uint32_t>(d[pos + 2]) << 8 | static_cast<uint32_t>(d[pos + 3]);
}

// Labels for the group tags in the dump; the end-of-attributes tag never reaches here because the
// dump loop stops at it.
std::string groupName(uint8_t tag) {
  switch (tag) {
    case 0x01:
      return "operation-attributes";
    case 0x02:
      return "job-attributes";
    case 0x04:
      return "printer-attributes";
    case 0x05:
      return "unsupported-attributes";
    default:
      return "group";
  }
}

// One value in readable form: numbers for the integer tags, texts for the character-string tags,
// hexadecimal otherwise.
std::string valueText(uint8_t tag, std::span<const uint8_t> v) {
  // Integer and enum values print as signed 32-bit numbers, so ff ff ff ff prints -1. A value with
  // any other length falls through to hex.
  if ((tag == 0x21 || tag == 0x23) && v.size() == 4) {
    return std::to_string(static_cast<int32_t>(be32(v, 0)));
  }
  // Any nonzero byte prints as true.
  if (tag == 0x22 && v.size() == 1) return v[0] ? "true" : "false";
  // A range prints as lower-upper, for example 1-100.
  if (tag == 0x33 && v.size() == 8) {
    return fmt::format("{}-{}", static_cast<int32_t>(be32(v, 0)), static_cast<int32_t>(be32(v, 4)));
  }
  // A resolution is two 32-bit numbers and a unit byte. A unit of 3 prints dpi and any other unit
  // prints dpcm, for example 600x600dpi.
  if (tag == 0x32 && v.size() == 9) {
    return fmt::format("{}x{}{}", static_cast<int32_t>(be32(v, 0)),
                       static_cast<int32_t>(be32(v, 4)), v[8] == 3 ? "dpi" : "dpcm");
  }
  // Tags 0x41 to 0x4A print as quoted text; 0x40 is left out here and goes to hex.
  if (tag >= 0x40 && tag <= 0x4A && tag != 0x40) {
    return strfmt::Quote(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
  }
  // These tags print a marker whatever value bytes they carry.
  if (tag >= 0x10 && tag <= 0x1F) return "(out of band)";
  std::string hex;
  // At most 64 bytes are shown, and "..." marks a cut. An empty value prints as "0x".
  for (size_t i = 0; i < v.size() && i < 64; ++i) hex += fmt::format("{:02x}", v[i]);
  if (v.size() > 64) hex += "...";
  return fmt::format("0x{}", hex);
}

}  // namespace

// --- HTTP client ---

HTTPClient::HTTPClient(std::shared_ptr<http::Client> transport, Clock::duration timeout)
    : transport_(std::move(transport)), timeout_(timeout) {}

// The body cap is only ever lowered, so a smaller limit set by the caller is kept. cancel runs as
// soon as the transport returns, which releases the timer. A deadline error is rewrapped as
// kTimeout with the limit in its message, and the original error is kept as the cause.
Result<http::Response> HTTPClient::Do(http::Request& req) {
  req.max_body_bytes = std::min(req.max_body_bytes, kMaxResponseBytes);
  auto [ctx, cancel] = WithTimeout(Background(), timeout_);
  auto r = transport_->Do(ctx, req);
  cancel();
  if (r.err && r.err.Is(ErrorKind::kDeadlineExceeded)) {
    r.err = Error::Wrap(
        fmt::format(
            "request time limit of {} exceeded",
            strfmt::FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout_))),
        r.err, ErrorKind::kTimeout);
  }
  return r;
}

void HTTPClient::CloseIdleConnections() { transport_->CloseIdleConnections(); }

// call_once makes concurrent first callers wait for a single build. Success and failure are both
// cached, so a failed transport creation is returned to every later caller without a retry. All
// clients that use the default share this one transport.
Result<std::shared_ptr<HttpClientInterface>> defaultHTTPClient() {
  static std::once_flag once;
  static Result<std::shared_ptr<HttpClientInterface>> shared;
  std::call_once(once, [] {
    http::TransportOptions options;
    options.MinTLSVersionName = "VersionTLS10";
    options.SkipTLSVerify = true;
    auto transport = http::NewTransport(std::move(options));
    if (transport.err) {
      shared.err = transport.err;
      return;
    }
    shared.value = std::make_shared<HTTPClient>(std::move(transport.value), kDefaultRequestTimeout);
  });
  return shared;
}

// --- Errors ---

std::string IPPRequestError::Message() const {
  // A raw error takes precedence; otherwise a status of 404 gives "http error: 404 status code
  // returned".
  if (rawErr) return rawErr.Message();
  return fmt::format("http error: {} status code returned", StatusCode);
}

Error IPPRequestError::ToError() const {
  // The raw error is returned as it is, so callers can still test its kind.
  if (rawErr) return rawErr;
  return Error::New(Message());
}

// --- Client ---

Result<std::shared_ptr<IPPClient>> NewIPPClient(const std::vector<Option>& options) {
  // The default transport is set first so that options can replace it. Options run in order, empty
  // options are skipped, and the first failing option ends the call with no client returned.
  std::shared_ptr<IPPClient> client(new IPPClient());
  auto def = defaultHTTPClient();
  if (def.err) return {{}, Error::Wrap("failed to initialize new IPP client", def.err)};
  client->httpClient_ = def.value;
  for (const auto& option : options) {
    if (!option) continue;
    if (Error err = option(*client)) {
      return {{}, Error::Wrap("failed to initialize new IPP client", err)};
    }
  }
  return {std::move(client), {}};
}

Option SetHTTPClient(std::shared_ptr<HttpClientInterface> http_client) {
  return [c = std::move(http_client)](IPPClient& client) {
    // A null client leaves the current transport in place.
    if (c) client.httpClient_ = c;
    return Error();
  };
}

Option SetOutput(Output output) {
  return [o = std::move(output)](IPPClient& client) {
    // A non-empty output turns on the request and response dumps in newHTTPRequest and Do.
    client.output_ = o;
    return Error();
  };
}

Error IPPClient::Close() {
  // Only an HTTPClient transport can be closed; any other HttpClientInterface gives an error. With
  // the shared default transport, this closes idle connections for every client that uses it.
  if (auto platform = std::dynamic_pointer_cast<HTTPClient>(httpClient_)) {
    platform->CloseIdleConnections();
    return {};
  }
  return Error::New("failed to close the IPP client properly");
}

// The layout is the major and minor version, a 2-byte operation, a 4-byte request id, the groups,
// and one end tag. Version 2.0, operation 0x000B and id 7 give 02 00 00 0B 00 00 00 07.
Result<Bytes> newIPPRequestPayload(uint8_t major, uint8_t minor, Operation op, uint32_t request_id,
                                   const std::map<int, GroupEncoder>& groups) {
  if (groups.empty() || !groups.contains(kOperationAttributesTag)) {
    return {{}, Error::New("IPP Operation attributes are required")};
  }
  Bytes out;
  out.push_back(major);
  out.push_back(minor);
  const auto code = static_cast<uint16_t>(op);
  out.push_back(static_cast<uint8_t>(code >> 8));
  out.push_back(static_cast<uint8_t>(code));
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(request_id >> shift));
  }
  // Groups are written in ascending tag order from 0 to 10, whatever order they were added in; a
  // key outside that range is never written. Each group's encoder runs only here.
  for (int tag = 0; tag <= 10; ++tag) {
    const auto it = groups.find(tag);
    if (it == groups.end()) continue;
    if (!it->second) return {{}, Error::New(fmt::format("no encoder for group {}", tag))};
    auto enc = it->second();
    if (enc.err) return {{}, enc.err};
    out.push_back(static_cast<uint8_t>(tag));
    // The group's attributes without the codec's own end-of-attributes byte.
    const size_t n = enc.value.empty() ? 0 : enc.value.size() - 1;
    // Dropping each group's own 0x03 leaves the single end tag at the end of the whole message; an
    // empty encoding writes only the group tag.
    out.insert(out.end(), enc.value.begin(), enc.value.begin() + static_cast<ptrdiff_t>(n));
  }
  out.push_back(kEndOfAttributesTag);
  return {std::move(out), {}};
}

Result<std::string> getHttpURI(std::string_view printer_uri) {
  auto parsed = url::Parse(printer_uri);
  if (parsed.err) {
    return {{}, Error::Wrap("failed to parse printerURI from print action.", parsed.err)};
  }
  const url::URL& u = parsed.value;
  if (u.host.empty()) {
    return {{}, Error::New(fmt::format("invalid printerURI: {}", printer_uri))};
  }
  const PortProtocol* pp = lookupScheme(u.scheme);
  int port = pp ? pp->Port : 0;
  if (!u.port.empty()) {
    // The parser leaves the range to us: a printer port is 0..65535.
    if (u.port.size() > 5 || (port = std::stoi(u.port)) > 65535) {
      return {{},
              Error::Wrap("failed to parse printerURI from print action.",
                          Error::New(fmt::format("parse {}: port {} out of range",
                                                 strfmt::Quote(printer_uri), u.port)))};
    }
  }
  const std::string_view protocol = pp ? pp->Protocol : "http";
  const std::string path = u.path.empty() ? "/ipp/print" : u.path;
  return {fmt::format("{}://{}:{}{}", protocol, url::AuthorityHost(u.host), port, path), {}};
}

Result<http::Request> IPPClient::newHTTPRequest(uint32_t request_id,
                                                const IPPRequest& request) const {
  if (!request.AttributeGroups.contains(kOperationAttributesTag)) {
    return {{}, Error::New("ipp operation attributes (type 0x01) are required")};
  }
  auto payload = newIPPRequestPayload(ippVersion_.VersionMajor, ippVersion_.VersionMinor,
                                      request.Operation, request_id, request.AttributeGroups);
  if (payload.err) return {{}, payload.err};
  // Bytes 4 to 7 of the payload are the request id, and the dump is written before the URI is
  // checked.
  if (output_) {
    write(fmt::format("IPP request ID: {}, {}", be32(payload.value, 4),
                      prettyIPPData(payload.value, true)));
  }
  auto url = getHttpURI(request.URI);
  if (url.err) {
    return {{},
            Error::Wrap(fmt::format("failed to get http version of printerURI {}",
                                    strfmt::Quote(request.URI)),
                        url.err)};
  }
  http::Request req;
  req.method = "POST";
  req.url = std::move(url.value);
  req.body.assign(payload.value.begin(), payload.value.end());
  // Document data follows the attributes in the same body.
  if (request.Data) req.body += *request.Data;
  req.headers = {{"Content-Type", "application/ipp"},
                 {"Accept-Encoding", "identity"},
                 {"Transfer-Encoding", "chunked"}};
  // Printers hold a POST that announces 100-continue until the client stops waiting; chunked
  // bodies are an HTTP/1.1 form.
  req.expect_continue = false;
  req.http1_only = true;
  req.max_body_bytes = kMaxResponseBytes;
  return {std::move(req), {}};
}

// IPP options change the request before it is encoded. HTTP options run on the built request, so
// they can override its headers and settings.
DoResult IPPClient::Do(IPPRequest request, const std::vector<RequestOption>& options) const {
  for (const auto& o : options) {
    if (o.ipp) o.ipp(request);
  }
  // The guard keeps the id from ever being zero.
  int64_t id = platform::SecureIntRange(1, 0x7FFFFFFF);
  if (id == 0) id = 1;
  const auto request_id = static_cast<uint32_t>(id);
  auto built = newHTTPRequest(request_id, request);
  if (built.err) return {{}, built.err, {}};
  http::Request& req = built.value;
  for (const auto& o : options) {
    if (o.http) o.http(req);
  }

  auto sent = httpClient_->Do(req);
  if (sent.err) {
    if (output_) {
      write(fmt::format("ipp request ID: {}, failed, err: {}", request_id, sent.err.Message()));
    }
    return {{}, sent.err, {}};
  }
  // The transport hands over the whole body; nothing is left open past this point.
  http::Response& resp = sent.value;
  // Packs the status, reason, raw error and headers into the request error. With an empty raw
  // error, the message comes from the status.
  const auto fail = [&](Error raw) {
    IPPRequestError e{resp.status, fmt::format("{} {}", resp.status, resp.reason), std::move(raw),
                      resp.headers};
    Error err = e.ToError();
    return DoResult{{}, std::move(err), std::move(e)};
  };
  // Any status other than 200 fails, including other 2xx codes.
  if (resp.status != 200) return fail({});
  const std::span<const uint8_t> body(reinterpret_cast<const uint8_t*>(resp.body.data()),
                                      resp.body.size());
  // The 8-byte header must be present before bytes 0 to 7 are read below.
  if (body.size() < 8) return fail(Error::New("insufficient data in response"));
  if (output_) {
    write(fmt::format("IPP response ID: {}, {}", be32(body, 4), prettyIPPData(body, false)));
  }
  auto groups = decodeGroups(body);
  if (groups.err) return fail(Error::Wrap("failed to decode attribute groups", groups.err));

  auto out = std::make_shared<IPPResponse>();
  // Bytes 0 and 1 hold the version, and bytes 2 and 3 hold the status.
  out->Version = IPPVersion{body[0], body[1]};
  out->StatusCode = static_cast<Status>(be16(body, 2));
  out->AttrGroups = std::move(groups.value);
  // resp is moved only here, after the last possible call to fail, which captures it by reference.
  out->HTTPResponse = std::move(resp);
  return {std::move(out), {}, {}};
}

// Every printer-attributes group is decoded into the same record, so a later group replaces single
// values and appends to lists. A failing group is logged and collected and does not stop the
// others, and the result carries both the record and an error.
GetPrinterAttributesResult IPPClient::GetPrinterAttributes(
    const std::string& printer_uri, const std::vector<std::string>& requested_attributes,
    const std::vector<RequestOption>& options) const {
  getPrinterAttrOperationAttributes op;
  op.AttributesCharset = "utf-8";
  op.AttributesNaturalLanguage = "en";
  op.PrinterURI = printer_uri;
  op.RequestedAttributes = requested_attributes;

  IPPRequest request;
  request.URI = printer_uri;
  request.Operation = kOperationGetPrinterAttributes;
  request.AttributeGroups[kOperationAttributesTag] = Group(std::move(op));
  auto done = Do(std::move(request), options);
  if (done.err) return {{}, done.err, std::move(done.requestError)};

  GetPrinterAttributesResult out;
  out.value.PrinterAttributes = std::make_shared<PrinterAttributes>();
  out.value.Response = done.value;
  if (auto it = done.value->AttrGroups.find(kPrinterAttributesTag);
      it != done.value->AttrGroups.end()) {
    for (const Bytes& group : it->second) {
      if (Error err = ipp::AttributeUnmarshal(group, *out.value.PrinterAttributes)) {
        cvlog::Support("unknown ipp attribute; got error {}", err.Message());
        out.value.Errors.push_back(Error::Wrap("malformed attribute", err));
      }
    }
  }
  if (!out.value.Errors.empty()) out.err = Error::New("malformed attributes returned");
  return out;
}

// --- Decoding ---

Result<Key> readKey(std::span<const uint8_t> data, size_t& pos) {
  // A key is a value tag, a 2-byte name length and the name. The name is a view into data, and pos
  // moves only on success.
  const size_t start = pos;
  Key key;
  if (pos >= data.size()) return {{}, Error::New("out of data reading key")};
  key.valueTag = data[pos];
  if (data.size() - pos < 2) return {{}, Error::New("out of data reading key")};
  if (data.size() - pos < 3) return {{}, Error::New("out of data reading length")};
  // For example, 47 00 12 gives tag 0x47 and a name of 18 bytes starting at pos + 3.
  const size_t length = be16(data, pos + 1);
  const size_t left = data.size() - (pos + 3);
  if (length > left) {
    return {{},
            Error::New(fmt::format(
                "key length exceeds available space at offset 0x{:x}, length={}, datalen={}", start,
                length, data.size()))};
  }
  key.name = data.subspan(pos + 3, length);
  pos += 3 + length;
  return {key, {}};
}

// Scans attributes while the next byte is a value tag (0x10 or above) and returns a copy of the
// group's attribute bytes, without the group tag and without the byte that stops the scan.
Result<Bytes> decodeAttributes(std::span<const uint8_t> data, size_t& pos, uint8_t /*group_tag*/) {
  const size_t start = pos;
  while (pos < data.size() && data[pos] >= 0x10) {
    auto key = readKey(data, pos);
    if (key.err) return {{}, key.err};
    // The bytes returned then end with this name, which has no value length after it.
    if (pos == data.size()) break;  // a name that ends the data: no value length follows
    if (data.size() - pos < 2) return {{}, Error::New("out of data reading length")};
    const size_t length = be16(data, pos);
    pos += 2;
    if (data.size() - pos < length) return {{}, Error::New("out of data reading chunk")};
    pos += length;
  }
  return {Bytes(data.begin() + static_cast<ptrdiff_t>(start),
                data.begin() + static_cast<ptrdiff_t>(pos)),
          {}};
}

// Starts after the 8-byte header. Repeated group tags keep each group in wire order, and bytes
// after the end tag are stored under kTrailingDataKey. Nonempty data of 8 bytes or fewer gives an
// empty map, and data with no end tag yields the groups up to its end.
Result<std::map<int, std::vector<Bytes>>> decodeGroups(std::span<const uint8_t> data) {
  if (data.empty()) return {{}, Error::New("data to decode was empty")};
  std::map<int, std::vector<Bytes>> groups;
  size_t pos = 8;
  while (pos < data.size()) {
    const uint8_t t = data[pos];
    // decodeAttributes stops only at a byte below 0x10 or at the end of the data, so this can fail
    // only at the byte right after the header.
    if (t > 0x0F) {
      return {{},
              Error::New(
                  fmt::format("expected group tag at beginning of IPP response but got: {}", t))};
    }
    if (t == kEndOfAttributesTag) {
      if (pos + 1 < data.size()) {
        groups[kTrailingDataKey].emplace_back(data.begin() + static_cast<ptrdiff_t>(pos + 1),
                                              data.end());
      }
      break;
    }
    ++pos;
    auto attrs = decodeAttributes(data, pos, t);
    if (attrs.err) return {{}, attrs.err};
    groups[t].push_back(std::move(attrs.value));
  }
  return {std::move(groups), {}};
}

// decodeGroups checks the whole message first. The second walk then prints the header line and
// each attribute in wire order; an additional value has an empty name and is indented by two more
// spaces.
std::string prettyIPPData(std::span<const uint8_t> data, bool is_request) {
  if (data.size() < 8) {
    return fmt::format("error decoding IPP data, {}",
                       data.empty() ? "data to decode was empty" : "insufficient data");
  }
  auto groups = decodeGroups(data);
  if (groups.err) return fmt::format("error decoding IPP data, {}", groups.err.Message());
  std::string out = fmt::format("IPP/{}.{} {} {}=0x{:04x} request-id={}\n", data[0], data[1],
                                is_request ? "request" : "response",
                                is_request ? "operation" : "status", be16(data, 2), be32(data, 4));
  // Walk the groups again in wire order to show each attribute.
  size_t pos = 8;
  while (pos < data.size() && data[pos] != kEndOfAttributesTag) {
    const uint8_t t = data[pos++];
    out += fmt::format("group 0x{:02x} {}\n", t, groupName(t));
    while (pos < data.size() && data[pos] >= 0x10) {
      auto key = readKey(data, pos);
      if (key.err || data.size() - pos < 2) break;
      const size_t length = be16(data, pos);
      pos += 2;
      if (data.size() - pos < length) break;
      const auto value = data.subspan(pos, length);
      pos += length;
      const std::string_view name(reinterpret_cast<const char*>(key.value.name.data()),
                                  key.value.name.size());
      out += fmt::format("  {}{} (0x{:02x}) = {}\n", name.empty() ? "  " : "", name,
                         key.value.valueTag, valueText(key.value.valueTag, value));
    }
  }
  // pos stops on the end tag, so the count leaves out that tag.
  if (pos < data.size() && pos + 1 < data.size()) {
    out += fmt::format("{} bytes after the end of the attributes\n", data.size() - pos - 1);
  }
  out += "end\n";
  return out;
}

}  // namespace cv::ippclient
