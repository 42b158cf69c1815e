// The built-in definitions against recordings of real printers (../shared/fixtures/snmprec from
// the project's root, in snmpsim's OID|TYPE|VALUE format), served from memory: which definition
// each device gets and what its counters evaluate to. The expected figures were worked out by
// hand from the recordings; the comments say how they cross-check. Skipped when the recordings
// are absent.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fakes/fake_snmp.h"
#include "snmpdeviceinfo/devicedef.h"
#include "snmpdeviceinfo/expression.h"

namespace cv::snmpdeviceinfo {
namespace {

std::filesystem::path RecordingsDir() {
  std::filesystem::path root;
  if (const char* src = std::getenv("CV_SOURCE_DIR")) {
    root = src;
  } else {
    root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  }
  return root.parent_path() / "shared" / "fixtures" / "snmprec";
}

uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return static_cast<uint8_t>(c - 'A' + 10);
}

// Loads a recording; lines whose value does not parse (the OKI recording has one) are left out.
std::shared_ptr<fakes::FakeSnmp> Load(const std::filesystem::path& file) {
  auto fake = std::make_shared<fakes::FakeSnmp>();
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t a = line.find('|');
    size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos) continue;
    std::string name = "." + line.substr(0, a);
    std::string type = line.substr(a + 1, b - a - 1);
    std::string value = line.substr(b + 1);
    auto number = [&](auto& out) {
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
      return ec == std::errc() && p == value.data() + value.size();
    };
    if (type == "2") {
      int64_t v = 0;
      if (number(v)) fake->Set({name, snmp::kInteger, v});
    } else if (type == "4") {
      fake->Set({name, snmp::kOctetString, value});
    } else if (type == "4x") {
      std::string bytes;
      for (size_t i = 0; i + 1 < value.size(); i += 2) {
        bytes += static_cast<char>(HexDigit(value[i]) << 4 | HexDigit(value[i + 1]));
      }
      fake->Set({name, snmp::kOctetString, bytes});
    } else if (type == "65" || type == "66" || type == "67" || type == "70") {
      uint64_t v = 0;
      uint8_t tag = type == "65"   ? snmp::kCounter32
                    : type == "66" ? snmp::kGauge32
                    : type == "67" ? snmp::kTimeTicks
                                   : snmp::kCounter64;
      if (number(v)) fake->Set({name, tag, v});
    } else if (type == "6") {
      fake->Set({name, snmp::kObjectIdentifier, value});
    } else if (type == "64") {
      fake->Set({name, snmp::kIpAddress, value});
    }
  }
  return fake;
}

// Every counter expression of a definition by its place ("TotalOutput.Total", "Copy vendor
// Single Color" ...).
std::map<std::string, std::string> Counters(const DeviceDef& d) {
  std::map<std::string, std::string> out;
  auto group = [&](const std::string& g, const counterDefTotalOutput& t) {
    for (auto [f, e] : {std::pair{"Total", &t.Total},
                        {"Color", &t.Color},
                        {"Grayscale", &t.Grayscale},
                        {"Duplex", &t.Duplex},
                        {"Large", &t.Large},
                        {"Sheets", &t.Sheets},
                        {"Jobs", &t.Jobs}}) {
      if (!e->empty()) out[g + "." + f] = *e;
    }
    for (const auto& v : t.Vendor) out[g + " vendor " + v.Name] = v.Expression;
  };
  const CounterDef& c = d.Counters;
  group("TotalOutput", c.TotalOutput);
  group("Print", c.Print);
  group("Copy", c.Copy);
  if (!c.Scan.Total.empty()) out["Scan.Total"] = c.Scan.Total;
  if (!c.Scan.Color.empty()) out["Scan.Color"] = c.Scan.Color;
  if (!c.Scan.Grayscale.empty()) out["Scan.Grayscale"] = c.Scan.Grayscale;
  if (!c.FaxSent.Total.empty()) out["FaxSent.Total"] = c.FaxSent.Total;
  return out;
}

struct Recording {
  std::string file;
  std::string probe, collector;  // the chosen definitions ("none" without the Printer MIB)
  // Counters of the collector's definition: expected number, or absent for an expression that
  // fails on this recording because the device does not publish its objects.
  std::map<std::string, std::optional<double>> counters;
};

