/*
 * Tests how a device definition is chosen for a device and the SNMP reads that choice rests on.
 * Fake devices answer from memory: Device, a FakeSnmp that can fail chosen Gets, or ScriptedOps,
 * whose answers are lambdas that also record what was asked. getBestMatchDevice is run against
 * both built-in catalogues and against small catalogues built with Def, and its log lines are read
 * back through LoggedTest's cap. The reads it uses (the two description texts, the Printer MIB
 * check, the rebadged model and each verification) are checked for the OIDs they ask and for how
 * answers map to results. Last come checks on the catalogue data itself: order, the differences
 * between the two catalogues, and whether every expression parses.
 */
#include "snmpdeviceinfo/devicedef.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>

#include "base/cvlog.h"
#include "base/dump.h"
#include "base/regex.h"
#include "fakes/fake_snmp.h"
#include "fakes/log_capture.h"
#include "snmpdeviceinfo/expression.h"
#include "snmpdeviceinfo/tables.h"

namespace cv::snmpdeviceinfo {
namespace {

using fakes::CaptureStream;
using fakes::FakeSnmp;
using fakes::LoggedTest;

// sysDescr.0 and hrDeviceDescr.1 hold the texts that make and model patterns are matched against.
constexpr const char* kSysDescr = ".1.3.6.1.2.1.1.1.0";
constexpr const char* kHrDeviceDescr = ".1.3.6.1.2.1.25.3.2.1.3.1";
// Lies inside the Printer MIB subtree .1.3.6.1.2.1.43, so a GetNext on that subtree finds it and
// the device counts as a printer.
constexpr const char* kPrtFirst = ".1.3.6.1.2.1.43.5.1.1.17.1";  // prtGeneralSerialNumber.1
// Vendor objects read by the verification functions; a test sets one (or makes its Get fail) to
// steer which definition is chosen.
constexpr const char* kHpM277Object = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0";
constexpr const char* kLexmarkObject = ".1.3.6.1.4.1.641.6.4.1.1.1.2.1.1";
constexpr const char* kXeroxObject = ".1.3.6.1.4.1.253.8.53.13.2.1.8.1.20.1";
// The object getRebadgedDeviceModel reads; the tests below show that 37 is the value that selects
// the rebadged Lexmark definition.
constexpr const char* kRebadgedModel = ".1.3.6.1.4.1.641.7.3.7.3.1.3.403.1";

// A FakeSnmp whose Get of some OIDs fails.
class Device : public FakeSnmp {
 public:
  // A request that names any of these OIDs fails as a whole, even when the other OIDs in it exist.
  std::set<std::string> failingGets;
  // Checks every OID of the request before delegating, so one failing OID in a multi-OID Get fails
  // the whole request.
  Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    for (const auto& o : oids) {
      if (failingGets.count(o)) return {{}, Error::New("request timeout")};
    }
    return FakeSnmp::Get(oids);
  }
};

// A printer with the two self-description texts (each set when not empty) and the Printer MIB.
std::shared_ptr<Device> Printer(const std::string& sysDescr, const std::string& hrDeviceDescr) {
  auto d = std::make_shared<Device>();
  // An empty text leaves the object absent instead of storing an empty string.
  if (!sysDescr.empty()) d->SetString(kSysDescr, sysDescr);
  if (!hrDeviceDescr.empty()) d->SetString(kHrDeviceDescr, hrDeviceDescr);
  // Always set, so every Printer passes the Printer MIB check and only the texts and vendor
  // objects decide the outcome.
  d->SetString(kPrtFirst, "SN1");
  return d;
}

snmp::AgentConnection Conn(std::shared_ptr<snmp::SnmpOperations> ops) {
  // The fixed address is what the log lines checked in RuleLogLines print as device=.
  return snmp::AgentConnection{std::move(ops), "192.0.2.1"};
}

// Operations whose answers a test writes as functions.
class ScriptedOps : public snmp::SnmpOperations {
 public:
  // Both lambdas must be set by the test before the code under test calls them. Only Get requests
  // are recorded in asked; GetNext requests are not.
  std::function<Result<snmp::SnmpResponse>(const std::vector<std::string>&)> get, getNext;
  std::vector<std::vector<std::string>> asked;
  Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    asked.push_back(oids);
    return get(oids);
  }
  Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    return getNext(oids);
  }
  Result<std::vector<snmp::SnmpVariable>> WalkAll(std::string_view) override {
    // WalkAll is not scripted and always answers with an error.
    return {{}, Error::New("not scripted")};
  }
};

snmp::SnmpResponse Answer(std::vector<snmp::SnmpVariable> vars) { return {std::move(vars)}; }

// Folds an error, an absent definition and a chosen name into one string, so a single EXPECT_EQ
// covers all three outcomes.
std::string NameOf(const Result<std::optional<DeviceDef>>& r) {
  if (r.err) return "error: " + r.err.Message();
  return r.value ? r.value->Name : "none";
}

// --- the built-in catalogues ---

struct MatchCase {
  std::string what;
  std::string sysDescr, hrDeviceDescr;
  // Optional; it runs on the fresh device before either catalogue is asked.
  std::function<void(Device&)> setup;
  std::string probe, collector;  // expected definition names
};

