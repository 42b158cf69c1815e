/*
 * Tests the SNMP table module from definition to query. NewTableDefs turns strings of the form
 * <table id="..." column={OID} ...> into TableDefs; TableDefs::Fetch walks each column's OID
 * through an SNMP ops object, turns the varbinds into text and fills TableValues.
 * TableValues::Query then reads a selector "[table/conditions/column | default]", split by
 * getTableSelectorInfo, keeps the rows whose cells pass valMatchesSelector, and returns one value
 * or the sum of several. FakeSnmpOps supplies walk results and errors per OID and records the
 * order of walks, and LoggedTest captures log lines into cap for exact comparison.
 */
#include "snmpdeviceinfo/tables.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/cvlog.h"
#include "fakes/fake_snmp_ops.h"
#include "fakes/log_capture.h"

namespace cv::snmpdeviceinfo::tables {
namespace {

using fakes::CaptureStream;
using fakes::FakeSnmpOps;
using fakes::LoggedTest;

// No space is needed between the id's closing quote and the first column.
const std::string kCounterTable =
    "<table id=\"CounterTable\"Index={.1.3.6.1.4.1.1602.1.11.1.4.1.2}"
    "Value={.1.3.6.1.4.1.1602.1.11.1.4.1.4}>";

TEST(NewTableDefs, ParsesDefinitions) {
  // Each string holds one definition; the keyword and the id attribute ignore letter case, spaces
  // may pad either side of "=", and each OID keeps its leading dot, or lack of one, as written.
  Result<TableDefs> r = NewTableDefs({
      kCounterTable,
      // Line breaks and tabs between the parts, as the fixed probe tables are written.
      "<table id=\"prtInterpreterTable\"\n\t\tprtInterpreterLangFamily={.1.3.6.1.2.1.43.15.1.1.2}"
      "\n\t\tprtInterpreterLangLevel={.1.3.6.1.2.1.43.15.1.1.3}\n\t\t>",
      // OIDs without the leading dot; padding before "="; keyword in another letter case.
      "  <TABLE  Id = \"General Count-2\"Type={1.3.6.1.4.1.641.6.4.1.1.1.2.1}"
      "Size      ={1.3.6.1.4.1.641.6.4.1.1.1.3.1} Type = {.9.9}>  \n",
  });
  ASSERT_FALSE(r.err) << r.err.Message();
  // In "General Count-2" Type is named twice, so it holds .9.9 from its second naming.
  std::map<std::string, tableColOID> want = {
      {"CounterTable",
       {{"Index", ".1.3.6.1.4.1.1602.1.11.1.4.1.2"}, {"Value", ".1.3.6.1.4.1.1602.1.11.1.4.1.4"}}},
      {"prtInterpreterTable",
       {{"prtInterpreterLangFamily", ".1.3.6.1.2.1.43.15.1.1.2"},
        {"prtInterpreterLangLevel", ".1.3.6.1.2.1.43.15.1.1.3"}}},
      // A column named twice keeps its last OID.
      {"General Count-2", {{"Type", ".9.9"}, {"Size", "1.3.6.1.4.1.641.6.4.1.1.1.3.1"}}},
  };
  EXPECT_EQ(r.value.tables, want);
}

TEST(NewTableDefs, LaterDefinitionOfAnIdWins) {
  // The second T replaces the first whole: columns a and b do not survive beside c and d.
  Result<TableDefs> r =
      NewTableDefs({"<table id=\"T\"a={.1}b={.2}>", "<table id=\"T\"c={.3}d={.4}>"});
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value.tables.at("T"), (tableColOID{{"c", ".3"}, {"d", ".4"}}));
}

TEST(NewTableDefs, RefusesMalformedDefinitions) {
  const std::vector<std::string> bad = {
      "<table id=\"T\"Index={.1.3.6}>",                  // one column only
      "<table id=T Index={.1.3}Value={.1.4}>",           // id without quotes
      "<table id=\"T\"Index={.1.3.x}Value={.1.4}>",      // letter in an OID
      "<table id=\"T\"Index={.1.3}Value={.1.4}> extra",  // text after ">"
      "<table id=\"T\"Index=.1.3 Value={.1.4}>",         // OID without braces
      "<tableid=\"T\"Index={.1.3}Value={.1.4}>",         // no space between the words
      "<table id=\"T.1\"Index={.1.3}Value={.1.4}>",      // dot in the id
      "",
  };
  // Parsing is all or nothing: one bad definition empties the result even after a good one, and
  // the error quotes the bad text verbatim.
  for (const std::string& text : bad) {
    // A good definition before the bad one is not returned either.
    Result<TableDefs> r = NewTableDefs({kCounterTable, text});
    EXPECT_EQ(r.err.Message(), "illegal format: table='" + text + "'") << text;
    EXPECT_TRUE(r.value.tables.empty()) << text;
  }
}

TEST(NewTableDefs, NoDefinitionsIsEmpty) {
  Result<TableDefs> r = NewTableDefs({});
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.value.tables.empty());
}