const std::vector<Recording>& Recordings() {
  static const std::vector<Recording> r = {
      // prtMarkerLifeCount.1.1 = 7792.
      {"brother_hl5370dw",
       "device_def_default",
       "device_def_default",
       {{"TotalOutput.Total", 7792}}},
      // No vendor counter table in the recording.
      {"canonprinter_lbp",
       "device_def_canon",
       "device_def_canon",
       {{"TotalOutput.Total", std::nullopt}, {"Print.Total", std::nullopt}}},
      // A Lexmark-built Dell without the Xerox object: the default, whose object is absent too.
      {"dell-laser_s5830dn",
       "device_def_default",
       "device_def_default",
       {{"TotalOutput.Total", std::nullopt}}},
      // The recording lacks prtMarkerLifeCount and the EPSON counters.
      {"epson",
       "device_def_default",
       "device_def_epson",
       {{"TotalOutput.Total", std::nullopt}, {"TotalOutput.Color", std::nullopt}}},
      {"fujifilmprinter_c7580",
       "device_def_fujifilm",
       "device_def_default",
       {{"TotalOutput.Total", std::nullopt}}},
      // Total = Grayscale = prtMarkerLifeCount.1.1 = 15232 on a monochrome device with no
      // duplex unit (duplex count 0): Sheets = 15232 - 0 * 2 + 0. No colour object, and the copy
      // scan objects that Scan.Total subtracts are absent.
      {"jetdirect_m130nw",
       "device_def_hpm277",
       "device_def_hpm277",
       {{"TotalOutput.Total", 15232},
        {"TotalOutput.Grayscale", 15232},
        {"TotalOutput.Duplex", 0},
        {"TotalOutput.Sheets", 15232},
        {"TotalOutput.Color", std::nullopt},
        {"Scan.Total", std::nullopt}}},
      // The output table: print 22876 black + 6711 colour, copy 3672 black + 544 colour; their
      // sum 33803 lies 7 pages under prtMarkerLifeCount.1.1 (33810, report pages). The all-output
      // total object is not in the recording.
      {"konica_c250i",
       "device_def_konica",
       "device_def_konica",
       {{"TotalOutput.Total", std::nullopt},
        {"TotalOutput.Color", 7255},
        {"TotalOutput.Grayscale", 26548},
        {"Print.Total", 29587},
        {"Print.Color", 6711},
        {"Print.Grayscale", 22876},
        {"Copy.Total", 4216},
        {"Copy.Color", 544},
        {"Copy.Grayscale", 3672}}},
      {"kyocera", "none", "none", {}},
      {"lexmarkprinter", "none", "none", {}},
      // OKI goes with Toshiba, whose objects this print server does not publish.
      {"okilan_9450g",
       "device_def_toshiba",
       "device_def_toshiba",
       {{"TotalOutput.Total", std::nullopt}}},
      {"ricoh_mpc3002",
       "device_def_ricoh",
       "device_def_ricoh",
       {{"TotalOutput.Total", std::nullopt}}},
      {"samsungprinter_m4080fx",
       "device_def_samsung",
       "device_def_samsung",
       {{"TotalOutput.Total", std::nullopt}}},
      // The counter table: "Black & White Total Count" 91164 + "Full Color Total Count" 29940 =
      // 121104 = prtMarkerLifeCount.1.1. Print 53631 + 28583 = 82214 = the device's own "Prints"
      // row; copy 37485 + 1319 = 38804 = its "Copies" row; the totals are print + copy + "Other"
      // (48 and 38). Scans: 13534 e-mail/FTP (6170 + 7364) + 6 to HDD (all black).
      {"sharp",
       "device_def_sharp",
       "device_def_sharp",
       {{"TotalOutput.Total", 121104},
        {"TotalOutput.Color", 29940},
        {"TotalOutput.Grayscale", 91164},
        {"TotalOutput.Duplex", 41020},
        {"TotalOutput vendor Single Color", 0},
        {"TotalOutput vendor Two Color", 0},
        {"Print.Total", 82214},
        {"Print.Color", 28583},
        {"Print.Grayscale", 53631},
        {"Copy.Total", 38804},
        {"Copy.Color", 1319},
        {"Copy.Grayscale", 37485},
        {"Copy vendor Single Color", 0},
        {"Copy vendor Two Color", 0},
        {"Scan.Total", 13540},
        {"Scan.Color", 7364},
        {"Scan.Grayscale", 6176}}},
      // A Kyocera-built UTAX that does not say Kyocera: the default, prtMarkerLifeCount.1.1.
      {"utax", "device_def_default", "device_def_default", {{"TotalOutput.Total", 427}}},
      // The recording lacks the Xerox counter table, so the verification refuses.
      {"xerox", "device_def_default", "device_def_default", {{"TotalOutput.Total", std::nullopt}}},
  };
  return r;
}

std::string NameOf(const Result<std::optional<DeviceDef>>& r) {
  if (r.err) return "error: " + r.err.Message();
  return r.value ? r.value->Name : "none";
}

TEST(CatalogueRecordings, MatchingAndCounters) {
  std::filesystem::path dir = RecordingsDir();
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no recordings at " << dir;
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".snmprec") ++seen;
  }
  EXPECT_EQ(seen, Recordings().size()) << "a recording without an expectation";

  for (const Recording& rec : Recordings()) {
    SCOPED_TRACE(rec.file);
    auto fake = Load(dir / (rec.file + ".snmprec"));
    snmp::AgentConnection conn{fake, "192.0.2.1"};
    EXPECT_EQ(NameOf(getBestMatchDevice(probeCatalogue(), conn)), rec.probe);
    Result<std::optional<DeviceDef>> def = getBestMatchDevice(collectorCatalogue(), conn);
    ASSERT_EQ(NameOf(def), rec.collector);
    if (!def.value) continue;

    // All counters fetched in one go, as the counter collector does.
    std::map<std::string, std::string> exprs = Counters(*def.value);
    std::vector<std::string> all;
    for (const auto& [where, e] : exprs) all.push_back(e);
    Result<expression::MibEvaluator> ev =
        expression::NewMibEvaluatorFromExpressions(all, def.value->Counters.SNMPTable);
    ASSERT_FALSE(ev.err) << ev.err.Message();
    Result<expression::FetchedVals> vals = ev.value.Fetch(*fake, conn.IP);
    ASSERT_FALSE(vals.err) << vals.err.Message();
    for (const auto& [where, expected] : rec.counters) {
      ASSERT_TRUE(exprs.count(where)) << where;
      Result<expression::EvalResult> r = vals.value.Eval(exprs.at(where));
      if (expected) {
        EXPECT_FALSE(r.err) << where << ": " << r.err.Message();
        EXPECT_EQ(r.value.Number(), *expected) << where;
      } else {
        EXPECT_TRUE(r.err) << where << " = " << r.value.Number();
      }
    }
  }
}

}  // namespace
}  // namespace cv::snmpdeviceinfo