TEST(BuiltInMatching, ChoosesTheDefinitionOfEachFamily) {
  // Each lambda plants what one verification looks for. xeroxFails makes the Xerox Get time out,
  // and a failed verification counts as a refusal. model12 and model37 set the rebadged-model
  // object.
  auto hpM277 = [](Device& d) { d.SetInt(kHpM277Object, 15232); };
  auto lexmark = [](Device& d) { d.SetInt(kLexmarkObject, 1); };
  auto xerox = [](Device& d) { d.SetString(kXeroxObject, "Total Impressions"); };
  auto model37 = [](Device& d) { d.SetInt(kRebadgedModel, 37); };
  auto model12 = [](Device& d) { d.SetInt(kRebadgedModel, 12); };
  auto xeroxFails = [](Device& d) { d.failingGets.insert(kXeroxObject); };
  // Catalogue order decides ties. "SHARP MX-3570N Samsung" gets Samsung because Samsung is
  // registered before Sharp, whatever order the words have in the text. The probe catalogue has
  // FUJIFILM where the collector has EPSON, so each of those devices falls to the default in the
  // catalogue that lacks its family. Only the probe catalogue's Konica make matches Develop.
  const std::vector<MatchCase> cases = {
      {"HP with the M277 object", "HP ETHERNET MULTI-ENVIRONMENT", "HP LaserJet MFP M130nw", hpM277,
       "device_def_hpm277", "device_def_hpm277"},
      {"HP without it", "HP ETHERNET MULTI-ENVIRONMENT", "HP LaserJet 400", nullptr,
       "device_def_hp", "device_def_hp"},
      {"Lexmark with the MPS object", "Lexmark MX510de version M", "", lexmark,
       "device_def_lexmark_standard", "device_def_lexmark_standard"},
      {"Lexmark without it", "Lexmark T640 version NS.NP.N219", "", nullptr,
       "device_def_lexmark_basic", "device_def_lexmark_basic"},
      {"ComColor on Linux, whatever follows", "Linux Kyocera ComColor FW5230 Samsung", "", nullptr,
       "device_def_riso", "device_def_riso"},
      {"Linux without a RISO model is nothing known", "Linux 4.19", "", nullptr,
       "device_def_default", "device_def_default"},
      {"two make-only families: the first", "SHARP MX-3570N Samsung", "", nullptr,
       "device_def_samsung", "device_def_samsung"},
      {"unknown make", "Brother NC-6800h", "Brother HL-5370DW series", nullptr,
       "device_def_default", "device_def_default"},
      {"Xerox answering its object", "Xerox AltaLink C8045", "", xerox, "device_def_xerox",
       "device_def_xerox"},
      {"Xerox whose verification fails", "Xerox AltaLink C8045", "", xeroxFails,
       "device_def_default", "device_def_default"},
      {"Dell answering the Xerox object", "Dell C3760dn", "", xerox, "device_def_xerox",
       "device_def_xerox"},
      {"FUJIFILM without the model object", "FUJIFILM Apeos C7580", "", nullptr,
       "device_def_fujifilm", "device_def_default"},
      {"FUJIFILM with another model number", "FUJIFILM Apeos C7580", "", model12,
       "device_def_fujifilm", "device_def_default"},
      {"FUJIFILM on Lexmark engine 37", "FUJIFILM ApeosPort Print C5570", "", model37,
       "device_def_lexmark_standard_rebadged_to_ff", "device_def_lexmark_standard_rebadged_to_ff"},
      {"EPSON", "EPSON Built-in", "EPSON WF-C5790BA", nullptr, "device_def_default",
       "device_def_epson"},
      {"Develop only in the probe catalogue", "Develop ineo+ 250i", "", nullptr,
       "device_def_konica", "device_def_default"},
      {"empty sysDescr, make in hrDeviceDescr", "", "KONICA MINOLTA bizhub C250i", nullptr,
       "device_def_konica", "device_def_konica"},
      {"OKI", "OKI OkiLAN 9450g", "", nullptr, "device_def_toshiba", "device_def_toshiba"},
  };
  for (const MatchCase& c : cases) {
    // A fresh device per case keeps one case's setup from leaking into the next; both catalogues
    // are asked about the same device.
    auto dev = Printer(c.sysDescr, c.hrDeviceDescr);
    if (c.setup) c.setup(*dev);
    EXPECT_EQ(NameOf(getBestMatchDevice(probeCatalogue(), Conn(dev))), c.probe) << c.what;
    EXPECT_EQ(NameOf(getBestMatchDevice(collectorCatalogue(), Conn(dev))), c.collector) << c.what;
  }
}

TEST(BuiltInMatching, RefusesAnEmptyDescriptionWithEachCataloguesWording) {
  auto dev = Printer("", "");
  // A whitespace-only sysDescr is trimmed to empty, and hrDeviceDescr is absent. Each catalogue
  // reports this with its own emptyDescriptionError text, which differ only in the capital letter.
  dev->SetString(kSysDescr, "  \r\n");
  EXPECT_EQ(NameOf(getBestMatchDevice(probeCatalogue(), Conn(dev))),
            "error: Got empty device description");
  EXPECT_EQ(NameOf(getBestMatchDevice(collectorCatalogue(), Conn(dev))),
            "error: got empty device description");
}

TEST_F(LoggedTest, DeviceWithoutPrinterMibYieldsNoDefinition) {
  auto dev = std::make_shared<FakeSnmp>();
  dev->SetString(kSysDescr, "Linux router 5.10");
  // The first object after the Printer MIB, so the GetNext lands outside the subtree. The result
  // is no definition and no error, with an "Ignored device" log line that quotes both texts.
  dev->SetString(".1.3.6.1.4.1.8072.1.1", "next after the Printer MIB");
  Result<std::optional<DeviceDef>> r = getBestMatchDevice(probeCatalogue(), Conn(dev));
  EXPECT_FALSE(r.err);
  EXPECT_FALSE(r.value.has_value());
  EXPECT_EQ(cap.Starting("DEV: Ignored"),
            std::vector<std::string>{
                "DEV: Ignored device: sysDescr='Linux router 5.10' hrDeviceDescr=''"});
}