TEST(GetTableSelectorInfo, Parses) {
  struct Case {
    std::string selector, table, conditions, value;
    std::optional<std::string> def;
  };
  // Surrounding spaces and brackets are optional, "\/" puts a slash inside a condition and stays
  // escaped in the returned text, and spaces around the default are trimmed.
  const Case cases[] = {
      {"[CounterTable/Index=101/Value]", "CounterTable", "Index=101", "Value", std::nullopt},
      {"[CounterTable/Index=122/Value | 0]", "CounterTable", "Index=122", "Value", "0"},
      {"  [PaperCount/Type=65,Unit=4/Value|-1]  ", "PaperCount", "Type=65,Unit=4", "Value", "-1"},
      {"[CounterTable/Name=Scan to E-mail\\/FTP/Value | 0]", "CounterTable",
       "Name=Scan to E-mail\\/FTP", "Value", "0"},
      // A bar with nothing after it: present but empty.
      {"[T/a=1/Value |]", "T", "a=1", "Value", ""},
      {"T/a=1/Value", "T", "a=1", "Value", std::nullopt},
      // Two bars in one run are not the default separator: no default.
      {"[T/a=1/Value || 5]", "T", "a=1", "Value", std::nullopt},
      {"[GeneralTable/CounterName=matches(Black Impressions\\s*)/Value]", "GeneralTable",
       "CounterName=matches(Black Impressions\\s*)", "Value", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<tableSelectorInfo> r = getTableSelectorInfo(c.selector);
    ASSERT_FALSE(r.err) << c.selector << ": " << r.err.Message();
    EXPECT_EQ(r.value.tableName, c.table) << c.selector;
    EXPECT_EQ(r.value.columnSeclector, c.conditions) << c.selector;
    EXPECT_EQ(r.value.valueColumn, c.value) << c.selector;
    EXPECT_EQ(r.value.defaultValue, c.def) << c.selector;
  }
}

TEST(GetTableSelectorInfo, RefusesMalformedSelectors) {
  // Too many parts, more than one default bar, fewer than three parts and an empty condition part
  // are each refused with the selector quoted back.
  for (std::string s : {"[T/a=1/Value/Extra]", "[T/a=1/Value | 0 |]", "[T/a=1/Value | 0 | 1]",
                        "[T/Value]", "[T]", "[]", "", "[T//Value]"}) {
    EXPECT_EQ(getTableSelectorInfo(s).err.Message(), "invalid format: " + s) << s;
  }
}

TEST(ValMatchesSelector, Patterns) {
  struct Case {
    std::string pattern, value;
    bool want;
  };
  // "*" matches any value, even an empty one; a plain pattern must equal the value exactly, letter
  // case included; matches(...) searches anywhere in the value, so "Black Impressions\s*" is found
  // inside "Total Black Impressions  ", while an anchor such as ^ still holds.
  const Case cases[] = {
      {"*", "anything", true},
      {"*", "", true},
      {"101", "101", true},
      {"101", "1010", false},
      {"abc", "ABC", false},
      {"matches(Black Impressions\\s*)", "Total Black Impressions  ", true},
      {"matches(Black Impressions\\s*)", "Color Impressions", false},
      {"matches(^B)", "ABC", false},
      {"matches()", "whatever", true},  // empty expression matches everything
      {"matches(", "matches(", true},   // too short to be an expression: literal
      {"matches(x", "matches(x", true},
  };
  for (const Case& c : cases) {
    Result<bool> r = valMatchesSelector(c.pattern, c.value);
    ASSERT_FALSE(r.err) << c.pattern;
    EXPECT_EQ(r.value, c.want) << c.pattern << " on " << c.value;
  }
  // A pattern that fails to compile is an error naming the whole pattern, not a mismatch.
  EXPECT_EQ(valMatchesSelector("matches(a(b)", "a").err.Message(),
            "invalid regular expression: matches(a(b)");
}

// Adds nothing to LoggedTest but its name; the captured lines are read through cap.
class TableFetchTest : public LoggedTest {};

TEST_F(TableFetchTest, ConvertsValuesAndLogsWhatItSkips) {
  FakeSnmpOps ops;
  // Walk results for column a: signed and counter integers become decimal text, and octet strings
  // keep every byte, the NUL included; an INTEGER carrying text, a noSuchInstance and a Gauge32
  // are each skipped with a log line, which leaves a with three values.
  ops.walks[".1.1"] = {
      FakeSnmpOps::Int(".1.1.1", -5),
      FakeSnmpOps::Counter(".1.1.2", 4000000000u),
      FakeSnmpOps::Octets(".1.1.3", std::string("HP\0x", 4)),
      {".1.1.4", snmp::kInteger, std::string("odd")},
      FakeSnmpOps::Of(".1.1.5", snmp::kNoSuchInstance),
      {".1.1.6", snmp::kGauge32, uint64_t{7}},
  };
  // The key has no leading dot because column b's OID was defined as 1.2, and the walk is made
  // under that exact text.
  ops.walkErrors["1.2"] = Error::New("request timeout");
  ops.walks[".1.3"] = {};
  // Column x's only varbind is noSuchObject, so x is present but empty; y at .2.2 has no walk set
  // and is logged as an empty column, so it is absent.
  ops.walks[".2.1"] = {FakeSnmpOps::Of(".2.1.1", snmp::kNoSuchObject)};
  Result<TableDefs> defs =
      NewTableDefs({"<table id=\"T\"a={.1.1}b={1.2}c={.1.3}>", "<table id=\"U\"x={.2.1}y={.2.2}>"});
  ASSERT_FALSE(defs.err);

  // The address appears only in the log lines, not in the result.
  Result<TableValues> r = defs.value.Fetch(ops, "192.0.2.7");
  ASSERT_FALSE(r.err);
  // Failed and empty walks leave the column absent; a column whose every value was skipped is
  // present and empty; every table exists.
  std::map<std::string, tableColumn> want = {
      {"T", {{"a", {"-5", "4000000000", std::string("HP\0x", 4)}}}},
      {"U", {{"x", {}}}},
  };
  EXPECT_EQ(r.value.tables, want);
  // The OID without a leading dot is walked as written.
  EXPECT_EQ(ops.Walked(), (std::vector<std::string>{".1.1", "1.2", ".1.3", ".2.1", ".2.2"}));
  // One line for each skipped varbind in walk order, and one for each failed or empty column; the
  // timeout line carries no address.
  std::vector<std::string> wantLog = {
      "DEV: IP=192.0.2.7 OID=.1.1.4: Ignore unsupported integer type: Ans1BER=INTEGER val=odd",
      "DEV: IP=192.0.2.7: No such OID: .1.1.5",
      "DEV: IP=192.0.2.7 OID=.1.1.6: Ignore unsupported PDU type: Ans1BER=Gauge32",
      "DEV: SNMP error: WalkAll(1.2): request timeout",
      "DEV: IP=192.0.2.7 OID=.1.3: Empty table column: table='T', col='c'",
      "DEV: IP=192.0.2.7: No such OID: .2.1.1",
      "DEV: IP=192.0.2.7 OID=.2.2: Empty table column: table='U', col='y'",
  };
  EXPECT_EQ(cap.lines, wantLog);
}

TEST_F(TableFetchTest, AWalkCutByTheContextFailsTheFetch) {
  // The terminate signal or a deadline ends a walk half-way: that is no reading of the table (an
  // empty or partial table would be taken for the device's), so the fetch fails and stops.
  for (ErrorKind kind : {ErrorKind::kCanceled, ErrorKind::kDeadlineExceeded}) {
    FakeSnmpOps ops;
    ops.walks[".1.1"] = {FakeSnmpOps::Int(".1.1.1", 5)};
    // Column b's walk fails with an error of the loop's kind, between two walks that would
    // succeed.
    ops.walkErrors[".1.2"] = Error::New("context ended", kind);
    ops.walks[".1.3"] = {FakeSnmpOps::Int(".1.3.1", 7)};
    Result<TableDefs> defs = NewTableDefs({"<table id=\"T\"a={.1.1}b={.1.2}c={.1.3}>"});
    ASSERT_FALSE(defs.err);
    Result<TableValues> r = defs.value.Fetch(ops, "192.0.2.7");
    // The fetch returns the context error itself, its kind intact, and no partial table; .1.3 is
    // never walked.
    EXPECT_EQ(r.err.Message(), "context ended");
    EXPECT_TRUE(r.err.Is(kind));
    EXPECT_EQ(ops.Walked(), (std::vector<std::string>{".1.1", ".1.2"}));
  }
}

// The connection supplies both the ops and the address that shows up in the log; with no walks
// set, both columns are logged as empty.
TEST_F(TableFetchTest, ThroughAConnectionUsesItsAddress) {
  auto ops = std::make_shared<FakeSnmpOps>();
  Result<TableDefs> defs = NewTableDefs({"<table id=\"T\"a={.1.1}b={.1.2}>"});
  ASSERT_FALSE(defs.err);
  snmp::AgentConnection conn{ops, "printer.local"};
  Result<TableValues> r = defs.value.Fetch(conn);
  EXPECT_FALSE(r.err);
  ASSERT_EQ(cap.lines.size(), 2u);
  EXPECT_EQ(cap.lines[0], "DEV: IP=printer.local OID=.1.1: Empty table column: table='T', col='a'");
}

TEST(Fetch, NoTablesIsEmptyAndNoError) {
  FakeSnmpOps ops;
  // A default-constructed TableDefs fetches nothing and makes no walks.
  Result<TableValues> r = TableDefs{}.Fetch(ops, "x");
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.value.tables.empty());
  EXPECT_TRUE(ops.Walked().empty());
}

