#include "snmpcollector/supplies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/json.h"
#include "collector_fakes.h"
#include "fakes/fake_snmp.h"
#include "fakes/log_capture.h"

namespace cv::snmpcollector {
namespace {

using namespace std::chrono_literals;
using fakes::FakeSnmp;
using snmpdeviceinfo::tables::TableValues;
using ::testing::HasSubstr;

using Column = std::vector<std::string>;

// A supplies table by columns; a column left out of `cols` is absent.
TableValues Table(std::map<std::string, Column> cols,
                  std::optional<Column> colorants = std::nullopt) {
  TableValues v;
  auto& t = v.tables["prtMarkerSuppliesTable"];
  for (auto& [k, c] : cols) t["prtMarkerSupplies" + k] = c;
  auto& ct = v.tables["prtMarkerColorantTable"];
  if (colorants) ct["prtMarkerColorantValue"] = *colorants;
  return v;
}

std::vector<Supply> Decode(const TableValues& v) {
  Result<supplyAndColorantData> d = extractSupplyAndColorantData(v);
  EXPECT_FALSE(d.err) << d.err.Message();
  return decodeSupplyInfo(d.value);
}

std::vector<std::string> Colours(const std::vector<Supply>& s) {
  std::vector<std::string> out;
  for (const Supply& x : s) out.push_back(x.Colorant);
  return out;
}

class Supplies : public fakes::LoggedTest {};

TEST_F(Supplies, RecordsFromTheColumns) {
  std::vector<Supply> s = Decode(Table({{"ColorantIndex", {"1", "2"}},
                                        {"Type", {"3", "99"}},
                                        {"Description", {"Black\x01 Toner\xff", "Drum"}},
                                        {"MaxCapacity", {"1000"}},
                                        {"Level", {"-3", "40"}},
                                        {"Class", {"3", "4"}}}));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].oidSupplyIndex, 1);
  EXPECT_EQ(s[0].oidColorantIndex, 1);
  EXPECT_EQ(s[0].Type, "toner");
  EXPECT_EQ(s[0].Class, "consumed");
  EXPECT_EQ(s[0].Description, "Black Toner");
  EXPECT_EQ(s[0].Capacity, 1000);
  EXPECT_EQ(s[0].Level, -3);
  EXPECT_EQ(s[0].Colorant, "other");  // no colorant table
  EXPECT_EQ(s[1].Type, "");
  EXPECT_EQ(s[1].Class, "filled");
  EXPECT_EQ(s[1].Capacity, -2);  // the capacity column is one short
  EXPECT_TRUE(
      cap.Has("DEV: No prtMarkerColorantTable: try to extract supply information only "
              "from prtMarkerSuppliesTable"));

  // A short level column, and no colorant index or class column at all (most real devices).
  s = Decode(Table({{"Type", {"21", "4", "34"}},
                    {"Description", {"Toner", "Waste", "Covers"}},
                    {"MaxCapacity", {"100", "100", "5"}},
                    {"Level", {"80", "10"}}}));
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].Type, "tonerCartridge");
  EXPECT_EQ(s[1].Type, "wasteToner");
  EXPECT_EQ(s[2].Type, "covers");
  EXPECT_EQ(s[2].Level, -4);
  for (const Supply& x : s) {
    EXPECT_EQ(x.oidColorantIndex, 0);
    EXPECT_EQ(x.Class, "other");
  }

  // The JSON form: the indexes and the class stay out, empty vendor details too.
  EXPECT_EQ(
      *json::MarshalIndent(s[2], 0),
      R"({"type":"covers","colorant":"other","description":"Covers","capacity":5,"level":-4})");
}