TEST_F(LoggedTest, DefaultAndIgnoredMakeOnlyDefinitionsAreLogged) {
  auto dev = Printer("Brother NC-6800h", "Brother HL-5370DW series");
  // Brother matches no make, so the default is taken and logged with both texts.
  EXPECT_EQ(NameOf(getBestMatchDevice(probeCatalogue(), Conn(dev))), "device_def_default");
  EXPECT_EQ(cap.Starting("DEV: Use default"),
            std::vector<std::string>{"DEV: Use default device definition: sysDescr='Brother "
                                     "NC-6800h' hrDeviceDescr='Brother HL-5370DW series'"});

  // Both Sharp and Toshiba match as make-only. The first registered is kept, and the later one is
  // logged with its full dump.
  dev = Printer("SHARP MX-3570N Toshiba", "");
  EXPECT_EQ(NameOf(getBestMatchDevice(collectorCatalogue(), Conn(dev))), "device_def_sharp");
  auto ignored = cap.Starting("DEV: Found several device defs, ignore this one: ");
  ASSERT_EQ(ignored.size(), 1u);
  const DeviceDef* toshiba = collectorCatalogue().Find("device_def_toshiba");
  ASSERT_NE(toshiba, nullptr);
  EXPECT_EQ(ignored[0], "DEV: Found several device defs, ignore this one: " + dump::Dump(*toshiba));
}

TEST(DeviceDefDump, ShowsWhetherTheOperationsAreSet) {
  const DeviceDef* hpm277 = probeCatalogue().Find("device_def_hpm277");
  ASSERT_NE(hpm277, nullptr);
  std::string text = dump::Dump(*hpm277);
  // The dump shows whether each operation is set as "set" instead of its contents, and counter
  // expressions appear verbatim, OIDs in braces.
  EXPECT_TRUE(text.starts_with("snmpdeviceinfo.DeviceDef{\n    Name: "));
  regex::Regex verify(R"(\n    VerifyFunc: +set,\n    EnhanceSuppliesFunc: +set,\n}$)");
  EXPECT_TRUE(verify.PartialMatch(text)) << text;
  EXPECT_NE(text.find("{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} * 2"), std::string::npos);
}

// --- matching rules, on a catalogue of our own ---

DeviceDef Def(std::string name, std::string make, std::string model = "",
              std::function<Result<bool>(const snmp::AgentConnection&)> verify = nullptr) {
  // A minimal definition: name, make pattern, optional model pattern and optional verify, with no
  // counters or info.
  DeviceDef d;
  d.Name = std::move(name);
  d.Make = std::move(make);
  d.Model = std::move(model);
  d.Verify = std::move(verify);
  return d;
}

// Verify stubs: No refuses, and Broken returns an error, which the matching treats as a refusal.
Result<bool> Yes(const snmp::AgentConnection&) { return {true, {}}; }
Result<bool> No(const snmp::AgentConnection&) { return {false, {}}; }
Result<bool> Broken(const snmp::AgentConnection&) { return {false, Error::New("boom")}; }

// Keeps the ERROR lines of invalid patterns out of the test output.
class MatchingRules : public LoggedTest {};

struct RuleCase {
  std::string what;
  std::vector<DeviceDef> defs;
  std::string expected;
};

TEST_F(MatchingRules, ModelBeforeVerifiedBeforeMakeOnlyBeforeDefault) {
  // The order checked here: the first definition whose make and model both match is returned at
  // once; otherwise the first whose verify returns true; otherwise the first make-only match;
  // otherwise the definition named device_def_default, whose own make is never tried. A definition
  // with a model that does not match is skipped and does not fall back to make-only. Patterns that
  // fail to compile are skipped, and a pattern whose first match is empty ("Q*") counts as no
  // match. With sysDescr empty the text is " Acme X1", which shows sysDescr and hrDeviceDescr are
  // joined with a space.
  const std::vector<RuleCase> cases = {
      {"model match wins at once, before a verified definition",
       {Def("verified", "Acme", "", Yes), Def("model", "Acme", "X1"), Def("later", "Acme", "X")},
       "model"},
      {"a model that is not found skips the definition",
       {Def("model", "Acme", "Z9"), Def("make", "Acme")},
       "make"},
      {"verified beats an earlier make-only",
       {Def("make", "Acme"), Def("verified", "Acme", "", Yes)},
       "verified"},
      {"the first verified is kept",
       {Def("v1", "Acme", "", Yes), Def("v2", "Acme", "", Yes)},
       "v1"},
      {"a make-only after a verified one is not taken",
       {Def("verified", "Acme", "", Yes), Def("make", "Acme")},
       "verified"},
      {"a refused or failed verification skips",
       {Def("no", "Acme", "", No), Def("broken", "Acme", "", Broken), Def("make", "Acme")},
       "make"},
      {"the first make-only", {Def("m1", "Acme"), Def("m2", "X1")}, "m1"},
      {"default only when nothing matches",
       {Def("device_def_default", ""), Def("other", "Zeta")},
       "device_def_default"},
      {"default is never matched, even when listed first with a make",
       {Def("device_def_default", "Acme"), Def("make", "Acme")},
       "make"},
      {"invalid make and model are skipped",
       {Def("badmake", "Acme("), Def("badmodel", "Acme", "X1("), Def("make", "Acme")},
       "make"},
      {"an empty first match is no match", {Def("empty", "Q*"), Def("make", "Acme")}, "make"},
      {"the match text starts with a space when sysDescr is empty",
       {Def("space", "^ Acme X1$")},
       "space"},
  };
  for (const RuleCase& c : cases) {
    Catalogue cat;
    // Each case gets a fresh catalogue. Only the case whose description mentions an empty sysDescr
    // runs with an empty sysDescr; all others use "Acme".
    cat.emptyDescriptionError = "empty";
    for (const DeviceDef& d : c.defs) cat.Register(d);
    std::string sys = c.what.find("sysDescr is empty") != std::string::npos ? "" : "Acme";
    auto dev = Printer(sys, "Acme X1");
    EXPECT_EQ(NameOf(getBestMatchDevice(cat, Conn(dev))), c.expected) << c.what;
  }
}