TEST(GetColumn, CopiesOrNamesWhatIsMissing) {
  TableValues v;
  v.tables["T"]["a"] = {"1", "2"};
  Result<std::vector<std::string>> r = v.GetColumn("T", "a");
  ASSERT_FALSE(r.err);
  // The returned column is a copy: appending to it leaves the stored column at two values.
  r.value.push_back("3");
  EXPECT_EQ(v.tables["T"]["a"].size(), 2u);
  // A missing table and a missing column give distinct errors naming what was absent.
  EXPECT_EQ(v.GetColumn("X", "a").err.Message(), "unknown table: X");
  EXPECT_EQ(v.GetColumn("T", "b").err.Message(), "unknown column: b in table: T");
}

class QueryTest : public LoggedTest {
 protected:
  QueryTest() {
    // Value's last row "x" is not a number: it comes back as is when it is the only match, but
    // breaks any sum that includes it.
    v.tables["CounterTable"] = {
        {"Index", {"101", "112", "113", "122"}},
        {"Value", {"1000", "3", "4", "x"}},
        {"Name", {"Scan to E-mail/FTP", "Black Impressions ", "Color", "Copy"}},
    };
    // Columns of different lengths: only the shortest number of rows is used.
    v.tables["PaperCount"] = {
        {"Type", {"65", "65", "65", "66"}},
        {"Unit", {"4", "4", "5"}},
        {"Value", {"10", "-3", "100", "1000"}},
    };
    // Empty has no columns at all, so even with a default a query on it fails for want of the
    // value column.
    v.tables["Empty"] = {};
  }
  TableValues v;
};

