/*
 * Tests the SNMP device-information probe through fakes. Each helper is checked alone first: make
 * extraction, PDL mapping, MAC, duplex, host name, web URL, open ports and model from sysDescr.
 * Then probeDeviceInfo is run end to end. FakeSnmpOps answers walks from per-OID column lists,
 * while FakeSnmp holds single OID values and records every call, so tests can count and order the
 * Get requests. Fixtures deriving from LoggedTest capture log output in `cap`, where expected
 * lines are looked up. The Probe fixture builds a fresh catalogue, host lookup, HTTP factory and
 * dial function into a ProbeEnv on each Run, and Faulty wraps a FakeSnmp to fail chosen Gets or
 * walks.
 */
#include "snmpdeviceinfo/deviceinfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "base/cvlog.h"
#include "fakes/fake_http.h"
#include "fakes/fake_lookup.h"
#include "fakes/fake_snmp.h"
#include "fakes/fake_snmp_ops.h"
#include "fakes/log_capture.h"
#include "snmpdeviceinfo/deviceinfo_internal.h"

namespace cv::snmpdeviceinfo::detail {
namespace {

using fakes::CaptureStream;
using Logged = fakes::LoggedTest;
using fakes::FakeSnmp;
using fakes::FakeSnmpOps;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

snmp::AgentConnection Conn(std::shared_ptr<snmp::SnmpOperations> ops) {
  return snmp::AgentConnection{std::move(ops), "192.0.2.7"};
}

// ---- make ----

TEST(ExtractMakeFromStdMibs, MakeTable) {
  // One row per input triple; make is the expected table key, written in upper case with
  // underscores between words.
  struct Case {
    std::string printerName, hrDeviceDescr, sysDescr, make;
  };
  // The fourth row holds two makes, one in hrDeviceDescr and one in sysDescr, and expects the
  // joined-name key, so the table row decides which match wins, not where it sits in the text.
  const Case cases[] = {
      {"", "", "HP ETHERNET MULTI-ENVIRONMENT", "HP"},
      {"", "Hewlett-Packard LaserJet", "", "HP"},
      {"", "", "hewlett packard color", "HP"},
      // The earlier row wins, not the earlier position in the text.
      {"", "Fuji Xerox ApeosPort-V C3320", "Xerox", "FUJI_XEROX"},
      {"", "FUJI XEROX DocuPrint", "", "FUJI_XEROX"},
      {"", "Xerox WorkCentre 6515", "", "XEROX"},
      {"Brother HL", "", "Xerox", "BROTHER"},
      {"", "KONICA MINOLTA bizhub C250i", "", "KONICA_MINOLTA"},
      {"", "", "Develop ineo+ 250i", "KONICA_MINOLTA"},
      // Words stand between white space or text ends, on every line of the joined text.
      {"Canon", "", "", "CANON"},
      {"", "TriumphAdler\tP-4020", "", "TRIUMPH_ADLER"},
      {"", "Oc\xc3\xa9 VarioPrint", "", "OCE"},
      {"", "OC\xc3\x89 VarioPrint", "", "OCE"},
      {"", "", "OKI OKI-9450G", "OKI"},
      // RISO by its product names, before the table and whatever else the texts say.
      {"", "ComColor FT5430", "Xerox", "RISO"},
      {"", "ORPHIS X9050", "", "RISO"},
      {"", "\xe9\x97\xaa\xe5\xbd\xa9\xe5\x8d\xb0\xe7\x8e\x8b 9150", "", "RISO"},
      {"", "Shan Cai Yin Wang 9150", "Linux 4.1", "RISO"},
  };
  // Every row must succeed; the error message is printed beside the inputs so a failing row can be
  // told apart.
  for (const Case& c : cases) {
    Result<std::string> r = extractMakeFromStdMibs(c.printerName, c.hrDeviceDescr, c.sysDescr);
    EXPECT_FALSE(r.err) << c.hrDeviceDescr << " / " << c.sysDescr << ": " << r.err.Message();
    EXPECT_EQ(r.value, c.make) << c.printerName << " / " << c.hrDeviceDescr << " / " << c.sysDescr;
  }
}

TEST(ExtractMakeFromStdMibs, NotFound) {
  struct Case {
    std::string printerName, hrDeviceDescr, sysDescr, message;
  };
  // The quoted text is sysDescr, hrDeviceDescr and printerName joined by single spaces in that
  // order: "" + " " + "HP-LaserJet" + " " + "LaserJet" gives " HP-LaserJet LaserJet", and three
  // empty inputs leave just the two spaces of the last row.
  const Case cases[] = {
      // HP joined to the next word, or to punctuation, is not the word HP.
      {"", "", "HPLaserJet 400", "Could not find make in 'HPLaserJet 400  '"},
      {"LaserJet", "HP-LaserJet", "", "Could not find make in ' HP-LaserJet LaserJet'"},
      {"", "Canon,", "", "Could not find make in ' Canon, '"},
      // The Linux condition of the second RISO rule.
      {"", "Shan Cai Yin Wang", "VxWorks", "Could not find make in 'VxWorks Shan Cai Yin Wang '"},
      // The product names count only in hrDeviceDescr.
      {"", "", "ComColor", "Could not find make in 'ComColor  '"},
      {"", "", "", "Could not find make in '  '"},
  };
  for (const Case& c : cases) {
    // Only the message is compared; the value is printed so that a row which unexpectedly finds a
    // make shows what it found.
    Result<std::string> r = extractMakeFromStdMibs(c.printerName, c.hrDeviceDescr, c.sysDescr);
    EXPECT_EQ(r.err.Message(), c.message) << "make " << r.value;
  }
}

// ---- PDLs ----

TEST(InterpreterTableEntryToPDL, Mapping) {
  // family is the interpreter's language family number, level and description its two text cells,
  // and pdl the expected name, or empty where the row maps to no PDL.
  struct Case {
    int64_t family;
    std::string level, description, pdl;
  };
  // Level text can decide the version: family 3 with level "5C" gives PCL5 while "xl" gives plain
  // PCL. Family 47 gives PCL6 only for a PCL XL description and nothing for copy descriptions. A
  // description naming a known language wins over the family, and an unknown one is returned
  // trimmed, as the padded family-2 row shows.
  const Case cases[] = {
      {1, "", "Adobe PDF", "PDF"},
      {2, "", "Microsoft XPS", "XPS"},
      {1, "", "RPCS driver", "RPCS"},
      {2, "", "  Something Else \t", "Something Else"},
      {3, "", "PCL 5e Emulation", "PCL5"},
      {3, "", "PCL5c\n", "PCL"},  // "\W" needs a character after the version
      {3, "5", "PCL", "PCL5"},
      {3, "5C", "PCL", "PCL5"},
      {3, "Version 5.00c", "", "PCL5"},
      {3, "6", "PCL", "PCL6"},
      {3, "xl", "PCL", "PCL"},
      {4, "", "anything", "HPGL"},
      {5, "", "PJL", ""},
      {37, "", "Auto", ""},
      {6, "", "PostScript 3", "PostScript"},
      {42, "", "tiff reader", "TIFF"},
      {9, "", "", "Epson"},
      {10, "", "ESC/P", "Epson"},
      {40, "", "", "TIFF"},
      {47, "", "PCL XL", "PCL6"},
      {47, "", "Direct Copy", ""},
      {47, "", "scan-to-copy", ""},
      {54, "", "", "PDF"},
      {61, "", "", "JPEG"},
      {66, "", "", "XPS"},
      {44, "", " IPDS ", "IPDS"},
  };
  for (const Case& c : cases) {
    // interpreterTableEntryToPDL depends only on the three cells, so each row is checked without
    // any SNMP traffic.
    EXPECT_EQ(interpreterTableEntryToPDL(c.family, c.level, c.description), c.pdl)
        << c.family << " / " << c.level << " / " << c.description;
  }
}

// Column OIDs that fetchPDLs walks for the family, level and description; the log lines below name
// the family and description columns prtInterpreterLangFamily and prtInterpreterDescription.
constexpr const char* kFamily = ".1.3.6.1.2.1.43.15.1.1.2";
constexpr const char* kLevel = ".1.3.6.1.2.1.43.15.1.1.3";
constexpr const char* kDescription = ".1.3.6.1.2.1.43.15.1.1.5";

// Builds a walk answer for one column. Cell i is renamed oid + ".1." + (i+1), so the first cell of
// kFamily becomes kFamily + ".1.1", the same index AcmeDevice uses. Only the names change; each
// cell's type and value are taken from the input.
std::vector<snmp::SnmpVariable> Column(const std::string& oid,
                                       const std::vector<snmp::SnmpVariable>& cells) {
  std::vector<snmp::SnmpVariable> out;
  for (size_t i = 0; i < cells.size(); ++i) {
    snmp::SnmpVariable v = cells[i];
    v.Name = oid + ".1." + std::to_string(i + 1);
    out.push_back(v);
  }
  return out;
}
snmp::SnmpVariable I(int64_t v) { return FakeSnmpOps::Int("", v); }
snmp::SnmpVariable S(std::string v) { return FakeSnmpOps::Octets("", std::move(v)); }

// Deriving from LoggedTest gives these tests the log capture `cap`.
class FetchPDLs : public Logged {};

TEST_F(FetchPDLs, RowsInTableOrder) {
  auto ops = std::make_shared<FakeSnmpOps>();
  // Two PCL interpreters, two PostScript ones, a copy interpreter, PJL, and a family that is no
  // number (a text cell); the last row has no level and no description.
  ops->walks[kFamily] = Column(kFamily, {I(3), I(3), I(6), I(47), S("x"), I(5), I(6), I(54)});
  // The level and description columns have seven cells against eight families, so the last family
  // row has no level or description at all.
  ops->walks[kLevel] = Column(kLevel, {S("5"), S("6"), S("3"), S(""), S(""), S(""), S("3")});
  ops->walks[kDescription] = Column(kDescription, {S("PCL"), S("PCL XL"), S("PS"), S("COPY"), S(""),
                                                   S("PJL"), S("PostScript 3")});
  // Results follow row order and keep duplicates. The two family-6 rows both give PostScript, and
  // the copy, PJL and text-family rows give nothing. The eighth row, with only a family cell,
  // still maps to PDF by its family alone.
  EXPECT_THAT(fetchPDLs(Conn(ops)), ElementsAre("PCL5", "PCL6", "PostScript", "PostScript", "PDF"));
  // An unreadable family cell is logged and skipped; it does not fail the fetch.
  EXPECT_TRUE(cap.Has("SUPPORT: Invalid lang family. not a decimal integer: \"x\"")) << cap.All();
}

TEST_F(FetchPDLs, AbsentColumnGivesNone) {
  auto ops = std::make_shared<FakeSnmpOps>();
  ops->walks[kFamily] = Column(kFamily, {I(3)});
  ops->walks[kLevel] = Column(kLevel, {S("5")});
  // The walk's own timeout text is not what gets logged: a failed column is reported by column and
  // table name, and the whole result is empty even though the other two columns answered.
  ops->walkErrors[kDescription] = Error::New("request timeout");
  EXPECT_THAT(fetchPDLs(Conn(ops)), IsEmpty());
  EXPECT_TRUE(
      cap.Has("SUPPORT: Failed to get prtInterpreterDescription: unknown column: "
              "prtInterpreterDescription in table: prtInterpreterTable"))
      << cap.All();

  auto none = std::make_shared<FakeSnmpOps>();  // no interpreter table at all
  // With no table the family column is the one reported, and the result is again empty.
  EXPECT_THAT(fetchPDLs(Conn(none)), IsEmpty());
  EXPECT_TRUE(
      cap.Has("SUPPORT: Failed to get prtInterpreterLangFamily: unknown column: "
              "prtInterpreterLangFamily in table: prtInterpreterTable"))
      << cap.All();
}

// ---- MAC address ----

constexpr const char* kIfType = ".1.3.6.1.2.1.2.2.1.3";
// Interface type and physical address columns, which the error texts below call ifType and
// ifPhysAddress.
constexpr const char* kIfPhys = ".1.3.6.1.2.1.2.2.1.6";
// The explicit length of 6 keeps the leading zero byte of kMacA inside the string; built from a
// plain literal the string would stop there.
const std::string kMacA("\x00\x1B\xA9\xFE\x0A\x01", 6);
const std::string kMacB("\x30\x05\x5c\x11\x22\x33", 6);

class FetchMacAddress : public Logged {};

TEST_F(FetchMacAddress, Rows) {
  struct Case {
    std::string name;
    std::vector<snmp::SnmpVariable> types, phys;
    std::string mac;
    std::string err;
  };
  // Cells of the wrong SNMP type, to check that a column is rejected by its type even when the
  // value itself looks usable.
  const snmp::SnmpVariable gauge = {"", snmp::kGauge32, uint64_t{6}};
  const snmp::SnmpVariable oid = {"", snmp::kObjectIdentifier, std::string(".1.3")};
  // Type 24 rows are skipped and types 6 and 7 count, while 71 does not. The first counting row
  // wins even when its address is not six bytes, which then gives an empty MAC without error. Any
  // wrong cell type or unequal column length makes the whole fetch fail, even after a valid first
  // row.
  const Case cases[] = {
      {"software loopback skipped", {I(24), I(6)}, {S(""), S(kMacA)}, "00:1b:a9:fe:0a:01", ""},
      {"iso88023Csmacd counts", {I(7)}, {S(kMacB)}, "30:05:5c:11:22:33", ""},
      {"several: the first", {I(6), I(6)}, {S(kMacB), S(kMacA)}, "30:05:5c:11:22:33", ""},
      {"first not 6 bytes: empty", {I(6), I(6)}, {S("\x01\x02"), S(kMacA)}, "", ""},
      {"no Ethernet interface", {I(24), I(71)}, {S(""), S(kMacA)}, "", ""},
      {"no interfaces", {}, {}, "", ""},
      {"unequal rows",
       {I(6), I(6)},
       {S(kMacA)},
       "",
       "expected equal number of rows in ifTable: 2 != 1"},
      {"ifType not INTEGER",
       {I(6), gauge},
       {S(kMacA), S(kMacB)},
       "",
       "unexpected ifType type: Gauge32"},
      {"ifPhysAddress not OCTET STRING",
       {I(24), I(6)},
       {S(kMacA), oid},
       "",
       "unexpected ifPhysAddress type: OBJECT IDENTIFIER"},
  };
  for (const Case& c : cases) {
    // A fresh fake per case keeps one case's walks out of the next; the log capture however
    // collects over all cases, and the checks after the loop depend on that.
    auto ops = std::make_shared<FakeSnmpOps>();
    ops->walks[kIfType] = Column(kIfType, c.types);
    ops->walks[kIfPhys] = Column(kIfPhys, c.phys);
    Result<std::string> r = fetchMacAddress(Conn(ops));
    EXPECT_EQ(r.err.Message(), c.err) << c.name;
    EXPECT_EQ(r.value, c.mac) << c.name;
  }
  // Logged by the "several" case: every counting address is listed in row order before the first
  // is taken.
  EXPECT_TRUE(
      cap.Has("DEV: Found multiple MAC Addresses for 192.0.2.7 : "
              "[30:05:5c:11:22:33 00:1b:a9:fe:0a:01], will pick the first one"))
      << cap.All();
  // An address that is not 6 bytes long shows as an empty text.
  EXPECT_TRUE(
      cap.Has("DEV: Found multiple MAC Addresses for 192.0.2.7 : "
              "[ 00:1b:a9:fe:0a:01], will pick the first one"))
      << cap.All();
  // Logged by the cases that find no counting interface.
  EXPECT_TRUE(cap.Has("SUPPORT: Could not find MAC Address")) << cap.All();
}

TEST(FetchMacAddressErrors, WalkErrorReturned) {
  auto ops = std::make_shared<FakeSnmpOps>();
  // The walk error comes back unchanged, both its text and its kind, unlike fetchPDLs, which logs
  // a column name instead.
  ops->walkErrors[kIfPhys] = Error::New("request timeout (after 3 retries)", ErrorKind::kTimeout);
  Result<std::string> r = fetchMacAddress(Conn(ops));
  EXPECT_EQ(r.err.Message(), "request timeout (after 3 retries)");
  EXPECT_TRUE(r.err.Is(ErrorKind::kTimeout));
}

// ---- duplex ----

constexpr const char* kMediaPathType = ".1.3.6.1.2.1.43.13.4.1.9";

class FetchDuplex : public Logged {};

TEST_F(FetchDuplex, MediaPathTypes) {
  struct Case {
    std::vector<snmp::SnmpVariable> types;
    bool duplex;
  };
  // Duplex is true once any row has type 3 or 4; the last case holds only 1, 2 and 5 and so gives
  // false.
  const Case cases[] = {
      {{I(1), I(5), I(4)}, true},  // shortEdgeBindingDuplex
      {{I(3)}, true},              // longEdgeBindingDuplex
      {{S("x"), I(3)}, true},      // an unreadable row is skipped
      {{I(1), I(2), I(5)}, false},
  };
  for (const Case& c : cases) {
    auto ops = std::make_shared<FakeSnmpOps>();
    ops->walks[kMediaPathType] = Column(kMediaPathType, c.types);
    Result<bool> r = fetchDuplex(Conn(ops));
    // Every case must succeed, including the one with a text cell, which is logged and skipped.
    EXPECT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.value, c.duplex);
  }
  EXPECT_TRUE(cap.Has("SUPPORT: Invalid media path type. not a decimal integer: \"x\""))
      << cap.All();
}

TEST(FetchDuplexErrors, NoMediaPathTable) {
  auto ops = std::make_shared<FakeSnmpOps>();
  Result<bool> r = fetchDuplex(Conn(ops));
  // Without the media path column the result is an error naming the column and table, with the
  // value left false.
  EXPECT_EQ(r.err.Message(), "unknown column: prtMediaPathType in table: prtMediaPathTable");
  EXPECT_FALSE(r.value);
}

// ---- host name ----

class BestHostname : public Logged {};

TEST_F(BestHostname, ReverseLookup) {
  fakes::FakeHostLookup lookup;
  // The first name of the reverse lookup is used and the alias ignored; trailing dots are all
  // removed, as the IPv6 name with two dots shows.
  lookup.names["192.0.2.7"] = {"printer.example.", "alias.example."};
  lookup.names["192.0.2.8"] = {};
  lookup.addrErrors["192.0.2.9"] = Error::New("lookup 192.0.2.9: Name or service not known");
  lookup.names["2001:db8::7"] = {"v6printer.example.."};

  EXPECT_EQ(bestHostname("192.0.2.7", lookup), "printer.example");
  // No names, or a failed lookup, give back the address itself; only the failure is logged.
  EXPECT_EQ(bestHostname("192.0.2.8", lookup), "192.0.2.8");
  EXPECT_EQ(bestHostname("192.0.2.9", lookup), "192.0.2.9");
  EXPECT_EQ(bestHostname("2001:db8::7", lookup), "v6printer.example");
  // No address gives an empty name.
  EXPECT_EQ(bestHostname(std::nullopt, lookup), "");
  EXPECT_TRUE(
      cap.Has("SUPPORT: Unable to resolve 192.0.2.9 to host: lookup 192.0.2.9: Name or "
              "service not known"))
      << cap.All();
  EXPECT_EQ(lookup.Asked().size(), 4u);  // nothing asked without an address
}

// ---- web page ----

class WebManagementURL : public Logged {};

TEST_F(WebManagementURL, StatusDecides) {
  struct Case {
    int status;
    bool kept;
  };
  // Statuses below 400 keep the page, and so does 401, which is also logged; other 4xx and all 5xx
  // statuses drop it.
  const Case cases[] = {{200, true}, {204, true},  {302, true},  {399, true}, {400, false},
                        {401, true}, {403, false}, {404, false}, {500, false}};
  for (const Case& c : cases) {
    // A new factory per status, so that each answer lambda sees only its own case.
    fakes::FakeHttpClientFactory f;
    f.client->answer = [&](const Context&, const http::Request&) {
      return fakes::Status(c.status);
    };
    EXPECT_EQ(webManagementURL("192.0.2.7", f.Factory()), c.kept ? "http://192.0.2.7/" : "")
        << c.status;
  }
  EXPECT_TRUE(cap.Has("DEV: Device=192.0.2.7, Web Management URL test returned status: 401"))
      << cap.All();
}

TEST_F(WebManagementURL, RequestAndClient) {
  fakes::FakeHttpClientFactory f;
  std::optional<Clock::time_point> deadline;
  f.client->answer = [&](const Context& ctx, const http::Request&) {
    deadline = ctx.Deadline();
    return fakes::Status(200);
  };
  const Clock::time_point before = Clock::now();
  // IPv6 literals are put in brackets in the URL.
  EXPECT_EQ(webManagementURL("2001:db8::7", f.Factory()), "http://[2001:db8::7]/");
  // A zone is kept, with its percent sign written as %25.
  EXPECT_EQ(webManagementURL("fe80::1%eth0", f.Factory()), "http://[fe80::1%25eth0]/");

  std::vector<http::Request> reqs = f.client->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].url, "http://[2001:db8::7]/");
  // Up to 10 redirects are allowed; the Errors test shows that running out of them drops the page.
  EXPECT_EQ(reqs[0].max_redirects, 10);
  EXPECT_TRUE(reqs[0].headers_only);  // the body is never read
  ASSERT_TRUE(deadline.has_value());
  // The request context carries a deadline about 30 seconds ahead; the one-second margin either
  // side allows for the time the call itself takes.
  EXPECT_GE(*deadline - before, std::chrono::seconds(29));
  EXPECT_LE(*deadline - before, std::chrono::seconds(31));

  // One client is built per call, so two calls record two option sets; the first is checked.
  ASSERT_EQ(f.Builds().size(), 2u);
  http::TransportOptions o = f.Builds()[0];
  EXPECT_EQ(o.ConnectTimeout, std::chrono::seconds(30));
  EXPECT_EQ(o.KeepAliveInterval, std::chrono::seconds(30));
  EXPECT_EQ(o.HandshakeTimeout, std::chrono::seconds(10));
  EXPECT_EQ(o.ContinueWaitTimeout, std::chrono::seconds(1));
  EXPECT_TRUE(o.SkipTLSVerify);
  ASSERT_TRUE(o.ProxyChooser);
  http::Request any;
  any.url = "http://192.0.2.7/";
  // The proxy chooser returns no proxy, so the device is reached directly.
  EXPECT_FALSE(o.ProxyChooser(any).value.has_value());
}