TEST_F(MatchingRules, UnknownDeviceWithoutDefault) {
  Catalogue cat;
  cat.Register(Def("other", "Zeta"));
  auto dev = Printer("Acme 1", "Acme X1");
  // Without a registered default, a device that matches nothing is an error that quotes both
  // texts.
  EXPECT_EQ(NameOf(getBestMatchDevice(cat, Conn(dev))),
            "error: unknown device: sysDescr='Acme 1' hrDeviceDescr='Acme X1'");
}

TEST_F(LoggedTest, RuleLogLines) {
  Catalogue cat;
  cat.Register(Def("v1", "Acme", "", Yes));
  cat.Register(Def("broken", "Acme", "", Broken));
  cat.Register(Def("v2", "Acme", "", Yes));
  cat.Register(Def("badmake", "Acme("));
  auto dev = Printer("Acme", "");
  // v1 is kept, yet v2's verify is still called and returns true, which is logged with v2's dump
  // (defs[2]). So every verification runs even after the first true.
  EXPECT_EQ(NameOf(getBestMatchDevice(cat, Conn(dev))), "v1");
  // Broken's error is logged with the device address and does not stop the matching.
  EXPECT_EQ(cap.Starting("DEV: Fail"),
            std::vector<std::string>{"DEV: Fail to verify device definition: boom "
                                     "device=192.0.2.1"});
  EXPECT_EQ(cap.Starting("DEV: Multiple"),
            std::vector<std::string>{
                "DEV: Multiple verification functions returned true for device def: " +
                dump::Dump(cat.defs[2])});
  // The pattern "Acme(" gives exactly one ERROR line, carrying the regex library's "missing )"
  // message.
  auto errors = cap.Starting("ERROR: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("missing )"), std::string::npos) << errors[0];
}

TEST_F(MatchingRules, RequestErrorsAreReturned) {
  Catalogue cat;
  cat.Register(Def("make", "Acme"));
  auto dev = Printer("Acme", "");
  // With fail set, every request fails, and its message comes back unchanged as the matching
  // error.
  dev->fail = Error::New("request timeout (after 3 retries)");
  EXPECT_EQ(NameOf(getBestMatchDevice(cat, Conn(dev))), "error: request timeout (after 3 retries)");

  // Get works but the GetNext of the Printer MIB check fails, and that error is returned too.
  auto ops = std::make_shared<ScriptedOps>();
  ops->get = [](const std::vector<std::string>&) -> Result<snmp::SnmpResponse> {
    return {Answer({{kSysDescr, snmp::kOctetString, std::string("Acme")}}), {}};
  };
  ops->getNext = [](const std::vector<std::string>&) -> Result<snmp::SnmpResponse> {
    return {{}, Error::New("getnext failed")};
  };
  EXPECT_EQ(NameOf(getBestMatchDevice(cat, Conn(ops))), "error: getnext failed");
}

TEST(RegisterDeathTest, FaultsOfTheBuiltInDataStopTheProgram) {
  // The threadsafe style re-executes the test binary for each death statement. Logging is sent to
  // stderr inside the child so the expected ERROR text can be matched there. A definition without
  // a name, or a second definition with the same name, exits with code 1.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cvlog::SetOutput(cvlog::StandardError());
        Catalogue cat;
        cat.Register(DeviceDef{});
      },
      ::testing::ExitedWithCode(1), "ERROR: Definition does not have a name!");
  EXPECT_EXIT(
      {
        cvlog::SetOutput(cvlog::StandardError());
        Catalogue cat;
        cat.Register(Def("twice", "A"));
        cat.Register(Def("twice", "B"));
      },
      ::testing::ExitedWithCode(1), "ERROR: Duplicate device definition name");
}

// --- the SNMP reads ---