// When several rows match, their values are summed. The rows are bounded by the columns the
// selector names: Unit has three values, so "Type=65,Unit=4" matches rows 0 and 1 for 10 + -3 = 7,
// and "Unit=*" sums 10 - 3 + 100 = 107, while "Type=matches()" names only Type and Value, both
// four long, and sums 1107.
TEST_F(QueryTest, Selects) {
  struct Case {
    std::string selector, want;
  };
  const Case cases[] = {
      {"[CounterTable/Index=101/Value]", "1000"},
      {"[CounterTable/Index=122/Value]", "x"},  // a single row is returned unchanged
      {"[CounterTable/Index=112,Name=matches(^Black Impressions\\s*$)/Value]", "3"},
      {"[CounterTable/Name=Scan to E-mail\\/FTP/Value | 0]", "1000"},
      {"[CounterTable/Index=112/Name]", "Black Impressions "},
      {"[CounterTable/Index=999/Value | 0]", "0"},
      {"[CounterTable/Index=999/Value |]", ""},
      {"[CounterTable/Index=112,Index=113/Value]", "4"},  // the last pattern for a column wins
      {"[NotFetched/Index=1/Value | 0]", "0"},
      {"[PaperCount/Type=65,Unit=4/Value | 0]", "7"},
      {"[PaperCount/Type=65/Value]", "107"},  // all rows: Unit is not named
      {"[PaperCount/Unit=*/Value]", "107"},
      {"[PaperCount/Type=*/Type]", "261"},  // all four rows of Type
      {"[PaperCount/Type=matches()/Value]", "1107"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = v.Query(c.selector);
    ASSERT_FALSE(r.err) << c.selector << ": " << r.err.Message();
    EXPECT_EQ(r.value, c.want) << c.selector;
  }
}

TEST_F(QueryTest, Refuses) {
  struct Case {
    std::string selector, error;
  };
  // A default covers a table that was not fetched and a condition that matches no row, but not a
  // missing value or condition column, a malformed condition or a bad pattern.
  const Case cases[] = {
      {"[NotFetched/Index=1/Value]", "unknown table name: NotFetched"},
      // The default does not stand in for a missing value column.
      {"[CounterTable/Index=101/Missing | 0]", "unknown result column name: Missing"},
      {"[CounterTable/Index=101=1/Value]", "wrong number of separator '=': Index=101=1"},
      {"[CounterTable/Index=101,Value/Value]", "wrong number of separator '=': Value"},
      {"[CounterTable/Missing=1/Value | 0]", "unknown referred column name: Missing"},
      {"[CounterTable/Index=999/Value]", "no matching row: [CounterTable/Index=999/Value]"},
      {"[CounterTable/Index=matches(1()/Value | 0]", "invalid regular expression: matches(1()"},
      {"[CounterTable/Index=*/Value]",
       "invalid table value - expected numbers in multi-row selection"},
      {"[CounterTable/Index=1/Value/More]", "invalid format: [CounterTable/Index=1/Value/More]"},
      {"[Empty/a=1/Value | 0]", "unknown result column name: Value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v.Query(c.selector).err.Message(), c.error) << c.selector;
  }
  // With no tables fetched at all, the query fails outright, default or not.
  EXPECT_EQ(TableValues{}.Query("[T/a=1/v | 0]").err.Message(), "no table");
}

TEST_F(QueryTest, SumOverflowIsNotANumber) {
  // The two values sum past the largest signed 64-bit integer, 9223372036854775807, and the
  // overflow is reported like a value that is not a number.
  v.tables["Big"] = {{"k", {"1", "1"}}, {"v", {"9223372036854775807", "1"}}};
  EXPECT_EQ(v.Query("[Big/k=1/v]").err.Message(),
            "invalid table value - expected numbers in multi-row selection");
}

TEST_F(QueryTest, LogsTheUseOfADefault) {
  ASSERT_EQ(v.Query("[NotFetched/Index=1/Value | 0]").value, "0");
  ASSERT_EQ(v.Query("[CounterTable/Index=5/Value|9]").value, "9");
  // Each use of a default is logged with the value and with the selector as written, spacing
  // included.
  EXPECT_EQ(cap.lines, (std::vector<std::string>{
                           "DEV: Using default value 0 on [NotFetched/Index=1/Value | 0]",
                           "DEV: Using default value 9 on [CounterTable/Index=5/Value|9]",
                       }));
}

}  // namespace
}  // namespace cv::snmpdeviceinfo::tables