TEST_F(WebManagementURL, Errors) {
  struct Case {
    std::string message;
    bool kept;
  };
  // Connection and redirect errors drop the page, but a certificate parse error still keeps it;
  // every error is logged with its text.
  const Case cases[] = {
      {"connect to 192.0.2.7:80: Connection refused", false},
      {"stopped after 10 redirects", false},
      {"tls: failed to parse certificate: x509: negative serial number", true},
  };
  for (const Case& c : cases) {
    fakes::FakeHttpClientFactory f;
    f.client->answer = [&](const Context&, const http::Request&) {
      return Result<http::Response>{{}, Error::New(c.message)};
    };
    EXPECT_EQ(webManagementURL("192.0.2.7", f.Factory()), c.kept ? "http://192.0.2.7/" : "")
        << c.message;
    EXPECT_TRUE(cap.Has("DEV: Device=192.0.2.7: Web Management URL err: " + c.message))
        << cap.All();
  }
  fakes::FakeHttpClientFactory broken;
  // A factory that cannot build a client gives an empty URL.
  broken.fail = Error::New("tls: unknown cipher suite");
  EXPECT_EQ(webManagementURL("192.0.2.7", broken.Factory()), "");
}

// ---- ports ----

TEST(Ports, AddressFormAndOrder) {
  std::mutex mu;
  std::vector<std::string> dialed;
  std::set<Clock::duration> limits;
  const std::set<std::string> open = {"192.0.2.7:9100", "192.0.2.7:80", "192.0.2.7:631",
                                      "[2001:db8::7]:443"};
  // The recorder guards its two containers with mu in case commonPortsOpen dials from several
  // threads.
  DialFunc dial = [&](const Context&, const std::string& address, Clock::duration timeout) {
    std::lock_guard lk(mu);
    dialed.push_back(address);
    limits.insert(timeout);
    return open.count(address) ? Error() : Error::New("connection refused", ErrorKind::kNetwork);
  };
  // The open ports are expected as 80, 631 and 9100 in that order. The 443 entry is for the IPv6
  // address only, so it stays closed here.
  EXPECT_THAT(commonPortsOpen("192.0.2.7", dial), ElementsAre(80, 631, 9100));
  // As many dials as kCommonPorts has entries, and the set of limits holding a single value shows
  // that every dial used five seconds.
  EXPECT_EQ(dialed.size(), std::size(kCommonPorts));
  EXPECT_THAT(limits, ElementsAre(std::chrono::seconds(5)));
  EXPECT_TRUE(isPortOpen("2001:db8::7", 443, dial));
  EXPECT_FALSE(isPortOpen("2001:db8::7", 80, dial));
  // The IPv6 host is bracketed before the port is added.
  EXPECT_EQ(dialed.back(), "[2001:db8::7]:80");
}