TEST(GetDeviceDescription, TrimsAndTakesOnlyTheExactNames) {
  struct Case {
    std::string what;
    std::vector<snmp::SnmpVariable> vars;
    std::string sys, hr;
  };
  // Values are taken only when the name matches exactly, leading dot included, and the type is
  // OCTET STRING. Spaces, tabs, CR and LF are trimmed from both ends. noSuchObject and
  // noSuchInstance leave the field empty, and so do answers in another order with wrong names or
  // types.
  const std::vector<Case> cases = {
      {"both, trimmed",
       {{kSysDescr, snmp::kOctetString, std::string(" \tHP LaserJet\r\n")},
        {kHrDeviceDescr, snmp::kOctetString, std::string("M130nw  ")}},
       "HP LaserJet",
       "M130nw"},
      {"answer order does not matter",
       {{kHrDeviceDescr, snmp::kOctetString, std::string("hr")},
        {kSysDescr, snmp::kOctetString, std::string("sys")}},
       "sys",
       "hr"},
      {"missing objects leave the fields empty",
       {{kSysDescr, snmp::kNoSuchObject, std::monostate{}},
        {kHrDeviceDescr, snmp::kNoSuchInstance, std::monostate{}}},
       "",
       ""},
      {"other names and types are ignored",
       {{".1.3.6.1.2.1.1.1.0.0", snmp::kOctetString, std::string("sys")},
        {"1.3.6.1.2.1.25.3.2.1.3.1", snmp::kOctetString, std::string("hr")},
        {kSysDescr, snmp::kInteger, int64_t{5}}},
       "",
       ""},
  };
  for (const Case& c : cases) {
    auto ops = std::make_shared<ScriptedOps>();
    ops->get = [&](const std::vector<std::string>&) -> Result<snmp::SnmpResponse> {
      return {Answer(c.vars), {}};
    };
    Result<DeviceDescriptionTexts> r = getDeviceDescription(Conn(ops));
    ASSERT_FALSE(r.err) << c.what;
    EXPECT_EQ(r.value.sysDescr, c.sys) << c.what;
    EXPECT_EQ(r.value.hrDeviceDescr, c.hr) << c.what;
    // Both texts are read in one Get, sysDescr first.
    ASSERT_EQ(ops->asked.size(), 1u);
    EXPECT_EQ(ops->asked[0], (std::vector<std::string>{kSysDescr, kHrDeviceDescr}));
  }
  auto ops = std::make_shared<ScriptedOps>();
  ops->get = [](const std::vector<std::string>&) -> Result<snmp::SnmpResponse> {
    return {{}, Error::New("request timeout")};
  };
  EXPECT_EQ(getDeviceDescription(Conn(ops)).err.Message(), "request timeout");
}

TEST(HavePrinterMib, OneVariableInsideTheSubtree) {
  struct Case {
    std::string what;
    std::vector<snmp::SnmpVariable> vars;
    bool expected;
  };
  // True only when the answer has exactly one variable and its name lies under .1.3.6.1.2.1.43 on
  // a dot boundary, so .430 does not count. endOfMibView is false even when the name is inside,
  // and so are no answer or two answers.
  const std::vector<Case> cases = {
      {"inside", {{".1.3.6.1.2.1.43.5.1.1.1.1", snmp::kInteger, int64_t{1}}}, true},
      {"past the subtree", {{".1.3.6.1.2.1.44.1.0", snmp::kInteger, int64_t{1}}}, false},
      {"a sibling with the same digits",
       {{".1.3.6.1.2.1.430.1", snmp::kInteger, int64_t{1}}},
       false},
      {"end of the MIB view",
       {{".1.3.6.1.2.1.43.5", snmp::kEndOfMibView, std::monostate{}}},
       false},
      {"no variable", {}, false},
      {"two variables",
       {{".1.3.6.1.2.1.43.5.1.1.1.1", snmp::kInteger, int64_t{1}},
        {".1.3.6.1.2.1.43.5.1.1.1.2", snmp::kInteger, int64_t{1}}},
       false},
  };
  for (const Case& c : cases) {
    auto ops = std::make_shared<ScriptedOps>();
    std::vector<std::string> asked;
    ops->getNext = [&](const std::vector<std::string>& oids) -> Result<snmp::SnmpResponse> {
      asked = oids;
      return {Answer(c.vars), {}};
    };
    Result<bool> r = havePrinterMIB(Conn(ops));
    EXPECT_FALSE(r.err) << c.what;
    EXPECT_EQ(r.value, c.expected) << c.what;
    // The GetNext starts at the subtree root itself.
    EXPECT_EQ(asked, std::vector<std::string>{".1.3.6.1.2.1.43"}) << c.what;
  }
  auto ops = std::make_shared<ScriptedOps>();
  ops->getNext = [](const std::vector<std::string>&) -> Result<snmp::SnmpResponse> {
    return {{}, Error::New("request timeout")};
  };
  Result<bool> r = havePrinterMIB(Conn(ops));
  EXPECT_FALSE(r.value);
  // A request error gives false together with the error.
  EXPECT_EQ(r.err.Message(), "request timeout");
}