TEST_F(Supplies, ColumnErrorsInTheirOrder) {
  const std::map<std::string, Column> good = {{"ColorantIndex", {"1"}},   {"Type", {"3"}},
                                              {"Description", {"Black"}}, {"MaxCapacity", {"9"}},
                                              {"Level", {"5"}},           {"Class", {"3"}}};
  struct Case {
    std::string column;
    std::optional<Column> value;  // nullopt: absent
    std::string error;
  };
  const Case cases[] = {
      {"Type", Column{"x"}, "invalid supply type: "},
      {"MaxCapacity", Column{"1.5"}, "invalid supply capacity: "},
      {"Level", Column{"9", ""}, "invalid supply level: "},
      {"ColorantIndex", Column{"one"}, "invalid colorant index: "},
      {"Class", Column{"3x"}, "invalid supply class: "},
  };
  for (const Case& c : cases) {
    auto cols = good;
    if (c.value) {
      cols[c.column] = *c.value;
    } else {
      cols.erase(c.column);
    }
    Result<supplyAndColorantData> d = extractSupplyAndColorantData(Table(cols));
    EXPECT_TRUE(d.err.Message().starts_with(c.error)) << c.column << ": " << d.err.Message();
  }
  // The first bad column in reading order decides.
  auto cols = good;
  cols["Type"] = {"x"};
  cols["Level"] = {};
  EXPECT_THAT(extractSupplyAndColorantData(Table(cols)).err.Message(),
              HasSubstr("invalid supply type"));
  // Any absent or empty column reads as a short one ...
  for (std::optional<Column> v : {std::optional<Column>(), std::optional<Column>(Column{})}) {
    for (const char* column :
         {"ColorantIndex", "Type", "Description", "MaxCapacity", "Level", "Class"}) {
      cols = good;
      if (v) {
        cols[column] = *v;
      } else {
        cols.erase(column);
      }
      EXPECT_FALSE(extractSupplyAndColorantData(Table(cols)).err) << column;
    }
  }
  // ... but with none of the type, description, capacity and level columns there is no supplies
  // table, and the type column says why.
  cols = {{"ColorantIndex", {"1"}}, {"Class", {"3"}}};
  EXPECT_EQ(extractSupplyAndColorantData(Table(cols)).err.Message(),
            "no supplies table: unknown column: prtMarkerSuppliesType in table: "
            "prtMarkerSuppliesTable");
  cols = {{"Type", {}}, {"Description", {}}, {"MaxCapacity", {}}, {"Level", {}}};
  EXPECT_EQ(extractSupplyAndColorantData(Table(cols)).err.Message(),
            "no supplies table: couldn't get supplies type");
}

TEST_F(Supplies, RowsOfTheLongestColumn) {
  // No type column at all (JetDirect, Konica Minolta): the rows come from the others, each with
  // the empty type word.
  std::vector<Supply> s = Decode(Table({{"Description", {"Black Toner", "Drum", "Kit"}},
                                        {"MaxCapacity", {"7000", "25000"}},
                                        {"Level", {"3150", "12000", "-3"}}}));
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].Type, "");
  EXPECT_EQ(s[0].Description, "Black Toner");
  EXPECT_EQ(s[0].Level, 3150);
  EXPECT_EQ(s[2].Description, "Kit");
  EXPECT_EQ(s[2].Capacity, -2);
  EXPECT_EQ(s[2].Level, -3);
  EXPECT_EQ(s[2].oidSupplyIndex, 3);

  // A type column shorter than the levels: the rows past it have the empty type word.
  s = Decode(Table({{"Type", {"3"}}, {"Level", {"10", "20"}}}));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].Type, "toner");
  EXPECT_EQ(s[1].Type, "");
  EXPECT_EQ(s[1].Level, 20);
  EXPECT_EQ(s[1].Description, "");
}