// ---- the whole probe ----

constexpr const char* kSysDescrOid = ".1.3.6.1.2.1.1.1.0";
constexpr const char* kHrDeviceDescrOid = ".1.3.6.1.2.1.25.3.2.1.3.1";
constexpr const char* kStdSerialOid = ".1.3.6.1.2.1.43.5.1.1.17.1";
constexpr const char* kPrinterNameOid = ".1.3.6.1.2.1.43.5.1.1.16.1";
constexpr const char* kMemoryOid = ".1.3.6.1.2.1.25.2.2.0";
constexpr const char* kFirmwareOid = ".1.3.6.1.4.1.99999.1.1.0";
constexpr const char* kVendorSerialOid = ".1.3.6.1.4.1.99999.1.2.0";
constexpr const char* kVendorModelOid = ".1.3.6.1.4.1.99999.1.3.0";

// A small Brother device that the test catalogue knows as "device_def_acme".
std::shared_ptr<FakeSnmp> AcmeDevice() {
  auto d = std::make_shared<FakeSnmp>();
  // sysDescr ends in CR LF and the firmware value is wrapped in non-printable bytes, so the whole
  // probe has to clean both texts.
  d->SetString(kSysDescrOid, "Brother NC-8300h\r\n")
      .SetString(kHrDeviceDescrOid, "Brother LaserBox 9000")
      .SetString(kStdSerialOid, "STD-SERIAL")
      .SetString(kPrinterNameOid, "LaserBox")
      .SetInt(kMemoryOid, 524288)
      .SetString(kFirmwareOid, std::string("\x02V1.2.3\xff", 8))
      .SetString(kVendorSerialOid, "VENDOR-SERIAL")
      .SetString(kVendorModelOid, "LaserBox 9000 dn");
  // A type-24 interface with no address and a type-6 one with kMacA, so the MAC comes from the
  // second row.
  d->SetInt(".1.3.6.1.2.1.2.2.1.3.1", 24).SetInt(".1.3.6.1.2.1.2.2.1.3.2", 6);
  d->SetString(".1.3.6.1.2.1.2.2.1.6.1", "").SetString(".1.3.6.1.2.1.2.2.1.6.2", kMacA);
  // Media path types 5 and 4, so duplex is true by the second row.
  d->SetInt(".1.3.6.1.2.1.43.13.4.1.9.1.1", 5).SetInt(".1.3.6.1.2.1.43.13.4.1.9.1.2", 4);
  // Two interpreters, family 3 level 5 and family 6, giving PCL5 and PostScript.
  d->SetInt(".1.3.6.1.2.1.43.15.1.1.2.1.1", 3).SetInt(".1.3.6.1.2.1.43.15.1.1.2.1.2", 6);
  d->SetString(".1.3.6.1.2.1.43.15.1.1.3.1.1", "5").SetString(".1.3.6.1.2.1.43.15.1.1.3.1.2", "3");
  d->SetString(".1.3.6.1.2.1.43.15.1.1.5.1.1", "PCL")
      .SetString(".1.3.6.1.2.1.43.15.1.1.5.1.2", "PS");
  return d;
}