TEST(GetRebadgedDeviceModel, ByTheAnswersTag) {
  struct Case {
    snmp::SnmpVariable var;
    int64_t model;
    std::string err;
  };
  // The request names the OID without the leading dot that the answer variables carry, and the
  // error messages quote it in that form.
  const std::string oid = "1.3.6.1.4.1.641.7.3.7.3.1.3.403.1";
  // INTEGER gives the model. NULL, noSuchObject and noSuchInstance give -1 without an error. Any
  // other type gives -1 and an error naming the type.
  const std::vector<Case> cases = {
      {{kRebadgedModel, snmp::kInteger, int64_t{37}}, 37, ""},
      {{kRebadgedModel, snmp::kNull, std::monostate{}}, -1, ""},
      {{kRebadgedModel, snmp::kNoSuchObject, std::monostate{}}, -1, ""},
      {{kRebadgedModel, snmp::kNoSuchInstance, std::monostate{}}, -1, ""},
      {{kRebadgedModel, snmp::kOctetString, std::string("37")},
       -1,
       "unexpected PDU type OCTET STRING: OID=" + oid},
      {{kRebadgedModel, snmp::kCounter32, uint64_t{37}},
       -1,
       "unexpected PDU type Counter32: OID=" + oid},
  };
  for (const Case& c : cases) {
    auto ops = std::make_shared<ScriptedOps>();
    ops->get = [&](const std::vector<std::string>&) -> Result<snmp::SnmpResponse> {
      return {Answer({c.var}), {}};
    };
    Result<int64_t> r = getRebadgedDeviceModel(Conn(ops));
    EXPECT_EQ(r.value, c.model) << int(c.var.Type);
    EXPECT_EQ(r.err.Message(), c.err) << int(c.var.Type);
    EXPECT_EQ(ops->asked, std::vector<std::vector<std::string>>{{oid}});
  }
  auto ops = std::make_shared<ScriptedOps>();
  ops->get = [](const std::vector<std::string>&) -> Result<snmp::SnmpResponse> {
    return {{}, Error::New("request timeout")};
  };
  Result<int64_t> r = getRebadgedDeviceModel(Conn(ops));
  EXPECT_EQ(r.value, -1);
  EXPECT_EQ(r.err.Message(), "request timeout");
}

TEST(Verification, EachOperationReadsItsObject) {
  using Fn = Result<bool> (*)(const snmp::AgentConnection&);
  struct Case {
    std::string what;
    Fn fn;
    std::string oid;
    snmp::SnmpVariable answer;
    bool expected;
  };
  const std::string xr = kXeroxObject, lx = kLexmarkObject, hp = kHpM277Object;
  // Unlike the other three objects, the rebadged model is asked without a leading dot.
  const std::string md = "1.3.6.1.4.1.641.7.3.7.3.1.3.403.1";
  // Builds an answer with no value, for the exception tags.
  auto var = [](std::string name, uint8_t tag) {
    return snmp::SnmpVariable{std::move(name), tag, std::monostate{}};
  };
  // Any present value verifies (INTEGER for HP and Lexmark, OCTET STRING for Xerox), and both
  // noSuch tags refuse. The rebadged check accepts only 37, and verifyFujifilm is its inverse: 37
  // refuses, while an absent object or any other value accepts.
  const std::vector<Case> cases = {
      {"hpm277 present", verifyHpM277, hp, {hp, snmp::kInteger, int64_t{1}}, true},
      {"hpm277 noSuchObject", verifyHpM277, hp, var(hp, snmp::kNoSuchObject), false},
      {"hpm277 noSuchInstance", verifyHpM277, hp, var(hp, snmp::kNoSuchInstance), false},
      {"lexmark present", verifyLexmarkStandard, lx, {lx, snmp::kInteger, int64_t{1}}, true},
      {"lexmark noSuchObject", verifyLexmarkStandard, lx, var(lx, snmp::kNoSuchObject), false},
      {"lexmark noSuchInstance", verifyLexmarkStandard, lx, var(lx, snmp::kNoSuchInstance), false},
      {"xerox present", verifyXerox, xr, {xr, snmp::kOctetString, std::string("x")}, true},
      {"xerox noSuchObject", verifyXerox, xr, var(xr, snmp::kNoSuchObject), false},
      {"xerox noSuchInstance", verifyXerox, xr, var(xr, snmp::kNoSuchInstance), false},
      {"rebadged 37", verifyLexmarkRebadgedToFujifilm, md, {md, snmp::kInteger, int64_t{37}}, true},
      {"rebadged other",
       verifyLexmarkRebadgedToFujifilm,
       md,
       {md, snmp::kInteger, int64_t{3}},
       false},
      {"rebadged absent", verifyLexmarkRebadgedToFujifilm, md, var(md, snmp::kNoSuchObject), false},
      {"fujifilm 37", verifyFujifilm, md, {md, snmp::kInteger, int64_t{37}}, false},
      {"fujifilm absent", verifyFujifilm, md, var(md, snmp::kNoSuchObject), true},
  };
  for (const Case& c : cases) {
    // The same ops is reused for the two extra scripts below, so asked keeps growing; it is
    // checked only after the first run.
    auto ops = std::make_shared<ScriptedOps>();
    ops->get = [&](const std::vector<std::string>&) -> Result<snmp::SnmpResponse> {
      return {Answer({c.answer}), {}};
    };
    Result<bool> r = c.fn(Conn(ops));
    EXPECT_FALSE(r.err) << c.what;
    EXPECT_EQ(r.value, c.expected) << c.what;
    EXPECT_EQ(ops->asked, std::vector<std::vector<std::string>>{{c.oid}}) << c.what;

    // A request error is the verification's error; an empty answer is a refusal.
    ops->get = [](const std::vector<std::string>&) -> Result<snmp::SnmpResponse> {
      return {{}, Error::New("request timeout")};
    };
    r = c.fn(Conn(ops));
    EXPECT_FALSE(r.value) << c.what;
    EXPECT_EQ(r.err.Message(), "request timeout") << c.what;
    ops->get = [](const std::vector<std::string>&) -> Result<snmp::SnmpResponse> {
      return {Answer({}), {}};
    };
    r = c.fn(Conn(ops));
    EXPECT_FALSE(r.err) << c.what;
    // verifyFujifilm is the only check that accepts an empty answer.
    EXPECT_EQ(r.value, c.fn == verifyFujifilm) << c.what;  // no answer counts as "not 37"
  }
}

// --- the catalogues' data ---