TEST_F(Supplies, Colours) {
  auto four = [](Column descriptions, std::optional<Column> colorants,
                 Column index = {"1", "2", "3", "4"}) {
    return Table({{"ColorantIndex", index},
                  {"Type", {"3", "3", "3", "3"}},
                  {"Description", descriptions},
                  {"MaxCapacity", {"1", "1", "1", "1"}},
                  {"Level", {"1", "1", "1", "1"}}},
                 colorants);
  };
  using V = std::vector<std::string>;
  // From the colorant table by the colorant index.
  EXPECT_EQ(Colours(Decode(four({"a", "b", "c", "d"}, Column{"black", "Process Cyan ink", "x"},
                                {"2", "1", "3", "7"}))),
            (V{"cyan", "black", "", "other"}));
  // Colorant column present but empty: from the descriptions, full names first.
  EXPECT_EQ(Colours(Decode(
                four({"Black Toner", "Cyan Toner", "Magenta Toner", "Yellow Toner"}, Column{}))),
            (V{"black", "cyan", "magenta", "yellow"}));
  EXPECT_EQ(Colours(Decode(four({"Black", "Red", "Drum", "Black"}, Column{}))),
            (V{"black", "red", "other", "black"}));
  // Only cyan and magenta: not accepted by names or letters.
  EXPECT_EQ(Colours(Decode(four({"Cyan Toner", "Magenta Toner", "Drum", "Fuser"}, Column{}))),
            (V{"other", "other", "other", "other"}));
  // The letter rules, each in turn.
  EXPECT_EQ(Colours(Decode(four({"TN-C", "TN-M", "TN-Y", "TN-K"}, Column{}))),
            (V{"cyan", "magenta", "yellow", "black"}));
  EXPECT_EQ(Colours(Decode(four({"C1", "M1", "Y1", "K1"}, Column{}))),
            (V{"cyan", "magenta", "yellow", "black"}));
  EXPECT_EQ(Colours(Decode(four({"Ctn", "Mtn", "Ytn", "Ktn"}, Column{}))),
            (V{"cyan", "magenta", "yellow", "black"}));
  // Without a colorant table the descriptions are not read.
  EXPECT_EQ(Colours(Decode(four({"Black", "Cyan", "Magenta", "Yellow"}, std::nullopt))),
            (V{"other", "other", "other", "other"}));
}

// ---- HP additions ----

constexpr const char* kPages = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.5.1.1.";
constexpr const char* kSerial = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.3.";
constexpr const char* kMaker = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.20.";
constexpr const char* kInstall = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.8.";

TEST(HpPartNo, FromTheEndOfTheDescription) {
  EXPECT_EQ(snmpdeviceinfo::hpExtractPartNo("Black Cartridge HP CF410A"), "CF410A");
  EXPECT_EQ(snmpdeviceinfo::hpExtractPartNo("Fuser Kit\t110V-Q3985A,  220V-Q3984A\x01"),
            "110V-Q3985A,  220V-Q3984A");
  // Printable characters after the last word leave no part number.
  EXPECT_EQ(snmpdeviceinfo::hpExtractPartNo("Fuser Kit 110V-Q3985A, 220V-Q3984A "), "");
  EXPECT_EQ(snmpdeviceinfo::hpExtractPartNo("Toner CE285A\x00\x01"), "CE285A");
  EXPECT_EQ(snmpdeviceinfo::hpExtractPartNo("---"), "");
  EXPECT_EQ(snmpdeviceinfo::hpm277ExtractPartNo("Black Cartridge HP CF410A"), "CF410A");
}