DeviceDef AcmeDef() {
  DeviceDef def;
  def.Name = "device_def_acme";
  // "(?i)" makes the pattern ignore case.
  def.Make = "(?i)brother";
  // ModelName is an expression that reads the vendor model object as a string, built here from
  // kVendorModelOid.
  def.Info.ModelName = std::string("{string(") + kVendorModelOid + ")}";
  def.Info.FirmwareMib = kFirmwareOid;
  def.Info.MemorySizeKb = kMemoryOid;
  def.Info.SerialNumber = kVendorSerialOid;
  return def;
}

Catalogue TestCatalogue(DeviceDef acme) {
  // Registers the given definition ahead of the fallback.
  Catalogue c;
  c.emptyDescriptionError = "Got empty device description";
  c.Register(std::move(acme));
  DeviceDef fallback;
  fallback.Name = "device_def_default";
  // The pattern "." matches any text, so the fallback can take a device whose make the first
  // definition's pattern misses.
  fallback.Make = ".";
  c.Register(std::move(fallback));
  return c;
}

// The device, except that Get requests of at least `failGetFrom` OIDs and walks of `failWalk`
// fail.
class Faulty : public snmp::SnmpOperations {
 public:
  // The fake device is shared, so its call log stays readable by the test that built it.
  explicit Faulty(std::shared_ptr<FakeSnmp> d) : d_(std::move(d)) {}
  // 100 OIDs is far above the seven-OID self-description Get, so no Get fails unless a test lowers
  // this.
  size_t failGetFrom = 100;
  std::string failWalk;

  Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    // Failing by request size picks out the self-description Get, which asks for several OIDs at
    // once, and leaves single-OID Gets working.
    if (oids.size() >= failGetFrom) return {{}, Error::New("request timeout (after 3 retries)")};
    return d_->Get(oids);
  }
  Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    return d_->GetNext(oids);
  }
  Result<std::vector<snmp::SnmpVariable>> WalkAll(std::string_view root) override {
    // Only a walk whose root is exactly failWalk fails; other walks reach the device.
    if (root == failWalk) return {{}, Error::New("request timeout (after 3 retries)")};
    return d_->WalkAll(root);
  }

 private:
  std::shared_ptr<FakeSnmp> d_;
};