std::vector<std::string> Names(const Catalogue& cat) {
  std::vector<std::string> out;
  // Names come out in registration order, which is the order matching walks.
  for (const DeviceDef& d : cat.defs) out.push_back(d.Name);
  return out;
}

TEST(Catalogues, OrderAndTheTwoDifferences) {
  std::vector<std::string> probe = Names(probeCatalogue());
  std::vector<std::string> collector = Names(collectorCatalogue());
  // Sixteen definitions. This order is the tie-break order for matching, so
  // lexmark_standard_rebadged_to_ff must come before lexmark_standard.
  const std::vector<std::string> order = {"device_def_canon",
                                          "device_def_default",
                                          "device_def_fujifilm",
                                          "device_def_hp",
                                          "device_def_hpm277",
                                          "device_def_konica",
                                          "device_def_kyocera",
                                          "device_def_lexmark_basic",
                                          "device_def_lexmark_standard_rebadged_to_ff",
                                          "device_def_lexmark_standard",
                                          "device_def_ricoh",
                                          "device_def_riso",
                                          "device_def_samsung",
                                          "device_def_sharp",
                                          "device_def_toshiba",
                                          "device_def_xerox"};
  EXPECT_EQ(probe, order);
  std::vector<std::string> collectorOrder = order;
  // The catalogues differ only in slot 2 (EPSON instead of FUJIFILM) and in the Konica make at
  // slot 5, checked below.
  collectorOrder[2] = "device_def_epson";
  EXPECT_EQ(collector, collectorOrder);

  for (size_t i = 0; i < order.size(); ++i) {
    const DeviceDef& p = probeCatalogue().defs[i];
    const DeviceDef& c = collectorCatalogue().defs[i];
    // Slot 2 holds different definitions in the two catalogues, so there is nothing to compare
    // there.
    if (i == 2) continue;
    // Compared through their dump text, field by field.
    EXPECT_EQ(dump::Dump(p.Counters), dump::Dump(c.Counters)) << p.Name;
    EXPECT_EQ(dump::Dump(p.Info), dump::Dump(c.Info)) << p.Name;
    EXPECT_EQ(static_cast<bool>(p.Verify), static_cast<bool>(c.Verify)) << p.Name;
    if (i != 5) {
      EXPECT_EQ(p.Make, c.Make) << p.Name;
    }
  }
  // Only the probe catalogue's Konica pattern takes Develop devices.
  EXPECT_EQ(probeCatalogue().defs[5].Make, "(?i)Konica|Minolta|Develop");
  EXPECT_EQ(collectorCatalogue().defs[5].Make, "(?i)Konica|Minolta");

  // FUJIFILM counts like Xerox; the rebadged Lexmark like the Lexmark standard.
  const Catalogue& cat = probeCatalogue();
  // Sharing counters means a change to Xerox's counter expressions also changes FUJIFILM's, and
  // the same holds between the two Lexmark standard definitions.
  EXPECT_EQ(dump::Dump(cat.Find("device_def_fujifilm")->Counters),
            dump::Dump(cat.Find("device_def_xerox")->Counters));
  EXPECT_EQ(dump::Dump(cat.Find("device_def_lexmark_standard_rebadged_to_ff")->Counters),
            dump::Dump(cat.Find("device_def_lexmark_standard")->Counters));
  EXPECT_EQ(dump::Dump(cat.Find("device_def_lexmark_standard_rebadged_to_ff")->Info),
            dump::Dump(cat.Find("device_def_lexmark_standard")->Info));
}

// Every expression of a definition, with where it stands.
std::vector<std::pair<std::string, std::string>> Expressions(const DeviceDef& d) {
  // Unlike Counters in the fixtures test, this also collects the jobs, Scan and FaxSent vendor
  // counters and the top-level vendor list. Empty expressions are left out.
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](const std::string& where, const std::string& e) {
    if (!e.empty()) out.emplace_back(d.Name + " " + where, e);
  };
  auto vendors = [&](const std::string& g, const std::vector<counterDefVendor>& v) {
    for (const auto& x : v) add(g + " vendor " + x.Name, x.Expression);
  };
  auto group = [&](const std::string& g, const counterDefTotalOutput& t) {
    add(g + ".Total", t.Total);
    add(g + ".Color", t.Color);
    add(g + ".Grayscale", t.Grayscale);
    add(g + ".Duplex", t.Duplex);
    add(g + ".Large", t.Large);
    add(g + ".Sheets", t.Sheets);
    add(g + ".Jobs", t.Jobs);
    vendors(g, t.Vendor);
  };
  const CounterDef& c = d.Counters;
  group("TotalOutput", c.TotalOutput);
  group("Print", c.Print);
  group("Copy", c.Copy);
  add("Scan.Total", c.Scan.Total);
  add("Scan.Color", c.Scan.Color);
  add("Scan.Grayscale", c.Scan.Grayscale);
  add("Scan.Jobs", c.Scan.Jobs);
  vendors("Scan", c.Scan.Vendor);
  add("FaxSent.Total", c.FaxSent.Total);
  add("FaxSent.Jobs", c.FaxSent.Jobs);
  vendors("FaxSent", c.FaxSent.Vendor);
  // Top-level vendor counters get an empty group, so their label reads "<name>  vendor <vendor
  // name>".
  vendors("", c.Vendor);
  return out;
}

