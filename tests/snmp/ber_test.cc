/*
 * Tests the SNMP BER codec. EncodeRequest must produce exact bytes, and every value type must
 * survive EncodeMessage and DecodeMessage with its tag. Known agent quirks must be read, while
 * malformed, truncated or oversized messages are refused with a message naming the fault. ParseOid
 * and FormatOid convert OID text. ResponseWithValue assembles messages by hand, so the decoder can
 * be fed values the encoder would never produce.
 */
#include "snmp/ber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cv::snmp::ber {
namespace {

using Bytes = std::vector<uint8_t>;

// A v2c Response with request-id 7 carrying one variable binding whose value TLV is `value`.
Bytes ResponseWithValue(const Bytes& oid, const Bytes& value) {
  // Each length is written as one short-form octet, so every part built here must stay under 128
  // bytes.
  Bytes vb = {0x06, static_cast<uint8_t>(oid.size())};
  vb.insert(vb.end(), oid.begin(), oid.end());
  vb.insert(vb.end(), value.begin(), value.end());
  Bytes list = {0x30, static_cast<uint8_t>(vb.size())};
  list.insert(list.end(), vb.begin(), vb.end());
  Bytes vbl = {0x30, static_cast<uint8_t>(list.size())};
  vbl.insert(vbl.end(), list.begin(), list.end());
  // Request-id 7, error-status 0 and error-index 0, each an INTEGER of one content octet.
  Bytes pdu = {0x02, 0x01, 0x07, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00};
  pdu.insert(pdu.end(), vbl.begin(), vbl.end());
  // Version 1 (v2c), community "p" and PDU tag 0xA2. Counting bytes, the version value sits at
  // index 4 and the PDU tag at index 8, which the with() cases below overwrite.
  Bytes body = {0x02, 0x01, 0x01, 0x04, 0x01, 'p', 0xA2, static_cast<uint8_t>(pdu.size())};
  body.insert(body.end(), pdu.begin(), pdu.end());
  Bytes msg = {0x30, static_cast<uint8_t>(body.size())};
  msg.insert(msg.end(), body.begin(), body.end());
  return msg;
}

// 0x2B packs the first two arcs as 40 * 1 + 3 = 43, giving .1.3.6.1.2.1.1.1.0.
const Bytes kSysDescrOid = {0x2B, 6, 1, 2, 1, 1, 1, 0};

TEST(BerTest, GetRequestIsEncodedByteForByte) {
  auto r = EncodeRequest(Version::kV2c, "public", kGetRequest, 1, {"1.3.6.1.2.1.1.1.0"});
  ASSERT_FALSE(r.err) << r.err.Message();
  // The outer length 0x26 is 38, the 40 bytes less the two-byte header. A get request carries NULL
  // (05 00) as each value.
  const Bytes want = {0x30, 0x26, 0x02, 0x01, 0x01, 0x04, 0x06, 'p',  'u',  'b',
                      'l',  'i',  'c',  0xA0, 0x19, 0x02, 0x01, 0x01, 0x02, 0x01,
                      0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08,
                      0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x05, 0x00};
  EXPECT_EQ(r.value, want);

  // v1, get-next, a request-id that needs a leading zero, an arc of several octets.
  auto n = EncodeRequest(Version::kV1, "", kGetNextRequest, 128, {".1.3.6.1.4.1.2699"});
  ASSERT_FALSE(n.err);
  const Bytes want1 = {0x30, 0x20, 0x02, 0x01, 0x00, 0x04, 0x00, 0xA1, 0x19, 0x02, 0x02, 0x00,
                       0x80, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0D, 0x30, 0x0B, 0x06,
                       0x07, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x95, 0x0B, 0x05, 0x00};
  EXPECT_EQ(n.value, want1);
}

TEST(BerTest, EveryValueTypeRoundTripsWithItsTag) {
  Message m;
  m.version = Version::kV1;
  // The community holds a NUL byte, so it must travel as counted bytes and not as C text.
  m.community = std::string("c\0mm", 4);
  m.requestId = -5;
  m.errorStatus = 2;
  m.errorIndex = 1;
  // These cover the edges: INT64_MIN and INT64_MAX, a full Counter64, TimeTicks at 2^32 - 1, and
  // arc 4294967295. The first arc 2 allows a second arc above 39, as 999 here.
  m.variables = {
      {".1.3.6.1.2.1.1.1.0", kOctetString, std::string("HP \x00\xff", 5)},
      {".1.3.6.1.2.1.1.2.0", kObjectIdentifier, std::string(".1.3.6.1.4.1.11.2.3.9.1")},
      {".1.3.6.1.2.1.1.3.0", kTimeTicks, uint64_t{4294967295u}},
      {".1.3.6.1.2.1.2.1.0", kInteger, int64_t{-129}},
      {".1.3.6.1.2.1.2.2.0", kInteger, int64_t{INT64_MIN}},
      {".1.3.6.1.2.1.2.3.0", kInteger, int64_t{INT64_MAX}},
      {".1.3.6.1.2.1.4.20.1.1", kIpAddress, std::string("192.0.2.255")},
      {".1.3.6.1.2.1.5.1.0", kCounter32, uint64_t{0}},
      {".1.3.6.1.2.1.5.2.0", kGauge32, uint64_t{128}},
      {".1.3.6.1.2.1.31.1.1.1.6.1", kCounter64, uint64_t{UINT64_MAX}},
      {".1.3.6.1.4.1.1.0", kOpaque, std::string("\x9f\x78\x04", 3)},
      {".1.3.6.1.2.1.6.0", kNull, std::monostate{}},
      {".1.3.6.1.2.1.7.0", kNoSuchObject, std::monostate{}},
      {".1.3.6.1.2.1.8.0", kNoSuchInstance, std::monostate{}},
      {".2.999.4294967295", kEndOfMibView, std::monostate{}},
  };
  auto enc = EncodeMessage(m);
  ASSERT_FALSE(enc.err) << enc.err.Message();
  auto dec = DecodeMessage(enc.value);
  ASSERT_FALSE(dec.err) << dec.err.Message();
  EXPECT_EQ(dec.value.version, Version::kV1);
  EXPECT_EQ(dec.value.community, m.community);
  // m never sets pduType, yet it decodes as kResponse, so a default Message encodes as a Response.
  EXPECT_EQ(dec.value.pduType, kResponse);
  EXPECT_EQ(dec.value.requestId, -5);
  EXPECT_EQ(dec.value.errorStatus, 2);
  EXPECT_EQ(dec.value.errorIndex, 1);
  ASSERT_EQ(dec.value.variables.size(), m.variables.size());
  for (size_t i = 0; i < m.variables.size(); ++i) {
    SCOPED_TRACE(m.variables[i].Name);
    EXPECT_EQ(dec.value.variables[i].Name, m.variables[i].Name);
    EXPECT_EQ(dec.value.variables[i].Type, m.variables[i].Type);
    EXPECT_EQ(dec.value.variables[i].Value, m.variables[i].Value);
  }
}

TEST(BerTest, AgentQuirksInValuesAreRead) {
  struct Case {
    const char* name;
    Bytes value;
    uint8_t type;
    std::variant<std::monostate, int64_t, uint64_t, std::string> want;
  };
  // The decoder must accept these forms: extra leading zeros, an unsigned counter sent with its
  // top bit set, and content in NULL. FF FF FF FE reads as 4294967294, not as -2.
  const std::vector<Case> cases = {
      {"Counter32 sent as a negative integer",
       {0x41, 0x04, 0xFF, 0xFF, 0xFF, 0xFE},
       kCounter32,
       uint64_t{4294967294u}},
      {"Counter32 with a leading zero",
       {0x41, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
       kCounter32,
       uint64_t{4294967295u}},
      {"Counter64 with a leading zero",
       {0x46, 0x09, 0, 0x80, 0, 0, 0, 0, 0, 0, 1},
       kCounter64,
       uint64_t{0x8000000000000001u}},
      {"non-minimal INTEGER", {0x02, 0x02, 0x00, 0x05}, kInteger, int64_t{5}},
      {"negative INTEGER", {0x02, 0x01, 0x80}, kInteger, int64_t{-128}},
      {"NULL with content is still absent", {0x05, 0x01, 0x00}, kNull, std::monostate{}},
      {"unknown application type keeps its bytes",
       {0x47, 0x02, 0x01, 0x02},
       0x47,
       std::string("\x01\x02")},
      {"long-form length", {0x04, 0x81, 0x03, 'a', 'b', 'c'}, kOctetString, std::string("abc")},
      {"empty OCTET STRING", {0x04, 0x00}, kOctetString, std::string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = DecodeMessage(ResponseWithValue(kSysDescrOid, c.value));
    ASSERT_FALSE(r.err) << r.err.Message();
    ASSERT_EQ(r.value.variables.size(), 1u);
    EXPECT_EQ(r.value.variables[0].Name, ".1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(r.value.variables[0].Type, c.type);
    EXPECT_EQ(r.value.variables[0].Value, c.want);
  }
}

TEST(BerTest, MalformedMessagesAreRefusedWithTheFaultNamed) {
  struct Case {
    const char* name;
    Bytes data;
    const char* fragment;
  };
  // The good message carries INTEGER 5. with() copies it and changes one byte: index 1 is the
  // outer length, 4 the version, 8 the PDU tag.
  Bytes good = ResponseWithValue(kSysDescrOid, {0x02, 0x01, 0x05});
  auto with = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  // 0x7F claims 127 bytes that are not there, while 0x80 is the indefinite form. 0x85 announces
  // five length octets, one more than accepted. Four octets of FF announce a length past the end
  // rather than wrapping.
  const std::vector<Case> cases = {
      {"empty", {}, "truncated element"},
      {"not a sequence", {0x04, 0x00}, "message: tag 0x04"},
      {"length past the end", with(1, 0x7F), "length past the end"},
      {"indefinite length", with(1, 0x80), "indefinite length"},
      {"five length octets", {0x30, 0x85, 0, 0, 0, 0, 1, 0}, "length field too long"},
      {"huge long-form length", {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, "past the end"},
      {"multi-octet tag", {0x1F, 0x01, 0x00}, "multi-octet tag"},
      {"version 3", with(4, 0x03), "unsupported version 3"},
      {"trap PDU", with(8, 0xA4), "unsupported PDU type 0xa4"},
      {"integer of nine octets",
       ResponseWithValue(kSysDescrOid, {0x02, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
       "integer of 9 octets"},
      {"empty integer", ResponseWithValue(kSysDescrOid, {0x02, 0x00}), "integer of 0 octets"},
      {"Counter32 of six octets", ResponseWithValue(kSysDescrOid, {0x41, 0x06, 1, 2, 3, 4, 5, 6}),
       "unsigned value of 6 octets"},
      {"IpAddress of five octets", ResponseWithValue(kSysDescrOid, {0x40, 0x05, 1, 2, 3, 4, 5}),
       "IpAddress of 5 octets"},
      {"OID arc above 32 bits", ResponseWithValue({0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}, {0x05, 0}),
       "arc too large"},
      {"OID ends inside an arc", ResponseWithValue({0x2B, 0x86}, {0x05, 0}),
       "truncated object identifier"},
      {"empty OID", ResponseWithValue({}, {0x05, 0}), "empty object identifier"},
      {"value missing", ResponseWithValue(kSysDescrOid, {}), "truncated element"},
      {"two values in a binding", ResponseWithValue(kSysDescrOid, {0x05, 0x00, 0x05, 0x00}),
       "data after a variable's value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = DecodeMessage(c.data);
    ASSERT_TRUE(r.err);
    EXPECT_NE(r.err.Message().find(c.fragment), std::string::npos) << r.err.Message();
  }
}

TEST(BerTest, EveryTruncationOfAValidMessageIsRefused) {
  Message m;
  m.requestId = 99;
  m.variables = {{".1.3.6.1.2.1.1.1.0", kOctetString, std::string(300, 'x')},
                 {".1.3.6.1.2.1.1.3.0", kTimeTicks, uint64_t{12345}}};
  auto enc = EncodeMessage(m);
  ASSERT_FALSE(enc.err);
  ASSERT_FALSE(DecodeMessage(enc.value).err);
  // Each prefix, including the empty one, must fail. The 300-byte string forces long-form lengths,
  // so cuts land inside length fields too.
  for (size_t n = 0; n < enc.value.size(); ++n) {
    // A copy of exactly n bytes, so that a read past the end is seen by the sanitizers.
    Bytes prefix(enc.value.begin(), enc.value.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_TRUE(DecodeMessage(prefix).err) << "prefix of " << n << " bytes";
  }
  // Bytes after the message are ignored.
  Bytes longer = enc.value;
  longer.push_back(0);
  // A message followed by a zero byte still decodes, so trailing data is not an error.
  EXPECT_FALSE(DecodeMessage(longer).err);
}

TEST(BerTest, HugeVariableCountsAreRefused) {
  Message m;
  // kMaxVariables + 1 bindings: the encoder accepts them, but the decoder must refuse them.
  for (size_t i = 0; i <= kMaxVariables; ++i) m.variables.push_back({".0.0", kNull, {}});
  auto enc = EncodeMessage(m);
  ASSERT_FALSE(enc.err);
  auto r = DecodeMessage(enc.value);
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err.Message().find("too many variables"), std::string::npos);
}

TEST(BerTest, ObjectIdentifierText) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: refused
  };
  // The leading dot is optional but single. A first arc above 2 is refused, as is a second arc of
  // 40 or more under first arc 1, and any arc of 2^32. Empty arcs, spaces and letters are refused
  // too.
  const Case cases[] = {
      {"1.3.6.1", ".1.3.6.1"}, {".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.1.0"},
      {"0.0", ".0.0"},         {"2.999.4294967295", ".2.999.4294967295"},
      {"", nullptr},           {".", nullptr},
      {"1", nullptr},          {"3.1", nullptr},
      {"1.40", nullptr},       {"1.3.", nullptr},
      {"1..3", nullptr},       {"1.3.6.1.4294967296", nullptr},
      {"1.3.x", nullptr},      {" 1.3", nullptr},
      {"..1.3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = ParseOid(c.text);
    if (c.want == nullptr) {
      EXPECT_TRUE(r.err);
    } else {
      ASSERT_FALSE(r.err) << r.err.Message();
      EXPECT_EQ(FormatOid(r.value), c.want);
    }
  }
  // An arc of 300 digits overflows, and the OID of 202 arcs built next is refused as well.
  EXPECT_TRUE(ParseOid(std::string(300, '1') + ".1").err);
  std::string tooLong = "1.3";
  for (int i = 0; i < 200; ++i) tooLong += ".1";
  EXPECT_TRUE(ParseOid(tooLong).err);
  // One unparseable OID among several fails the whole request.
  EXPECT_TRUE(EncodeRequest(Version::kV2c, "public", kGetRequest, 1, {"1.3", "bad"}).err);
}

TEST(BerTest, ValuesThatCannotBeEncodedAreRefused) {
  Message m;
  // An IpAddress needs four parts, and a Counter32 of 2^32 exceeds 32 bits. A string given for an
  // INTEGER is a type mismatch, and an OCTET STRING of kMaxMessageSize cannot fit once headers are
  // added.
  m.variables = {{".1.3", kIpAddress, std::string("1.2.3")}};
  EXPECT_TRUE(EncodeMessage(m).err);
  m.variables = {{".1.3", kCounter32, uint64_t{1} << 32}};
  EXPECT_TRUE(EncodeMessage(m).err);
  m.variables = {{".1.3", kInteger, std::string("1")}};
  EXPECT_TRUE(EncodeMessage(m).err);
  m.variables = {{".1.3", kOctetString, std::string(kMaxMessageSize, 'x')}};
  EXPECT_TRUE(EncodeMessage(m).err);
}

}  // namespace
}  // namespace cv::snmp::ber