TEST_F(Supplies, HpAdditionsFromThePrivateMib) {
  auto p = std::make_shared<FakeSnmp>();
  p->SetInt(std::string(kPages) + "1.0", 1200);
  p->Set({std::string(kPages) + "2.0", snmp::kOctetString, std::string("many")});
  p->SetString(std::string(kSerial) + "5.0",
               "CN12\x01"
               "34");
  p->SetString(std::string(kMaker) + "5.0", "  HP Inc.  ");
  p->SetString(std::string(kInstall) + "5.0", "20210715");
  p->SetString(std::string(kInstall) + "6.0", "2021-07-15");
  auto conn = FakeSnmp::Connection(p);
  std::vector<Supply> in(4);
  for (int i = 0; i < 4; ++i) in[i].oidSupplyIndex = i + 1;
  in[0].oidColorantIndex = 5;
  in[0].Description = "Black Cartridge HP CF410A";
  in[1].oidColorantIndex = 6;
  std::vector<Supply> out = snmpdeviceinfo::hpEnhanceSuppliesFunc(*conn, in);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].PartNo, "CF410A");
  EXPECT_EQ(out[0].PagesRemaining, 1200);
  EXPECT_EQ(out[0].Serial, "CN1234");
  EXPECT_EQ(out[0].Manufacturer, "HP Inc.");
  EXPECT_EQ(out[0].InstallTime, "2021-07-15T00:00:00Z");
  EXPECT_EQ(out[1].PagesRemaining, -5);
  EXPECT_EQ(out[1].InstallTime, "0001-01-01T00:00:00Z");
  EXPECT_EQ(out[2].PagesRemaining, -4);  // no such object
  EXPECT_EQ(out[2].InstallTime, "");     // colorant index 0: nothing more is read
  EXPECT_TRUE(
      cap.Has("ERROR: Fail to get the pages remaining: unexpected PDU type OCTET STRING: "
              "OID=.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.5.1.1.2.0"))
      << cap.All();
  EXPECT_EQ(cap.Starting("ERROR: Unexpected install date format: ").size(), 1u) << cap.All();
  EXPECT_EQ(cap.Starting("ERROR: Fail to get the serial number: unexpected PDU type "
                         "noSuchObject")
                .size(),
            1u)
      << cap.All();
  const std::string json = *json::MarshalIndent(out[0], 0);
  EXPECT_THAT(json, HasSubstr(R"("partNo":"CF410A","serial":"CN1234","manufacturer":"HP Inc.",)"
                              R"("installTime":"2021-07-15T00:00:00Z","pagesRemaining":1200})"));

  // The M277 class reads pages remaining by the colorant index, and no maker or date.
  p->Set({std::string(kPages) + "6.0", snmp::kObjectIdentifier, std::string(".1.3")});
  out = snmpdeviceinfo::hpm277EnhanceSuppliesFunc(*conn, in);
  EXPECT_EQ(out[0].PagesRemaining, -4);
  EXPECT_EQ(out[0].Serial, "CN1234");
  EXPECT_EQ(out[0].Manufacturer, "");
  EXPECT_EQ(out[1].PagesRemaining, -5);
  EXPECT_EQ(out[2].PagesRemaining, 0);
  EXPECT_TRUE(
      cap.Has("ERROR: Fail to get the pages remaining: unexpected PUD type OBJECT "
              "IDENTIFIER: OID=.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.5.1.1.6.0"))
      << cap.All();

  p->fail = Error::New("request timeout");
  out = snmpdeviceinfo::hpEnhanceSuppliesFunc(*conn, in);
  EXPECT_EQ(out[0].PagesRemaining, -5);
  EXPECT_EQ(out[0].InstallTime, "0001-01-01T00:00:00Z");
  EXPECT_TRUE(cap.Has("ERROR: Fail to get the manufacturer name: request timeout"));
}

// ---- the collector and the toner check over a fake agent ----

constexpr const char* kSupplies = ".1.3.6.1.2.1.43.11.1.1.";

std::shared_ptr<FakeSnmp> HpPrinter() {
  auto p = std::make_shared<FakeSnmp>();
  p->SetString(".1.3.6.1.2.1.1.1.0", "HP LaserJet 400 color");
  for (int row = 1; row <= 2; ++row) {
    const std::string i = ".1." + std::to_string(row);
    p->SetInt(std::string(kSupplies) + "5" + i, 3);
    p->SetString(std::string(kSupplies) + "6" + i, row == 1 ? "Black HP CE410A" : "Cyan HP CE411A");
    p->SetInt(std::string(kSupplies) + "8" + i, 100);
    p->SetInt(std::string(kSupplies) + "9" + i, 50 + row);
  }
  p->SetInt(std::string(kPages) + "1.0", 700);
  return p;
}