class Probe : public Logged {
 protected:
  Result<std::optional<DeviceDescription>> Run(std::shared_ptr<snmp::SnmpOperations> ops,
                                               const DeviceDef& def = AcmeDef(),
                                               std::string deviceIP = "192.0.2.7") {
    // The catalogue is rebuilt on every Run so that one test can call Run several times with
    // different definitions.
    catalogue = TestCatalogue(def);
    snmp::DeviceConn dc;
    dc.DeviceIP = deviceIP;
    // The given operations are injected through mockSnmp, so the probe talks to the fake and not
    // to a real agent.
    dc.mockSnmp = std::make_shared<snmp::AgentConnection>(snmp::AgentConnection{ops, deviceIP});
    ProbeEnv env;
    env.catalogue = &catalogue;
    env.lookup = &lookup;
    env.httpClient = http.Factory();
    // Only ports 80 and 9100 accept, so CommonPortsOpen should list just those two; every dialed
    // address is recorded under mu, across all Runs of one test.
    env.dial = [this](const Context&, const std::string& address, Clock::duration) {
      std::lock_guard lk(mu);
      dialed.push_back(address);
      return address.ends_with(":80") || address.ends_with(":9100")
                 ? Error()
                 : Error::New("connection refused", ErrorKind::kNetwork);
    };
    return probeDeviceInfo(dc, env);
  }

