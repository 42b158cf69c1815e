/*
 * Converts SNMP messages between Message values and BER bytes. Encoding builds each element inside
 * out, the variable bindings first, then the PDU's three integers and binding list, then version,
 * community and PDU inside the outer sequence, each wrapped by AppendTlv once its content length
 * is known. Decoding walks the same layers with one Reader per element, each bounded to its
 * parent's content, and requires the body, the PDU and each binding to end exactly where the
 * grammar ends. EncodeValue and DecodeValue map between tags and the SnmpVariable variant; object
 * identifiers pass through ParseOid and FormatOid as dotted text.
 */
#include "snmp/ber.h"

#include <charconv>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace cv::snmp::ber {
namespace {

constexpr uint8_t kSequence = 0x30;

Error Malformed(std::string_view what) {
  return Error::New(fmt::format("malformed SNMP message: {}", what));
}

// ---- encoding ----

void AppendLength(std::vector<uint8_t>& out, size_t len) {
  // Lengths up to 127 take one octet; longer ones take 0x80 | octet count, then the length
  // big-endian: 300 = 0x012C gives 0x82 0x01 0x2C.
  if (len < 0x80) {
    out.push_back(static_cast<uint8_t>(len));
    return;
  }
  uint8_t bytes[sizeof(size_t)];
  int n = 0;
  for (size_t v = len; v != 0; v >>= 8) bytes[n++] = static_cast<uint8_t>(v & 0xFF);
  out.push_back(static_cast<uint8_t>(0x80 | n));
  while (n > 0) out.push_back(bytes[--n]);
}

void AppendTlv(std::vector<uint8_t>& out, uint8_t tag, std::span<const uint8_t> content) {
  out.push_back(tag);
  AppendLength(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
}

// Two's complement, shortest form.
std::vector<uint8_t> SignedContent(int64_t v) {
  std::vector<uint8_t> b;
  // Starts from all eight big-endian octets and drops a leading 0x00 or 0xFF while the next
  // octet's top bit still shows the same sign. Examples: 128 keeps 00 80, -128 keeps 80, -129
  // keeps FF 7F.
  for (int shift = 56; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  size_t start = 0;
  while (start + 1 < b.size() && ((b[start] == 0x00 && !(b[start + 1] & 0x80)) ||
                                  (b[start] == 0xFF && (b[start + 1] & 0x80)))) {
    ++start;
  }
  return {b.begin() + static_cast<std::ptrdiff_t>(start), b.end()};
}

// Unsigned, shortest form with a leading zero octet when the top bit is set.
std::vector<uint8_t> UnsignedContent(uint64_t v) {
  std::vector<uint8_t> b;
  for (int shift = 56; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  size_t start = 0;
  while (start + 1 < b.size() && b[start] == 0) ++start;
  std::vector<uint8_t> out;
  // A set top bit would read as negative, so a zero octet is prefixed: 0xFFFFFFFF encodes as 00 FF
  // FF FF FF, and 0 as a single 00.
  if (b[start] & 0x80) out.push_back(0);
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(start), b.end());
  return out;
}

// Seven bits per octet, most significant group first, high bit set on all but the last: 300 gives
// 0x82 0x2C. Ten octets hold 70 bits, enough for any uint64.
void AppendBase128(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t tmp[10];
  int n = 0;
  do {
    tmp[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(tmp[--n] | 0x80));
  out.push_back(tmp[0]);
}

std::vector<uint8_t> OidContent(const std::vector<uint32_t>& arcs) {
  std::vector<uint8_t> out;
  // The first two arcs share one subidentifier, 40 × first + second: 1.3.6 encodes as 43, 6. At
  // least two arcs must be present, which ParseOid guarantees.
  AppendBase128(out, uint64_t{arcs[0]} * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) AppendBase128(out, arcs[i]);
  return out;
}

Result<std::vector<uint8_t>> IpContent(const std::string& text) {
  std::vector<uint8_t> out;
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), v);
    if (ec != std::errc() || v > 255) break;
    out.push_back(static_cast<uint8_t>(v));
    pos = static_cast<size_t>(p - text.data());
    if (i < 3) {
      if (pos >= text.size() || text[pos] != '.') break;
      ++pos;
    }
  }
  if (out.size() != 4 || pos != text.size()) {
    return {{}, Error::New(fmt::format("invalid IpAddress value {:?}", text))};
  }
  return {out, {}};
}

Result<std::vector<uint8_t>> EncodeValue(const SnmpVariable& var) {
  std::vector<uint8_t> content;
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  const auto& v = var.Value;
  auto wrong = [&] {
    return Error::New(fmt::format("value of {} does not suit type 0x{:02x}", var.Name, var.Type));
  };
  // The variant alternative must match the tag; a mismatch fails rather than encoding another
  // form.
  switch (var.Type) {
    case kInteger:
      if (!std::holds_alternative<int64_t>(v)) return {{}, wrong()};
      content = SignedContent(std::get<int64_t>(v));
      break;
    case kCounter32:
    case kGauge32:
    case kTimeTicks:
    case kCounter64:
      if (!std::holds_alternative<uint64_t>(v)) return {{}, wrong()};
      // The 32-bit application types also reject values above 4294967295.
      if (var.Type != kCounter64 && std::get<uint64_t>(v) > std::numeric_limits<uint32_t>::max()) {
        return {{}, wrong()};
      }
      content = UnsignedContent(std::get<uint64_t>(v));
      break;
    case kObjectIdentifier: {
      if (!std::holds_alternative<std::string>(v)) return {{}, wrong()};
      auto arcs = ParseOid(std::get<std::string>(v));
      if (arcs.err) return {{}, arcs.err};
      content = OidContent(arcs.value);
      break;
    }
    case kIpAddress: {
      if (!std::holds_alternative<std::string>(v)) return {{}, wrong()};
      auto ip = IpContent(std::get<std::string>(v));
      if (ip.err) return {{}, ip.err};
      content = std::move(ip.value);
      break;
    }
    case kNull:
    case kNoSuchObject:
    case kNoSuchInstance:
    case kEndOfMibView:
      break;
    default:  // OCTET STRING, Opaque and any other primitive type: the bytes as given
      // A value that is not a string is encoded as empty content under the given tag.
      if (std::holds_alternative<std::string>(v)) content = bytes(std::get<std::string>(v));
      break;
  }
  std::vector<uint8_t> out;
  AppendTlv(out, var.Type, content);
  return {out, {}};
}

// ---- decoding ----

// A bounded view over the bytes of one element; every read checks what is left.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> d) : data_(d) {}
  bool AtEnd() const { return pos_ == data_.size(); }