TEST_F(Supplies, TonerCheckWithTheHpDefinition) {
  auto conn = FakeSnmp::Connection(HpPrinter());
  auto [ctx, cancel] = WithTimeout(Context(), 10s);
  Result<PrinterSupplies> r = SNMPToner(ctx, "192.0.2.1", "", 5s, conn, "printer-1");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value.PrinterID, "printer-1");
  ASSERT_EQ(r.value.Supplies.size(), 2u);
  EXPECT_EQ(r.value.Supplies[0].PartNo, "CE410A");
  EXPECT_EQ(r.value.Supplies[0].PagesRemaining, 700);
  EXPECT_EQ(r.value.Supplies[1].Level, 52);
  EXPECT_EQ(r.value.Supplies[1].PagesRemaining, -4);
  EXPECT_TRUE(cap.Has("DEV: Device definition file: device_def_hp")) << cap.All();
  EXPECT_TRUE(cap.Has("DEV: successfully retrieved toner levels"));
  EXPECT_EQ(conn.use_count(), 1);  // the collector has stopped
  cancel();
}

TEST_F(Supplies, TonerCheckFailures) {
  // No Printer MIB.
  auto bare = std::make_shared<FakeSnmp>();
  bare->SetString(".1.3.6.1.2.1.1.1.0", "Some Router");
  auto [ctx, cancel] = WithTimeout(Context(), 10s);
  Result<PrinterSupplies> r = SNMPToner(ctx, "192.0.2.1", "", 5s, FakeSnmp::Connection(bare), "x");
  EXPECT_EQ(r.err.Message(), "error probing device: there was no suitable definition");
  EXPECT_TRUE(
      cap.Has("DEV: failed to probe the printer for toner levels, err: there was no "
              "suitable definition"));

  // A printer without the supplies table keeps failing its samples until the deadline, with waits
  // of 250 ms, 500 ms, 1 s ... between them, not one sample after the other: within 2 s that is
  // at most four samples, where without the waits it would be hundreds. The error says why, and
  // the failure is logged once, with a count at the end.
  auto noTable = std::make_shared<FakeSnmp>();
  noTable->SetString(".1.3.6.1.2.1.1.1.0", "Generic Laser");
  noTable->SetInt(".1.3.6.1.2.1.43.5.1.1.1.1", 1);
  auto conn = FakeSnmp::Connection(noTable);
  auto [short_ctx, cancel2] = WithTimeout(Context(), 2s);
  r = SNMPToner(short_ctx, "192.0.2.1", "", 5s, conn, "x");
  EXPECT_EQ(r.err.Message(),
            "no supplies table: unknown column: prtMarkerSuppliesType in table: "
            "prtMarkerSuppliesTable: context deadline exceeded");
  EXPECT_TRUE(r.err.Is(ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(conn.use_count(), 1);
  const std::string failed =
      "ERROR: Failed to check supply: device=192.0.2.1, no supplies table: "
      "unknown column: prtMarkerSuppliesType in table: prtMarkerSuppliesTable";
  EXPECT_EQ(cap.Starting(failed).size(), 1u);
  // (three more when the machine keeps up; fewer when it is slow)
  EXPECT_EQ(cap.Starting("ERROR: The last error of the supply collector repeated ").size(), 1u);
  int walks = 0;  // of a column of the supplies or the colorant table
  for (const FakeSnmp::Call& c : noTable->Calls()) {
    const std::string oid = c.oids.empty() ? "" : c.oids[0];
    walks += c.op != "Get" && (oid.find(".43.11.1.1.") != std::string::npos ||
                               oid.find(".43.12.1.1.") != std::string::npos);
  }
  EXPECT_GT(walks, 0);
  EXPECT_LE(walks, 4 * 8);  // four samples of the tables' eight columns at most
  cancel();
  cancel2();
}

}  // namespace
}  // namespace cv::snmpcollector
