// The IPP client: message layout, URL mapping, response splitting and the Do / Get-Printer-
// Attributes paths over a recording fake HTTP client.
#include "ipp/ippclient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hex.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cv::ippclient {
namespace {

using ipptest::Hex;
using ipptest::ToHex;
using ::testing::HasSubstr;

// Hex-dumps the raw bytes of a text string, so the expected messages below can spell names and
// values as text while comparing them byte for byte.
std::string H(std::string_view s) {
  return ToHex(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Records every request and answers with a canned response or error.
class FakeHTTP : public HttpClientInterface {
 public:
  // The request is copied before the error check, so failing calls are counted too. A set err wins
  // over the canned response.
  Result<http::Response> Do(http::Request& req) override {
    requests.push_back(req);
    if (err) return {{}, err};
    return {response, {}};
  }
  // Any status other than 200 gets the reason "Internal Server Error". The Content-Type header is
  // always set, which lets the 500 case check that response headers are passed through to the
  // error.
  void Answer(int status, std::string body) {
    response.status = status;
    response.reason = status == 200 ? "OK" : "Internal Server Error";
    response.body = std::move(body);
    response.headers = {{"Content-Type", "application/ipp"}};
  }
  std::vector<http::Request> requests;
  http::Response response;
  Error err;
};

struct Fixture : ::testing::Test {
  // An ASSERT inside SetUp stops the test, so no test body runs with a null client.
  void SetUp() override {
    fake = std::make_shared<FakeHTTP>();
    auto c = NewIPPClient({SetHTTPClient(fake)});
    ASSERT_FALSE(c.err) << c.err.Message();
    client = c.value;
  }
  std::shared_ptr<FakeHTTP> fake;
  std::shared_ptr<IPPClient> client;
};

// A response header (version 1.1, status, request ID 0x01020304).
std::string Header(uint16_t status = 0) {
  // The status is printed as four hex digits. For example, status 0 gives "01 01 0000 01 02 03
  // 04". The request ID 0x01020304 is 16909060 in decimal, which the output test expects to find
  // in the dump.
  return Str(Hex(fmt::format("01 01 {:04X} 01 02 03 04", status)));
}

template <typename T>
std::string Encoded(const T& record) {
  auto enc = ipp::AttributeMarshal(record);
  EXPECT_FALSE(enc.err) << enc.err.Message();
  return Str(enc.value);  // ends in 0x03
}

// A record with one keyword attribute named "a". For example, G{"o"} encodes as 44 00 01 61 00 01
// 6F: tag, name length 1, "a", value length 1, "o".
struct G {
  std::string A;
  static constexpr std::string_view kTypeName = "G";
  template <typename V>
  void Describe(V& v) const {
    v.Field("A", "a", A, json::kNone, ipp::Attr{"a", ipp::ValueTag::kKeyword});
  }
};

// A two-field subset of the printer attributes, so that a response can carry only these names and
// still decode into the full record.
struct Part {
  std::string PrinterMakeModel;
  std::vector<std::string> DocumentFormatSupported;
  static constexpr std::string_view kTypeName = "Part";
  template <typename V>
  void Describe(V& v) const {
    v.Field("PrinterMakeModel", "", PrinterMakeModel, json::kNone,
            ipp::Attr{"printer-make-and-model", ipp::ValueTag::kTextWithoutLanguage});
    v.Field("DocumentFormatSupported", "", DocumentFormatSupported, json::kNone,
            ipp::Attr{"document-format-supported", ipp::ValueTag::kMimeMediaType});
  }
};

// A visitor for Describe that counts fields in n and fills each empty one with a value derived
// from its position. Fields that already hold values are kept.
struct Fill {
  int n = 0;
  template <typename T, typename... A>
  void Field(std::string_view, std::string_view, const T& v, unsigned, const A&...) {
    T& f = const_cast<T&>(v);
    ++n;
    if constexpr (std::is_same_v<T, std::string>) {
      if (f.empty()) f = fmt::format("v{}", n);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      if (f.empty()) f = {fmt::format("a{}", n), fmt::format("b{}", n)};
    } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
      if (f.empty()) f = {n, n + 1};
    } else if constexpr (std::is_same_v<T, int64_t>) {
      if (f == 0) f = n;
    } else if constexpr (std::is_same_v<T, ipp::Boolean>) {
      if (!f.IsSet()) f = ipp::Boolean(n % 2 == 0);
    }
  }
};

// With no groups given, the request lacks the operation group, which Do must reject before sending
// anything.
IPPRequest Req(std::string uri, std::map<int, GroupEncoder> groups = {}) {
  IPPRequest r;
  r.URI = std::move(uri);
  r.Operation = kOperationGetPrinterAttributes;
  r.AttributeGroups = std::move(groups);
  return r;
}

TEST(GetHttpURI, SchemeTable) {
  // Each case shows one mapping rule. A missing path gets /ipp/print, while a lone "/" is kept.
  // ipp maps to http on 631 and ipps to https on 443, and the scheme is case-insensitive. An
  // unlisted scheme falls to http with port 0. User info, query and fragment are dropped. IPv6
  // hosts stay bracketed, with the zone still escaped.
  struct Case {
    std::string_view uri, want;
  } cases[] = {
      {"ipp://10.0.0.5", "http://10.0.0.5:631/ipp/print"},
      {"ipp://10.0.0.5/", "http://10.0.0.5:631/"},
      {"ipps://printer.local/ipp/secure", "https://printer.local:443/ipp/secure"},
      {"https://10.0.0.5:631/ipp/print", "https://10.0.0.5:631/ipp/print"},
      {"http://10.0.0.5", "http://10.0.0.5:631/ipp/print"},
      {"HTTPS://10.0.0.5", "https://10.0.0.5:443/ipp/print"},
      {"lpd://10.0.0.5", "http://10.0.0.5:0/ipp/print"},
      {"lpd://10.0.0.5:515/q", "http://10.0.0.5:515/q"},
      {"ipp://user@10.0.0.5:8631/p?x=1#frag", "http://10.0.0.5:8631/p"},
      {"ipp://[::1]/ipp/print", "http://[::1]:631/ipp/print"},
      {"ipps://[fe80::1]:8443", "https://[fe80::1]:8443/ipp/print"},
      {"ipp://[fe80::1%25eth0]/p", "http://[fe80::1%25eth0]:631/p"},
  };
  for (const auto& c : cases) {
    auto got = getHttpURI(c.uri);
    EXPECT_FALSE(got.err) << c.uri << ": " << got.err.Message();
    EXPECT_EQ(got.value, c.want) << c.uri;
  }
}

TEST(GetHttpURI, Errors) {
  // An empty host is refused outright. Parser failures carry the parser's message under a fixed
  // prefix. Every case must also leave the value empty.
  struct Case {
    std::string_view uri, want;
  } cases[] = {
      {"ipp:///ipp/print", "invalid printerURI: ipp:///ipp/print"},
      {"10.0.0.5", "invalid printerURI: 10.0.0.5"},
      {"ipp://:631/x", "invalid printerURI: ipp://:631/x"},
      {"ipp://10.0.0.5:abc/",
       "failed to parse printerURI from print action.: parse \"ipp://10.0.0.5:abc/\": invalid port "
       "\":abc\" after host"},
      {"ipp://10.0.0.5:99999/",
       "failed to parse printerURI from print action.: parse "
       "\"ipp://10.0.0.5:99999/\": port 99999 out of range"},
      {"ipp://bad host/",
       "failed to parse printerURI from print action.: parse \"ipp://bad "
       "host/\": invalid character \" \" in host name"},
      {"ipp://10.0.0.5:1234567/",
       "failed to parse printerURI from print action.: parse "
       "\"ipp://10.0.0.5:1234567/\": port 1234567 out of range"},
      {"ipp://10.0.0.5/\x01",
       "failed to parse printerURI from print action.: parse \"ipp://10.0.0.5/\\x01\": "
       "net/url: invalid control character in URL"},
      {"ipp://[::1/",
       "failed to parse printerURI from print action.: parse \"ipp://[::1/\": "
       "missing ']' in host"},
  };
  for (const auto& c : cases) {
    auto got = getHttpURI(c.uri);
    EXPECT_EQ(got.err.Message(), c.want) << c.uri;
    EXPECT_EQ(got.value, "") << c.uri;
  }
}

TEST_F(Fixture, GetPrinterAttributesMessageIsByteExact) {
  fake->Answer(200, Header());
  auto r = client->GetPrinterAttributes("ipp://10.0.0.5/ipp/print",
                                        {"printer-make-and-model", "document-format-supported"});
  ASSERT_FALSE(r.err) << r.err.Message();
  ASSERT_EQ(fake->requests.size(), 1u);
  const http::Request& req = fake->requests[0];
  const std::string& body = req.body;
  // The request ID bytes are read out of the body below, so the body must hold at least the 8-byte
  // header.
  ASSERT_GE(body.size(), 8u);
  const std::string uri = "ipp://10.0.0.5/ipp/print";
  // The ID is random, so it is copied from the body. Each attribute is a tag, a 2-byte name
  // length, the name, a 2-byte value length and the value. For example, 0x12 is 18, the length of
  // "attributes-charset", and the URI length is 24, printed as 18. The user name is empty (00 00).
  // The second requested name has name length 00 00. A single 03 ends the message.
  const std::string want =
      "01 01 00 0B " + H(body.substr(4, 4)) + " 01 " +                        //
      "47 00 12 " + H("attributes-charset") + " 00 05 " + H("utf-8") + " " +  //
      "48 00 1B " + H("attributes-natural-language") + " 00 02 " + H("en") +  //
      " 45 00 0B " + H("printer-uri") + fmt::format(" 00 {:02X} ", uri.size()) + H(uri) +
      " 42 00 14 " + H("requesting-user-name") + " 00 00" +  //
      " 44 00 14 " + H("requested-attributes") + " 00 16 " + H("printer-make-and-model") +
      " 44 00 00 00 19 " + H("document-format-supported") + " 03";
  EXPECT_EQ(H(body), want);

  // The request ID is drawn from 1 to 0x7FFFFFFF.
  const uint32_t id = static_cast<uint32_t>(static_cast<uint8_t>(body[4])) << 24 |
                      static_cast<uint32_t>(static_cast<uint8_t>(body[5])) << 16 |
                      static_cast<uint32_t>(static_cast<uint8_t>(body[6])) << 8 |
                      static_cast<uint8_t>(body[7]);
  EXPECT_GE(id, 1u);
  EXPECT_LE(id, 0x7FFFFFFFu);

  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.url, "http://10.0.0.5:631/ipp/print");
  EXPECT_EQ(http::HeaderValue(req.headers, "Content-Type"), "application/ipp");
  EXPECT_EQ(http::HeaderValue(req.headers, "Accept-Encoding"), "identity");
  // The body is sent chunked and without an Expect header, so the client does not wait for a
  // 100-continue before sending it.
  EXPECT_EQ(http::HeaderValue(req.headers, "Transfer-Encoding"), "chunked");
  EXPECT_FALSE(req.expect_continue);
  EXPECT_EQ(http::HeaderValue(req.headers, "Expect"), "");
  EXPECT_LE(req.max_body_bytes, kMaxResponseBytes);
}

TEST(NewIPPRequestPayload, GroupsInAscendingOrderAndErrors) {
  std::map<int, GroupEncoder> groups{
      {4, Group(G{"p"})}, {1, Group(G{"o"})}, {2, Group(G{"j"})}, {11, Group(G{"x"})}};
  // The arguments land in the header as version 2.0, operation 0x0002 and request ID 0xFFFFFFFF.
  // Groups are written in key order 1, 2, 4, and key 11 is left out. Each group is its tag byte
  // followed by G's attribute, with one 03 at the end.
  auto got = newIPPRequestPayload(2, 0, 0x0002, 0xFFFFFFFF, groups);
  ASSERT_FALSE(got.err) << got.err.Message();
  // Groups 0..10 only; each without the codec's own trailing 0x03.
  EXPECT_EQ(ToHex(got.value),
            "02 00 00 02 FF FF FF FF "
            "01 44 00 01 61 00 01 6F "
            "02 44 00 01 61 00 01 6A "
            "04 44 00 01 61 00 01 70 03");

  EXPECT_EQ(newIPPRequestPayload(1, 1, 11, 1, {}).err.Message(),
            "IPP Operation attributes are required");
  // The operation group is still required when other groups are present.
  EXPECT_EQ(newIPPRequestPayload(1, 1, 11, 1, {{4, Group(G{"p"})}}).err.Message(),
            "IPP Operation attributes are required");
  // A codec error comes back unchanged, and no bytes.
  getPrinterAttrOperationAttributes empty;
  // A default-constructed record has an empty RequestedAttributes, which the codec refuses.
  auto bad = newIPPRequestPayload(1, 1, 11, 1, {{1, Group(empty)}});
  EXPECT_THAT(bad.err.Message(), HasSubstr("empty slice \"RequestedAttributes\""));
  EXPECT_TRUE(bad.value.empty());
}

TEST(DecodeGroups, SplitsGroupsAndKeepsTrailingBytes) {
  // Header, operation group (one attribute), printer group with an additional value and an
  // out-of-band no-value attribute (0x13), a second printer group, the end tag and trailing bytes.
  const std::string op = "47 00 01 61 00 01 62";
  const std::string p1 = "44 00 01 6B 00 01 78 44 00 00 00 01 79 13 00 01 6E 00 00";
  // An attribute whose value is 4 bytes long, in a second group with the same tag as p1.
  const std::string p2 = "21 00 01 69 00 04 00 00 00 07";
  const Bytes data =
      Hex("01 01 00 00 FF FF FF FF 01 " + op + " 04 " + p1 + " 04 " + p2 + " 03 DE AD BE");
  // The result maps each group tag to one byte string per occurrence of that group. Bytes after
  // the end tag are kept under kTrailingDataKey.
  auto got = decodeGroups(data);
  ASSERT_FALSE(got.err) << got.err.Message();
  ASSERT_EQ(got.value.size(), 3u);
  ASSERT_EQ(got.value[1].size(), 1u);
  EXPECT_EQ(ToHex(got.value[1][0]), op);
  ASSERT_EQ(got.value[4].size(), 2u);
  EXPECT_EQ(ToHex(got.value[4][0]), p1);
  EXPECT_EQ(ToHex(got.value[4][1]), p2);
  ASSERT_EQ(got.value[kTrailingDataKey].size(), 1u);
  EXPECT_EQ(ToHex(got.value[kTrailingDataKey][0]), "DE AD BE");

  // Exactly the header: no groups. Header and end tag only: no groups either.
  EXPECT_TRUE(decodeGroups(Hex("01 01 00 00 00 00 00 01")).value.empty());
  EXPECT_TRUE(decodeGroups(Hex("01 01 00 00 00 00 00 01 03")).value.empty());
  // A group with no attributes, and one whose last name ends the data.
  auto bare = decodeGroups(Hex("01 01 00 00 00 00 00 01 04 05 44 00 01 61"));
  ASSERT_FALSE(bare.err) << bare.err.Message();
  // A group tag followed directly by another group tag still records an entry, holding empty
  // bytes, so at(0) exists.
  EXPECT_EQ(ToHex(bare.value[4].at(0)), "");
  EXPECT_EQ(ToHex(bare.value[5].at(0)), "44 00 01 61");
}

TEST(DecodeGroups, RefusesMalformedData) {
  const std::string h = "01 01 00 00 00 00 00 01 ";
  struct Case {
    std::string hex, want;
  } cases[] = {
      {"", "data to decode was empty"},
      {h + "20", "expected group tag at beginning of IPP response but got: 32"},
      {h + "FF FF FF FF", "expected group tag at beginning of IPP response but got: 255"},
      {h + "04 44", "out of data reading key"},
      {h + "04 44 00", "out of data reading length"},
      // Name length 3 with two bytes left; the offset is the value tag's.
      {h + "04 44 00 03 61 62",
       "key length exceeds available space at offset 0x9, length=3, "
       "datalen=14"},
      {h + "04 44 FF FF 61",
       "key length exceeds available space at offset 0x9, length=65535, "
       "datalen=13"},
      {h + "04 44 00 01 61 00", "out of data reading length"},
      {h + "04 44 00 01 61 00 03 62 63", "out of data reading chunk"},
      {h + "04 44 00 01 61 FF FF 62", "out of data reading chunk"},
  };
  for (const auto& c : cases) {
    auto got = decodeGroups(Hex(c.hex));
    EXPECT_EQ(got.err.Message(), c.want) << c.hex;
    EXPECT_TRUE(got.value.empty()) << c.hex;
  }
}

TEST(ReadKey, ReadsTagAndName) {
  const Bytes data = Hex("00 44 00 02 61 62 00");
  // pos starts on the value tag. Reading the tag (1 byte), the length (2 bytes) and the name (2
  // bytes) moves it to 1 + 5 = 6.
  size_t pos = 1;
  auto k = readKey(data, pos);
  ASSERT_FALSE(k.err);
  EXPECT_EQ(k.value.valueTag, 0x44);
  EXPECT_EQ(ToHex(k.value.name), "61 62");
  EXPECT_EQ(pos, 6u);
  size_t end = data.size();
  EXPECT_EQ(readKey(data, end).err.Message(), "out of data reading key");
}

TEST_F(Fixture, DoShortAndEmptyBodies) {
  // Seven bytes is one short of the 8-byte header. The error still carries the HTTP status in
  // requestError, and no response object is made.
  fake->Answer(200, Header().substr(0, 7));
  auto r7 = client->Do(
      Req("ipp://h/",
          {{1, Group(getPrinterAttrOperationAttributes{"utf-8", "en", "ipp://h/", "", {"a"}})}}));
  EXPECT_EQ(r7.err.Message(), "insufficient data in response");
  ASSERT_TRUE(r7.requestError);
  EXPECT_EQ(r7.requestError->StatusCode, 200);
  EXPECT_EQ(r7.value, nullptr);

  // A bare header with IPP status 1 and no groups is accepted. The printer record exists but stays
  // empty, and only the HTTP status decides failure here.
  fake->Answer(200, Str(Hex("01 01 00 01 00 00 00 09")));
  auto r8 = client->GetPrinterAttributes("ipp://h/", {"a"});
  ASSERT_FALSE(r8.err) << r8.err.Message();
  ASSERT_NE(r8.value.Response, nullptr);
  EXPECT_EQ(r8.value.Response->StatusCode, 1);
  EXPECT_EQ(r8.value.Response->Version.VersionMajor, 1);
  EXPECT_TRUE(r8.value.Response->AttrGroups.empty());
  ASSERT_NE(r8.value.PrinterAttributes, nullptr);
  EXPECT_EQ(r8.value.PrinterAttributes->PrinterMakeModel, "");
}

TEST_F(Fixture, DoHTTPAndTransportFailures) {
  fake->Answer(500, "<html>oops</html>");
  auto r = client->GetPrinterAttributes("ipp://h/", {"a"});
  EXPECT_EQ(r.err.Message(), "http error: 500 status code returned");
  ASSERT_TRUE(r.requestError);
  EXPECT_EQ(r.requestError->StatusCode, 500);
  // The status line joins the code with the reason that FakeHTTP set.
  EXPECT_EQ(r.requestError->Status, "500 Internal Server Error");
  EXPECT_FALSE(r.requestError->rawErr);
  EXPECT_EQ(http::HeaderValue(r.requestError->HttpRespHeader, "Content-Type"), "application/ipp");
  EXPECT_EQ(r.value.Response, nullptr);

  IPPRequestError e404{404, "404 Not Found", {}, {}};
  EXPECT_EQ(e404.Message(), "http error: 404 status code returned");

  // A header followed by a byte that is not a group tag fails while decoding. Because the HTTP
  // exchange itself succeeded, requestError is still filled in.
  fake->Answer(200, Header() + "\x20");
  auto bad = client->GetPrinterAttributes("ipp://h/", {"a"});
  EXPECT_EQ(bad.err.Message(),
            "failed to decode attribute groups: expected group tag at beginning of IPP response "
            "but got: 32");
  EXPECT_TRUE(bad.requestError);

  // Transport errors pass through unchanged, keeping their kind, and no requestError is made since
  // no HTTP response exists.
  fake->err = Error::New("connect to h:631: Connection refused", ErrorKind::kNetwork);
  auto down = client->GetPrinterAttributes("ipp://h/", {"a"});
  EXPECT_EQ(down.err.Message(), "connect to h:631: Connection refused");
  EXPECT_TRUE(down.err.Is(ErrorKind::kNetwork));
  EXPECT_FALSE(down.requestError);

  // Request-building failures happen before anything is sent.
  const size_t sent = fake->requests.size();
  EXPECT_THAT(client->GetPrinterAttributes("ipp://h/", {}).err.Message(),
              HasSubstr("empty slice \"RequestedAttributes\""));
  EXPECT_EQ(client->GetPrinterAttributes("ipp:///x", {"a"}).err.Message(),
            "failed to get http version of printerURI \"ipp:///x\": invalid printerURI: ipp:///x");
  EXPECT_EQ(client->Do(Req("ipp://h/")).err.Message(),
            "ipp operation attributes (type 0x01) are required");
  EXPECT_EQ(fake->requests.size(), sent);
}

// A base record with typical values. Full keeps these and fills every other field.
PrinterAttributes Sample() {
  PrinterAttributes a;
  a.CharsetConfigured = "utf-8";
  a.ColorSupported = true;
  a.DocumentFormatSupported = {"application/pdf", "image/pwg-raster"};
  a.OperationsSupported = {2, 4, 11};
  a.PrinterMakeModel = "Acme LaserBox 9000";
  a.PrinterState = 3;
  a.PrinterUptime = 12345;
  a.PrinterURISupported = {"ipp://h/ipp/print", "ipps://h/ipp/print"};
  a.CopiesSupported = {1, 99};
  a.CopiesDefault = 1;
  a.PrinterResolutionSupported = {{300, 300, {ipp::Units::kDpi}}, {600, 600, {ipp::Units::kDpi}}};
  a.PrinterResolutionDefault = {600, 600, {ipp::Units::kDpi}};
  return a;
}

// Every field must carry a value for the round trip: nothing is omitted when encoding.
PrinterAttributes Full() {
  PrinterAttributes a = Sample();
  Fill fill;
  a.Describe(fill);
  // PrinterAttributes::Describe visits 55 fields. This check fails if a field is added or removed
  // without updating it.
  EXPECT_EQ(fill.n, 55);
  return a;
}

TEST_F(Fixture, PrinterAttributesRoundTrip) {
  const PrinterAttributes want = Full();
  // The 0x04 byte opens a single printer group, and the encoder's own 03 ends the message.
  fake->Answer(200, Header() + "\x04" + Encoded(want));
  auto r = client->GetPrinterAttributes("ipp://h/", {"all"});
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_TRUE(r.value.Errors.empty());
  // Comparing the JSON of both records covers every field at once, including nested resolutions.
  EXPECT_EQ(json::MarshalIndent(*r.value.PrinterAttributes), json::MarshalIndent(want));
}

TEST_F(Fixture, TwoPrinterGroupsDecodeIntoOneRecord) {
  PrinterAttributes first = Sample();
  PrinterAttributes second;
  const std::string g1 = Encoded(Part{"Old Name", {"application/pdf"}});
  const std::string g2 = Encoded(Part{"New Name", {"image/urf"}});
  // Each group's bytes without their 0x03, then the end tag.
  fake->Answer(200, Header() + "\x04" + g1.substr(0, g1.size() - 1) + "\x04" + g2);
  auto r = client->GetPrinterAttributes("ipp://h/", {"a"});
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value.Response->AttrGroups.at(4).size(), 2u);
  // A scalar takes the value from the later group, while lists gather values from both groups in
  // order.
  EXPECT_EQ(r.value.PrinterAttributes->PrinterMakeModel, "New Name");
  EXPECT_THAT(r.value.PrinterAttributes->DocumentFormatSupported,
              ::testing::ElementsAre("application/pdf", "image/urf"));
}