  // Reads a tag and a definite length and returns the content, which lies wholly inside.
  [[nodiscard]] Error Next(uint8_t& tag, std::span<const uint8_t>& content) {
    // Checks compare against what is left (size minus pos_), so pos_ never passes the end.
    if (data_.size() - pos_ < 2) return Malformed("truncated element");
    tag = data_[pos_++];
    // Low five bits all set mean the tag continues in later octets, which this grammar does not
    // read.
    if ((tag & 0x1F) == 0x1F) return Malformed("multi-octet tag");
    uint8_t first = data_[pos_++];
    size_t len = 0;
    if (first < 0x80) {
      len = first;
    } else {
      size_t n = first & 0x7F;
      if (n == 0) return Malformed("indefinite length");
      // At most four length octets keep len within 32 bits before the range check.
      if (n > 4) return Malformed("length field too long");
      if (data_.size() - pos_ < n) return Malformed("truncated length");
      for (size_t i = 0; i < n; ++i) len = (len << 8) | data_[pos_++];
    }
    if (len > data_.size() - pos_) return Malformed("length past the end of the data");
    content = data_.subspan(pos_, len);
    pos_ += len;
    return {};
  }

  [[nodiscard]] Error Expect(uint8_t want, std::span<const uint8_t>& content,
                             std::string_view what) {
    uint8_t tag = 0;
    if (Error e = Next(tag, content)) return e;
    if (tag != want) {
      return Malformed(
          fmt::format("{}: tag 0x{:02x} where 0x{:02x} was expected", what, tag, want));
    }
    return {};
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

Result<int64_t> DecodeSigned(std::span<const uint8_t> c, std::string_view what) {
  if (c.empty() || c.size() > 8) {
    return {0, Malformed(fmt::format("{}: integer of {} octets", what, c.size()))};
  }
  // Starting from all ones when the first content bit is set makes the shifts sign-extend: FF 7F
  // gives -129.
  uint64_t v = (c[0] & 0x80) ? ~uint64_t{0} : 0;
  for (uint8_t b : c) v = (v << 8) | b;
  return {static_cast<int64_t>(v), {}};
}

// Counter32, Gauge32, TimeTicks (32 bits) and Counter64. A leading zero octet is allowed; agents
// that send a 32-bit value as a negative four-octet integer are read as the unsigned value.
Result<uint64_t> DecodeUnsigned(std::span<const uint8_t> c, size_t maxBytes,
                                std::string_view what) {
  // One leading zero is dropped only when the content is one octet over the limit, so 00 FF FF FF
  // FF reads as 4294967295 for a 32-bit type, and so does FF FF FF FF.
  if (c.size() == maxBytes + 1 && c[0] == 0) c = c.subspan(1);
  if (c.empty() || c.size() > maxBytes) {
    return {0, Malformed(fmt::format("{}: unsigned value of {} octets", what, c.size()))};
  }
  uint64_t v = 0;
  for (uint8_t b : c) v = (v << 8) | b;
  return {v, {}};
}

Result<std::vector<uint32_t>> DecodeOidArcs(std::span<const uint8_t> c) {
  std::vector<uint32_t> arcs;
  if (c.empty()) return {{}, Malformed("empty object identifier")};
  uint64_t v = 0;
  size_t octets = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    // 0x80 opening a subidentifier is a zero group with continuation, a padded form.
    if (octets == 0 && c[i] == 0x80) return {{}, Malformed("object identifier arc with padding")};
    v = (v << 7) | (c[i] & 0x7F);
    // A subidentifier can exceed 32 bits by up to 80, since the first one holds 80 + second when
    // the first arc is 2.
    if (++octets > 5 || v > std::numeric_limits<uint32_t>::max() + uint64_t{80}) {
      return {{}, Malformed("object identifier arc too large")};
    }
    if (c[i] & 0x80) continue;
    if (arcs.empty()) {
      // Examples: 43 gives arcs 1 and 3; 100 gives 2 and 20.
      uint64_t first = v < 40 ? 0 : v < 80 ? 1 : 2;
      uint64_t second = v - first * 40;
      if (second > std::numeric_limits<uint32_t>::max()) {
        return {{}, Malformed("object identifier arc too large")};
      }
      arcs.push_back(static_cast<uint32_t>(first));
      arcs.push_back(static_cast<uint32_t>(second));
    } else {
      if (v > std::numeric_limits<uint32_t>::max()) {
        return {{}, Malformed("object identifier arc too large")};
      }
      arcs.push_back(static_cast<uint32_t>(v));
    }
    if (arcs.size() > kMaxOidArcs) return {{}, Malformed("object identifier too long")};
    v = 0;
    octets = 0;
  }
  // The last octet still had its continuation bit set.
  if (octets != 0) return {{}, Malformed("truncated object identifier")};
  return {std::move(arcs), {}};
}

Error DecodeValue(uint8_t tag, std::span<const uint8_t> c, SnmpVariable& var) {
  // Set first, so an unknown tag is kept for the caller next to the raw bytes.
  var.Type = tag;
  switch (tag) {
    case kInteger: {
      auto r = DecodeSigned(c, "INTEGER");
      if (r.err) return r.err;
      var.Value = r.value;
      return {};
    }
    case kCounter32:
    case kGauge32:
    case kTimeTicks: {
      auto r = DecodeUnsigned(c, 4, "32-bit value");
      if (r.err) return r.err;
      var.Value = r.value;
      return {};
    }
    case kCounter64: {
      auto r = DecodeUnsigned(c, 8, "Counter64");
      if (r.err) return r.err;
      var.Value = r.value;
      return {};
    }
    case kObjectIdentifier: {
      auto r = DecodeOidArcs(c);
      if (r.err) return r.err;
      var.Value = FormatOid(r.value);
      return {};
    }
    case kIpAddress:
      if (c.size() != 4) return Malformed(fmt::format("IpAddress of {} octets", c.size()));
      var.Value = fmt::format("{}.{}.{}.{}", c[0], c[1], c[2], c[3]);
      return {};
    case kNull:
    case kNoSuchObject:
    case kNoSuchInstance:
    case kEndOfMibView:
      var.Value = std::monostate{};
      return {};
    default:
      // OCTET STRING, Opaque and types this client has no special form for: the bytes, with the
      // tag, for the caller to judge. Constructed values are delivered as their raw content.
      var.Value = std::string(c.begin(), c.end());
      return {};
  }
}

}  // namespace