TEST(Catalogues, EveryExpressionAndTableParses) {
  // brace matches only innermost {...}, with no braces inside. The lazy bracket pattern keeps two
  // selectors on one line separate.
  const regex::Regex brace(R"({[^{}]*})");
  const regex::Regex bracket(R"(\[.*?\])");
  const regex::Regex counterTypes("^(pages|sheets|jobs|times|percentage|float)$");
  const regex::Regex oid(R"(^(\.\d+)+$)");
  for (const Catalogue* cat : {&probeCatalogue(), &collectorCatalogue()}) {
    for (const DeviceDef& d : cat->defs) {
      auto exprs = Expressions(d);
      EXPECT_FALSE(exprs.empty()) << d.Name;
      std::vector<std::string> texts;
      for (const auto& [where, e] : exprs) texts.push_back(e);
      Result<expression::MibEvaluator> ev =
          expression::NewMibEvaluatorFromExpressions(texts, d.Counters.SNMPTable);
      // All expressions of a definition must build one evaluator together with its SNMPTable, as
      // the counter collector does.
      ASSERT_FALSE(ev.err) << d.Name << ": " << ev.err.Message();

      for (const auto& [where, e] : exprs) {
        // Every selector parses and names a table of this definition.
        for (const regex::Match& m : bracket.FindAll(e)) {
          // Each selector must parse, name a table of this definition, and name a value column
          // that table has.
          Result<tables::tableSelectorInfo> sel = tables::getTableSelectorInfo(m[0].text);
          ASSERT_FALSE(sel.err) << where << ": " << sel.err.Message();
          ASSERT_TRUE(ev.value.tableMIB.tables.count(sel.value.tableName))
              << where << ": no table " << sel.value.tableName;
          const auto& cols = ev.value.tableMIB.tables.at(sel.value.tableName);
          EXPECT_TRUE(cols.count(sel.value.valueColumn)) << where << ": " << m[0].text;
          for (const std::string& cond : {sel.value.columnSeclector}) {
            // Splits the condition on commas and keeps the text before '='. For example "a=1,b=2"
            // checks column a, then column b, and stops when no comma is left.
            for (size_t start = 0; start <= cond.size();) {
              size_t comma = cond.find(',', start);
              std::string one = cond.substr(start, comma - start);
              std::string column = one.substr(0, one.find('='));
              EXPECT_TRUE(cols.count(column)) << where << ": " << m[0].text;
              if (comma == std::string::npos) break;
              start = comma + 1;
            }
          }
        }
        // With every placeholder replaced by a number, what is left is valid arithmetic.
        std::string arithmetic = e;
        // Braces are replaced first, then brackets. Each pass searches again from the start after
        // every replacement until nothing is left, so "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} *
        // 2" becomes "1 * 2".
        for (const regex::Regex* re : {&brace, &bracket}) {
          for (;;) {
            regex::Match m = re->FindFirst(arithmetic);
            if (m.empty()) break;
            arithmetic.replace(m[0].begin, m[0].end - m[0].begin, "1");
          }
        }
        // An empty FetchedVals shows that the leftover arithmetic needs no fetched value.
        expression::FetchedVals none;
        Result<expression::EvalResult> r = none.Eval(arithmetic);
        EXPECT_FALSE(r.err) << where << ": " << arithmetic << ": " << r.err.Message();
      }
      auto vendorTypes = [&](const std::vector<counterDefVendor>& v) {
        // A vendor counter's Type must be exactly one of the six words in counterTypes.
        for (const auto& x : v) EXPECT_TRUE(counterTypes.FullMatch(x.Type)) << d.Name << x.Name;
      };
      vendorTypes(d.Counters.TotalOutput.Vendor);
      vendorTypes(d.Counters.Print.Vendor);
      vendorTypes(d.Counters.Copy.Vendor);
      vendorTypes(d.Counters.Scan.Vendor);
      vendorTypes(d.Counters.FaxSent.Vendor);
      vendorTypes(d.Counters.Vendor);

      // Information: a text-valued model expression and plain OIDs.
      if (!d.Info.ModelName.empty()) {
        expression::FetchedVals vals;
        // The model expression must reference exactly one OID. That OID is given a hex-encoded
        // octet value in standardMIBValues, and the result must come out as text, not a number.
        Result<expression::ExtractedMIBs> x = expression::ExtractMIBs({d.Info.ModelName}, {});
        ASSERT_EQ(x.value.oids.size(), 1u) << d.Name;
        vals.standardMIBValues[x.value.oids[0]] = "4d6f64656c";  // "Model"
        Result<expression::EvalResult> r = vals.Eval(d.Info.ModelName);
        EXPECT_FALSE(r.err) << d.Name << ": " << r.err.Message();
        EXPECT_TRUE(r.value.IsText()) << d.Name;
        EXPECT_EQ(r.value.Text(), "Model") << d.Name;
      }
      // These fields are plain dotted OIDs with a leading dot, not expressions.
      for (const std::string* o :
           {&d.Info.FirmwareMib, &d.Info.MemorySizeKb, &d.Info.SerialNumber}) {
        if (!o->empty()) {
          EXPECT_TRUE(oid.FullMatch(*o)) << d.Name << ": " << *o;
        }
      }
      // Only RISO narrows its make by a model pattern; every other definition matches by make,
      // verification or default.
      EXPECT_TRUE(d.Model.empty() || d.Name == "device_def_riso") << d.Name;
      // Only the HP definitions add vendor details to supply readings.
      EXPECT_EQ(static_cast<bool>(d.EnhanceSupplies),
                d.Name == "device_def_hp" || d.Name == "device_def_hpm277")
          << d.Name;
    }
  }
}

}  // namespace
}  // namespace cv::snmpdeviceinfo