TEST_F(Fixture, MalformedGroupKeepsTheResponse) {
  // Group 1 of the printer attributes: a boolean with a 2-byte value the codec refuses. Group 2
  // is fine and still decodes.
  const std::string good = "41 00 16 " + H("printer-make-and-model") + " 00 04 " + H("Acme");
  // 0x0F is 15, the length of "color-supported". The value length 2 is the length the codec
  // refuses for this boolean.
  fake->Answer(200, Header() + Str(Hex("04 22 00 0F " + H("color-supported") + " 00 02 01 01 04 " +
                                       good + " 03")));
  auto r = client->GetPrinterAttributes("ipp://h/", {"a"});
  // A per-attribute failure is reported as an overall error, but the response, the error list and
  // the attributes that did decode are all still returned.
  EXPECT_EQ(r.err.Message(), "malformed attributes returned");
  ASSERT_NE(r.value.Response, nullptr);
  ASSERT_EQ(r.value.Errors.size(), 1u);
  EXPECT_THAT(r.value.Errors[0].Message(), ::testing::StartsWith("malformed attribute: "));
  EXPECT_EQ(r.value.PrinterAttributes->PrinterMakeModel, "Acme");
}

TEST(Client, OptionsAndClose) {
  // A failing option stops construction, and its message is wrapped. No client is returned.
  auto failing = NewIPPClient({[](IPPClient&) { return Error::New("boom"); }});
  EXPECT_EQ(failing.err.Message(), "failed to initialize new IPP client: boom");
  EXPECT_EQ(failing.value, nullptr);

  auto fake = NewIPPClient({SetHTTPClient(std::make_shared<FakeHTTP>())});
  ASSERT_FALSE(fake.err);
  // Closing a client built on a replaced HTTP client reports an error.
  EXPECT_EQ(fake.value->Close().Message(), "failed to close the IPP client properly");

  // The default (and a null replacement, which changes nothing) is the platform's client.
  auto platform = NewIPPClient({SetHTTPClient(nullptr)});
  ASSERT_FALSE(platform.err);
  // Closing the platform client twice gives no error either time.
  EXPECT_FALSE(platform.value->Close());
  EXPECT_FALSE(platform.value->Close());
}