Result<std::vector<uint32_t>> ParseOid(std::string_view text) {
  auto bad = [&](std::string_view why) {
    return Result<std::vector<uint32_t>>{
        {}, Error::New(fmt::format("invalid object identifier {:?}: {}", text, why))};
  };
  std::string_view s = text;
  // One leading dot is optional; ".1.3" and "1.3" give the same arcs.
  if (!s.empty() && s.front() == '.') s.remove_prefix(1);
  if (s.empty()) return bad("empty");
  std::vector<uint32_t> arcs;
  while (true) {
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars into uint32_t reports any arc above 4294967295 as out of range.
    if (ec == std::errc::result_out_of_range) return bad("arc too large");
    if (ec != std::errc() || p == s.data()) return bad("not a dotted number");
    arcs.push_back(v);
    if (arcs.size() > kMaxOidArcs) return bad("too many arcs");
    s.remove_prefix(static_cast<size_t>(p - s.data()));
    if (s.empty()) break;
    // A trailing dot fails here; a doubled dot fails at the next from_chars.
    if (s.front() != '.' || s.size() == 1) return bad("not a dotted number");
    s.remove_prefix(1);
  }
  if (arcs.size() < 2) return bad("fewer than two arcs");
  if (arcs[0] > 2) return bad("first arc above 2");
  // These rules make 40 × first + second decode back to the same two arcs in DecodeOidArcs.
  if (arcs[0] < 2 && arcs[1] >= 40) return bad("second arc above 39");
  return {std::move(arcs), {}};
}