  Catalogue catalogue;
  fakes::FakeHostLookup lookup;
  fakes::FakeHttpClientFactory http;
  std::mutex mu;
  std::vector<std::string> dialed;
};

TEST_F(Probe, WholeDescription) {
  lookup.names["192.0.2.7"] = {"laserbox.example."};
  // A 401 answer still keeps the web URL.
  http.client->answer = [](const Context&, const http::Request&) { return fakes::Status(401); };
  auto dev = AcmeDevice();
  Result<std::optional<DeviceDescription>> r = Run(dev);
  ASSERT_FALSE(r.err) << r.err.Message();
  ASSERT_TRUE(r.value.has_value());
  const DeviceDescription& d = *r.value;
  EXPECT_EQ(d.IPAddress, "192.0.2.7");
  EXPECT_EQ(d.Hostname, "laserbox.example");
  EXPECT_EQ(d.Make, "BROTHER");
  EXPECT_EQ(d.Model, "LaserBox 9000 dn");
  EXPECT_EQ(d.SerialNumber, "VENDOR-SERIAL");
  EXPECT_EQ(d.MacAddress, "00:1b:a9:fe:0a:01");
  EXPECT_EQ(d.Firmware, "V1.2.3");  // bytes outside printable ASCII removed
  // The memory object holds 524288 KB, and 524288 / 1024 = 512 MB.
  EXPECT_EQ(d.MemoryMb, 512);
  EXPECT_TRUE(d.Duplex);
  EXPECT_THAT(d.SupportedPDLs, ElementsAre("PCL5", "PostScript"));
  EXPECT_EQ(d.WebManagementURL, "http://192.0.2.7/");
  EXPECT_THAT(d.CommonPortsOpen, ElementsAre(80, 9100));
  EXPECT_EQ(d.deviceDefName, "device_def_acme");

  // The one Get of the self-description: the four standard objects, then the definition's.
  std::vector<std::vector<std::string>> gets;
  for (const auto& c : dev->Calls()) {
    // Gets of one or two OIDs are left out, so only the self-description request is collected.
    if (c.op == "Get" && c.oids.size() > 2) gets.push_back(c.oids);
  }
  ASSERT_EQ(gets.size(), 1u);
  // The four standard objects, then firmware, memory and serial from the definition; the object of
  // the model expression is not in this request.
  EXPECT_THAT(gets[0], ElementsAre(kSysDescrOid, kHrDeviceDescrOid, kStdSerialOid, kPrinterNameOid,
                                   kFirmwareOid, kMemoryOid, kVendorSerialOid));
}

TEST_F(Probe, ModelAndSerialFallbacks) {
  struct Case {
    std::string name;
    bool modelExpr, vendorModel, printerName, hrDeviceDescr, vendorSerial;
    std::string model, serial;
  };
  // Without a model expression the model comes from hrDeviceDescr, then the printer name. With the
  // expression but no vendor model object it comes from the printer name, then hrDeviceDescr, then
  // the model cut from sysDescr. An empty vendor serial falls back to the standard serial.
  const Case cases[] = {
      {"definition's model and serial", true, true, true, true, true, "LaserBox 9000 dn",
       "VENDOR-SERIAL"},
      {"hrDeviceDescr, standard serial", false, true, true, true, false, "Brother LaserBox 9000",
       "STD-SERIAL"},
      {"printer name", false, true, true, false, false, "LaserBox", "STD-SERIAL"},
      // The definition's model object absent: the printer name, hrDeviceDescr, sysDescr.
      {"no vendor model: printer name", true, false, true, true, true, "LaserBox", "VENDOR-SERIAL"},
      {"no vendor model: hrDeviceDescr", true, false, false, true, true, "Brother LaserBox 9000",
       "VENDOR-SERIAL"},
      {"no vendor model: sysDescr", true, false, false, false, true, "Brother NC-8300h",
       "VENDOR-SERIAL"},
  };
  for (const Case& c : cases) {
    auto dev = AcmeDevice();
    const snmp::SnmpVariable absent{"", snmp::kNoSuchInstance, std::monostate{}};
    // An absent object is answered as noSuchInstance with no value.
    auto drop = [&](const char* oid) { dev->Set({oid, absent.Type, absent.Value}); };
    if (!c.vendorModel) drop(kVendorModelOid);
    if (!c.printerName) drop(kPrinterNameOid);
    if (!c.hrDeviceDescr) drop(kHrDeviceDescrOid);
    // The serial is emptied, not removed, so the fallback from an empty value is what these rows
    // test.
    if (!c.vendorSerial) dev->SetString(kVendorSerialOid, "");
    DeviceDef def = AcmeDef();
    if (!c.modelExpr) def.Info.ModelName.clear();
    Result<std::optional<DeviceDescription>> r = Run(dev, def);
    ASSERT_FALSE(r.err) << c.name << ": " << r.err.Message();
    ASSERT_TRUE(r.value.has_value()) << c.name;
    EXPECT_EQ(r.value->Model, c.model) << c.name;
    EXPECT_EQ(r.value->SerialNumber, c.serial) << c.name;
  }
}