TEST_F(Fixture, OutputGetsDumpsOfRequestAndResponse) {
  std::string out;
  auto c = NewIPPClient({SetHTTPClient(fake), SetOutput([&](std::string_view s) { out += s; })});
  ASSERT_FALSE(c.err);
  fake->Answer(200, Header() + "\x04" + Encoded(Full()));
  ASSERT_FALSE(c.value->GetPrinterAttributes("ipp://h/", {"printer-make-and-model"}).err);
  EXPECT_THAT(out, HasSubstr("IPP request ID: "));
  EXPECT_THAT(out, HasSubstr("requested-attributes (0x44) = \"printer-make-and-model\""));
  // 16909060 is the 0x01020304 request ID placed in every Header().
  EXPECT_THAT(out, HasSubstr("IPP response ID: 16909060, IPP/1.1 response status=0x0000"));
  EXPECT_THAT(out, HasSubstr("printer-make-and-model (0x41) = \"Acme LaserBox 9000\""));
  // A range value is printed as low-high, here the {1, 99} from Sample.
  EXPECT_THAT(out, HasSubstr("copies-supported (0x33) = 1-99"));

  out.clear();
  fake->err = Error::New("timed out", ErrorKind::kTimeout);
  (void)c.value->GetPrinterAttributes("ipp://h/", {"a"});
  // Windows builds of GoogleTest have only its simple regular expressions: \d, no classes, and
  // no '.' across line breaks.
#if defined(GTEST_USES_SIMPLE_RE)
  constexpr const char* kNumber = "\\d+";
#else
  constexpr const char* kNumber = "[0-9]+";
#endif
  // After a transport failure the dump is a single lowercase line naming the request ID and the
  // error text.
  EXPECT_THAT(out, ::testing::ContainsRegex(std::string("ipp request ID: ") + kNumber +
                                            ", failed, err: timed out"));
}