std::string FormatOid(std::span<const uint32_t> arcs) {
  std::string out;
  out.reserve(arcs.size() * 4);
  for (uint32_t a : arcs) {
    out.push_back('.');
    fmt::format_to(std::back_inserter(out), "{}", a);
  }
  return out;
}

Result<std::vector<uint8_t>> EncodeMessage(const Message& msg) {
  std::vector<uint8_t> list;
  // Each binding is a sequence of the name's object identifier followed by the encoded value.
  for (const SnmpVariable& var : msg.variables) {
    auto arcs = ParseOid(var.Name);
    if (arcs.err) return {{}, arcs.err};
    std::vector<uint8_t> vb;
    AppendTlv(vb, kObjectIdentifier, OidContent(arcs.value));
    auto value = EncodeValue(var);
    if (value.err) return {{}, value.err};
    vb.insert(vb.end(), value.value.begin(), value.value.end());
    AppendTlv(list, kSequence, vb);
  }
  std::vector<uint8_t> pdu;
  AppendTlv(pdu, kInteger, SignedContent(msg.requestId));
  AppendTlv(pdu, kInteger, SignedContent(msg.errorStatus));
  AppendTlv(pdu, kInteger, SignedContent(msg.errorIndex));
  AppendTlv(pdu, kSequence, list);

  std::vector<uint8_t> body;
  AppendTlv(body, kInteger, SignedContent(static_cast<int64_t>(msg.version)));
  AppendTlv(
      body, kOctetString,
      std::span(reinterpret_cast<const uint8_t*>(msg.community.data()), msg.community.size()));
  // The PDU tag is written as given, without a range check.
  AppendTlv(body, msg.pduType, pdu);
  std::vector<uint8_t> out;
  AppendTlv(out, kSequence, body);
  // Checked last, since the size is known only once every layer is wrapped.
  if (out.size() > kMaxMessageSize) {
    return {{}, Error::New(fmt::format("SNMP message of {} bytes is too long", out.size()))};
  }
  return {std::move(out), {}};
}