TEST(ModelFromSysDescr, TheWordsBeforeVersionsAndSeparators) {
  // The model keeps the words up to the first version-like token, semicolon, comma or slash. Text
  // with no word before that, a bare version, or a single word before a comma as in the last row,
  // gives empty.
  const std::pair<std::string, std::string> cases[] = {
      {"Dell S5830dn version NH62.YS.N636 kernel 3.0.0 All-N-1", "Dell S5830dn"},
      {"RICOH Aficio MP C3002 2.20 / RICOH Network Printer C model", "RICOH Aficio MP C3002"},
      {"Canon LBP6670 /P", "Canon LBP6670"},
      {"Brother NC-6800h, Firmware Ver.1.01  (08.12.12),MID 84UB05", "Brother NC-6800h"},
      {"OKI OkiLAN 9450g Rev.00.69 10/100/1000BASE Ethernet", "OKI OkiLAN 9450g"},
      {"Samsung M4080FX; V11.01.03.04_02-27-2017;Engine V1.00.06", "Samsung M4080FX"},
      {"Xerox AltaLink C8045; SS 100.002.057.09608", "Xerox AltaLink C8045"},
      {"FUJIFILM Apeos C7580", "FUJIFILM Apeos C7580"},
      {"KONICA MINOLTA bizhub C250i", "KONICA MINOLTA bizhub C250i"},
      {"Lexmark MS810 V2.15.3 kernel", "Lexmark MS810"},
      {"  ", ""},
      {"1.0.2", ""},
      {"EPSON, version 2", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(modelFromSysDescr(in), want) << in;
}

// Where the definition names no memory object, hrMemorySize is read on its own Get, so that an
// SNMPv1 agent without it does not fail the self-description.
TEST_F(Probe, MemoryFromHrMemorySize) {
  DeviceDef def = AcmeDef();
  def.Info.MemorySizeKb.clear();
  auto dev = AcmeDevice();
  Result<std::optional<DeviceDescription>> r = Run(dev, def);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value->MemoryMb, 512);
  // Counts Gets asking for the memory object alone; exactly one shows that it was left out of the
  // self-description request.
  int alone = 0;
  for (const auto& c : dev->Calls()) {
    if (c.op == "Get" && c.oids == std::vector<std::string>{kMemoryOid}) ++alone;
  }
  EXPECT_EQ(alone, 1);

  dev = AcmeDevice();
  // An agent without the object leaves MemoryMb at 0, and the probe still succeeds.
  dev->Set({kMemoryOid, snmp::kNoSuchObject, std::monostate{}});
  r = Run(dev, def);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value->MemoryMb, 0);
}

TEST_F(Probe, NoPrinterMibGivesNoDescription) {
  auto dev = std::make_shared<FakeSnmp>();
  // A device with sysDescr but no printer objects gives no description and no error, and nothing
  // is walked, dialed or fetched over HTTP afterwards.
  dev->SetString(kSysDescrOid, "Brother switch").SetString(".1.3.6.1.2.1.44.1.0", "after");
  Result<std::optional<DeviceDescription>> r = Run(dev);
  EXPECT_FALSE(r.err) << r.err.Message();
  EXPECT_FALSE(r.value.has_value());
  for (const auto& c : dev->Calls()) EXPECT_NE(c.op, "WalkAll");
  EXPECT_THAT(dialed, IsEmpty());
  EXPECT_THAT(http.Builds(), IsEmpty());
}

TEST_F(Probe, Failures) {
  {  // a model-name expression whose object the device lacks, and nothing else names it
    DeviceDef def = AcmeDef();
    // The device lacks this object and the printer name and hrDeviceDescr are absent. sysDescr is
    // one word, which modelFromSysDescr turns into an empty model, so nothing can stand in and the
    // missing OID fails the probe.
    def.Info.ModelName = "{string(.1.3.6.1.4.1.99999.7.7.0)}";
    auto dev = AcmeDevice();
    for (const char* oid : {kPrinterNameOid, kHrDeviceDescrOid}) {
      dev->Set({oid, snmp::kNoSuchInstance, std::monostate{}});
    }
    dev->SetString(kSysDescrOid, "Brother");
    Result<std::optional<DeviceDescription>> r = Run(dev, def);
    EXPECT_EQ(r.err.Message(), "No such OID: .1.3.6.1.4.1.99999.7.7.0");
    EXPECT_FALSE(r.value.has_value());
  }
  {  // a make outside the make table
    auto dev = AcmeDevice();
    // Both texts hold the letters only inside longer words, so the make table finds nothing; the
    // error quotes sysDescr, hrDeviceDescr and the printer name joined by spaces.
    dev->SetString(kSysDescrOid, "Brotherhood NC").SetString(kHrDeviceDescrOid, "Brothers 1");
    DeviceDef def = AcmeDef();
    def.Make = "Brother";
    Result<std::optional<DeviceDescription>> r = Run(dev, def);
    EXPECT_EQ(r.err.Message(), "Could not find make in 'Brotherhood NC Brothers 1 LaserBox'");
    EXPECT_FALSE(r.value.has_value());
  }
  {  // the Get of the self-description
    auto ops = std::make_shared<Faulty>(AcmeDevice());
    // Gets of four or more OIDs fail, which hits the self-description request, and its error is
    // returned unchanged.
    ops->failGetFrom = 4;
    Result<std::optional<DeviceDescription>> r = Run(ops);
    EXPECT_EQ(r.err.Message(), "request timeout (after 3 retries)");
  }
  {  // the connection itself: the matching step's request
    auto dev = AcmeDevice();
    // The request error of the matching step is returned as the probe's error.
    dev->fail = Error::New("request timeout (after 3 retries)");
    EXPECT_EQ(Run(dev).err.Message(), "request timeout (after 3 retries)");
  }
}