// One client shared by several threads: each request decodes its own response.
class LockedFake : public HttpClientInterface {
 public:
  explicit LockedFake(std::string body) : body_(std::move(body)) {}
  // The mutex guards count_. Each call returns a fresh response holding its own copy of the body,
  // so threads share no response data.
  Result<http::Response> Do(http::Request&) override {
    std::lock_guard lock(mu_);
    ++count_;
    http::Response r;
    r.status = 200;
    r.body = body_;
    return {r, {}};
  }
  int Count() {
    std::lock_guard lock(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  std::string body_;
  int count_ = 0;
};

TEST(Client, ConcurrentRequestsOnOneClient) {
  auto fake = std::make_shared<LockedFake>(Header() + "\x04" + Encoded(Part{"Acme", {"a", "b"}}));
  auto c = NewIPPClient({SetHTTPClient(fake)});
  ASSERT_FALSE(c.err);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  // 8 threads each make 25 calls, giving 200 in all. Every call must decode the full Part, and the
  // fake must see exactly 200 calls, none lost or doubled.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        auto r = c.value->GetPrinterAttributes("ipp://h/", {"a"});
        if (!r.err && r.value.PrinterAttributes->PrinterMakeModel == "Acme" &&
            r.value.PrinterAttributes->DocumentFormatSupported.size() == 2) {
          ++good;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 200);
  EXPECT_EQ(fake->Count(), 200);
}

// A transport that records the request and holds it until the caller's context ends.
class StallingTransport : public http::Client {
 public:
  // The transport never answers. It records the request, notes whether a deadline was set, and
  // returns the context's error once the context ends.
  Result<http::Response> Do(const Context& ctx, http::Request& req) override {
    seen = req;
    bounded = ctx.Deadline().has_value();
    ctx.Wait();
    return {{}, ctx.Err()};
  }
  http::Request seen;
  bool bounded = false;
};

TEST(HTTPClient, OwnTimeLimitAndBodyCap) {
  auto transport = std::make_shared<StallingTransport>();
  HTTPClient client(transport, std::chrono::milliseconds(30));
  http::Request req;
  // The caller asks for 1 GiB (1 << 30). The client must lower this to kMaxResponseBytes before
  // the transport sees the request.
  req.max_body_bytes = size_t{1} << 30;
  auto r = client.Do(req);
  EXPECT_TRUE(transport->bounded);
  EXPECT_EQ(transport->seen.max_body_bytes, kMaxResponseBytes);
  // The 30 ms limit is named in the message, and the error carries both the timeout and deadline
  // kinds.
  EXPECT_EQ(r.err.Message(), "request time limit of 30ms exceeded: context deadline exceeded");
  EXPECT_TRUE(r.err.Is(ErrorKind::kTimeout));
  EXPECT_TRUE(r.err.Is(ErrorKind::kDeadlineExceeded));
}

TEST(PrettyIPPData, DecodeErrors) {
  // Decode failures come back as text in the dump rather than as an error. The two-byte input is
  // shorter than the header, so only the prefix is checked.
  EXPECT_EQ(prettyIPPData(Hex("01 01 00 00 00 00 00 01 20"), false),
            "error decoding IPP data, expected group tag at beginning of IPP response but got: 32");
  EXPECT_THAT(prettyIPPData(Hex("01 01"), false), HasSubstr("error decoding IPP data, "));
}

}  // namespace
}  // namespace cv::ippclient