Result<std::vector<uint8_t>> EncodeRequest(Version version, std::string_view community,
                                           uint8_t pduType, int32_t requestId,
                                           const std::vector<std::string>& oids) {
  Message msg;
  msg.version = version;
  msg.community = std::string(community);
  msg.pduType = pduType;
  msg.requestId = requestId;
  msg.variables.reserve(oids.size());
  // Requests carry NULL values, so each name is paired with kNull and an empty variant.
  for (const std::string& oid : oids) msg.variables.push_back({oid, kNull, std::monostate{}});
  return EncodeMessage(msg);
}

Result<Message> DecodeMessage(std::span<const uint8_t> data) {
  using R = Result<Message>;
  // Rejected before parsing, matching the limit the encoder keeps.
  if (data.size() > kMaxMessageSize) return {{}, Malformed("datagram too long")};
  Message msg;
  std::span<const uint8_t> c;
  Reader top(data);
  if (Error e = top.Expect(kSequence, c, "message")) return {{}, e};

  Reader body(c);
  if (Error e = body.Expect(kInteger, c, "version")) return {{}, e};
  auto version = DecodeSigned(c, "version");
  if (version.err) return {{}, version.err};
  if (version.value != 0 && version.value != 1) {
    return {{}, Malformed(fmt::format("unsupported version {}", version.value))};
  }
  msg.version = static_cast<Version>(version.value);
  if (Error e = body.Expect(kOctetString, c, "community")) return {{}, e};
  msg.community.assign(c.begin(), c.end());

  uint8_t tag = 0;
  if (Error e = body.Next(tag, c)) return {{}, e};
  // Accepts tags from GetRequest to Report except the v1 trap, whose PDU does not follow this
  // request/response layout.
  if (tag < kGetRequest || tag > kReport || tag == kTrapV1) {
    return {{}, Malformed(fmt::format("unsupported PDU type 0x{:02x}", tag))};
  }
  msg.pduType = tag;
  // The PDU must be the last element of the body.
  if (!body.AtEnd()) return {{}, Malformed("data after the PDU")};

  Reader pdu(c);
  int64_t fields[3] = {};
  const char* names[3] = {"request-id", "error-status", "error-index"};
  for (int i = 0; i < 3; ++i) {
    if (Error e = pdu.Expect(kInteger, c, names[i])) return {{}, e};
    auto v = DecodeSigned(c, names[i]);
    if (v.err) return {{}, v.err};
    fields[i] = v.value;
  }
  // request-id is decoded as 64 bits but must fit the int32_t it is matched against.
  if (fields[0] < std::numeric_limits<int32_t>::min() ||
      fields[0] > std::numeric_limits<int32_t>::max()) {
    return {{}, Malformed("request-id out of range")};
  }
  msg.requestId = static_cast<int32_t>(fields[0]);
  msg.errorStatus = fields[1];
  msg.errorIndex = fields[2];
  if (Error e = pdu.Expect(kSequence, c, "variable bindings")) return {{}, e};
  if (!pdu.AtEnd()) return {{}, Malformed("data after the variable bindings")};

  Reader list(c);
  while (!list.AtEnd()) {
    // Checked before each binding, so at most kMaxVariables are stored.
    if (msg.variables.size() == kMaxVariables) return {{}, Malformed("too many variables")};
    if (Error e = list.Expect(kSequence, c, "variable binding")) return {{}, e};
    Reader vb(c);
    if (Error e = vb.Expect(kObjectIdentifier, c, "variable name")) return {{}, e};
    auto arcs = DecodeOidArcs(c);
    if (arcs.err) return {{}, arcs.err};
    SnmpVariable var;
    var.Name = FormatOid(arcs.value);
    if (Error e = vb.Next(tag, c)) return {{}, e};
    if (Error e = DecodeValue(tag, c, var)) {
      // Wrapped with the variable's name so the caller can tell which value failed.
      return {{}, Error::Wrap(fmt::format("value of {}", var.Name), e)};
    }
    if (!vb.AtEnd()) return {{}, Malformed("data after a variable's value")};
    msg.variables.push_back(std::move(var));
  }
  return R{std::move(msg), {}};
}

}  // namespace cv::snmp::ber