TEST_F(Probe, OddAnswersAreLogged) {
  auto dev = AcmeDevice();
  // Wrong types and absent values blank their field and are logged instead of failing the probe;
  // the integer printer name is only logged.
  dev->Set({kStdSerialOid, snmp::kGauge32, uint64_t{77}});
  dev->SetInt(kPrinterNameOid, 5);
  dev->Set({kFirmwareOid, snmp::kNoSuchInstance, std::monostate{}});
  dev->Set({kVendorSerialOid, snmp::kIpAddress, std::string("192.0.2.1")});
  dev->Set({kMemoryOid, snmp::kNoSuchObject, std::monostate{}});
  DeviceDef def = AcmeDef();
  // Without the model expression the model comes from hrDeviceDescr, so the odd printer name does
  // not affect it.
  def.Info.ModelName.clear();
  Result<std::optional<DeviceDescription>> r = Run(dev, def);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value->SerialNumber, "");
  EXPECT_EQ(r.value->Firmware, "");
  EXPECT_EQ(r.value->MemoryMb, 0);
  for (const char* line : {
           "ERROR: Unexpected type of SNMP response to .1.3.6.1.2.1.43.5.1.1.17.1: uint64",
           "ERROR: Unexpected response: OID=.1.3.6.1.2.1.43.5.1.1.16.1 value=5",
           "DEV: Device=192.0.2.7: Could not get the value: OID=.1.3.6.1.4.1.99999.1.1.0",
           "ERROR: Unexpected type of SNMP response to .1.3.6.1.4.1.99999.1.2.0: string",
           "DEV: Device=192.0.2.7: No such object available: OID=.1.3.6.1.2.1.25.2.2.0",
       }) {
    EXPECT_TRUE(cap.Has(line)) << line << "\n" << cap.All();
  }
}

TEST_F(Probe, DegradedTables) {
  auto dev = AcmeDevice();
  // A wrong-typed ifType cell fails the MAC step, which is logged with the device and leaves
  // MacAddress empty.
  dev->Set({".1.3.6.1.2.1.2.2.1.3.2", snmp::kGauge32, uint64_t{6}});
  // Both media path cells are text and are skipped, so no row gives duplex.
  dev->SetString(".1.3.6.1.2.1.43.13.4.1.9.1.1", "x")
      .SetString(".1.3.6.1.2.1.43.13.4.1.9.1.2", "y");
  Result<std::optional<DeviceDescription>> r = Run(dev);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value->MacAddress, "");
  EXPECT_FALSE(r.value->Duplex);
  EXPECT_TRUE(
      cap.Has("SUPPORT: Device=192.0.2.7: Unable to determine MAC address: unexpected "
              "ifType type: Gauge32"))
      << cap.All();

  auto noPaths = std::make_shared<Faulty>(AcmeDevice());
  // A failing media path walk is reported by column and table name, the same as an absent table,
  // and Duplex stays false.
  noPaths->failWalk = ".1.3.6.1.2.1.43.13.4.1.9";
  r = Run(noPaths);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_FALSE(r.value->Duplex);
  EXPECT_TRUE(
      cap.Has("SUPPORT: Device=192.0.2.7: Unable to determine duplex setting: unknown "
              "column: prtMediaPathType in table: prtMediaPathTable"))
      << cap.All();
}

TEST_F(Probe, HostNames) {
  {  // a name that does not resolve: nothing is tried from outside
    // A name that does not resolve leaves the IP address and host name empty; the probe still
    // succeeds over the injected SNMP connection.
    Result<std::optional<DeviceDescription>> r = Run(AcmeDevice(), AcmeDef(), "printer.invalid");
    ASSERT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.value->IPAddress, "");
    EXPECT_EQ(r.value->Hostname, "");
    EXPECT_EQ(r.value->WebManagementURL, "");
    EXPECT_THAT(r.value->CommonPortsOpen, IsEmpty());
    EXPECT_THAT(dialed, IsEmpty());
    EXPECT_THAT(http.Builds(), IsEmpty());
    // Only the forward lookup was made; no reverse lookup follows without an address.
    EXPECT_THAT(lookup.Asked(), ElementsAre("host printer.invalid"));
  }
  {  // a name with an IPv6 address: its canonical text, in brackets where a port follows
    // The lookup returns the IPv6 address first and it is the one used, written in lowercase
    // compressed form.
    lookup.hosts["printer.example"] = {"2001:DB8:0:0::7", "192.0.2.7"};
    lookup.names["2001:db8::7"] = {"printer.example."};
    Result<std::optional<DeviceDescription>> r = Run(AcmeDevice(), AcmeDef(), "printer.example");
    ASSERT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.value->IPAddress, "2001:db8::7");
    EXPECT_EQ(r.value->Hostname, "printer.example");
    EXPECT_EQ(r.value->WebManagementURL, "http://[2001:db8::7]/");
    EXPECT_THAT(r.value->CommonPortsOpen, ElementsAre(80, 9100));
    EXPECT_THAT(dialed, ::testing::Contains("[2001:db8::7]:9100"));
  }
  {  // an IPv4-mapped literal is written as plain IPv4; a reverse lookup without a name
    // dialed is cleared because the fixture keeps recording across Run calls within one test.
    dialed.clear();
    // The reverse lookup of the plain IPv4 form fails, so the host name falls back to the address
    // text.
    lookup.addrErrors["192.0.2.7"] = Error::New("lookup 192.0.2.7: Name or service not known");
    Result<std::optional<DeviceDescription>> r = Run(AcmeDevice(), AcmeDef(), "::ffff:192.0.2.7");
    ASSERT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.value->IPAddress, "192.0.2.7");
    EXPECT_EQ(r.value->Hostname, "192.0.2.7");
    EXPECT_EQ(r.value->WebManagementURL, "http://192.0.2.7/");
    EXPECT_THAT(dialed, ::testing::Contains("192.0.2.7:80"));
  }
}

}  // namespace
}  // namespace cv::snmpdeviceinfo::detail
