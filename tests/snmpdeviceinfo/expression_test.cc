/*
 * Tests the SNMP device-info expression code from end to end: it pulls scalar OIDs and table
 * definitions out of expression texts, fetches them through a fake SNMP agent, and evaluates
 * expressions against the fetched values. MibFetchTest fills a FakeSnmpOps with scalar objects and
 * walk results, then checks which Gets were requested, which values were stored and which lines
 * were logged. EvalTest builds FetchedVals directly, in the decimal and hexadecimal text form the
 * fetch produces, so evaluation is tested without any agent. The remaining tests call the hex
 * conversion and token helpers on their own.
 */
#include "snmpdeviceinfo/expression.h"

#include <gtest/gtest.h>

#include <mutex>

#include "base/cvlog.h"
#include "fakes/fake_snmp_ops.h"
#include "fakes/log_capture.h"

namespace cv::snmpdeviceinfo::expression {
namespace {

using fakes::CaptureStream;
using fakes::FakeSnmpOps;
using fakes::LoggedTest;

// OIDs come out in first-seen order across all expressions, with duplicates, spaces, defaults and
// conversion wrappers removed. The table definition's column OIDs and the table reference add
// nothing to the list.
TEST(ExtractMIBs, CollectsEachScalarOidOnce) {
  Result<ExtractedMIBs> r = ExtractMIBs(
      {
          "{.1.3.6.1.2.1.43.10.2.1.4.1.1} + { .1.5 | 0 } - {.1.3.6.1.2.1.43.10.2.1.4.1.1}",
          "{split( .1.2 , \";\")} [CounterTable/Index=122/Value | 0]",
          "{float(.1.1) | 0} * {string(.1.5)}",
          "no placeholders at all",
      },
      {"<table id=\"CounterTable\"Index={.1.2.1}Value={.1.2.2}>"});
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value.oids,
            (std::vector<std::string>{".1.3.6.1.2.1.43.10.2.1.4.1.1", ".1.5", ".1.2", ".1.1"}));
  EXPECT_EQ(r.value.tableDefs.tables.at("CounterTable").at("Value"), ".1.2.2");
}

// A definition whose single column is named only is refused when the evaluator is built, and the
// message quotes the whole definition.
TEST(ExtractMIBs, RefusesABadTableDefinition) {
  Result<MibEvaluator> r =
      NewMibEvaluatorFromExpressions({"{.1.1}"}, {"<table id=\"T\"only={.1.2}>"});
  EXPECT_EQ(r.err.Message(), "illegal format: table='<table id=\"T\"only={.1.2}>'");
}

class MibFetchTest : public LoggedTest {
 protected:
  // objects answers a Get by the requested OID, while walks answers a walk of a column OID with
  // its rows in order.
  MibFetchTest() {
    ops.objects[".1.5"] = FakeSnmpOps::Int(".1.5", -7);
    ops.objects[".1.2"] = FakeSnmpOps::Octets(".1.2", "HP,\n");
    ops.objects[".1.7"] = FakeSnmpOps::Counter(".1.7", 4000000000u);
    // An INTEGER carrying a text payload and a TimeTicks value are both kinds that the fetch logs
    // and then skips.
    ops.objects[".1.8"] = {".1.8", snmp::kInteger, std::string("odd")};
    ops.objects[".1.9"] = {".1.9", snmp::kTimeTicks, uint64_t{5}};
    // The value is stored under the name the agent answers with.
    ops.objects[".1.10"] = FakeSnmpOps::Int(".1.10.0", 1);
    ops.walks[".1.20.1"] = {FakeSnmpOps::Int(".1.20.1.1", 101), FakeSnmpOps::Int(".1.20.1.2", 5)};
    ops.walks[".1.20.2"] = {FakeSnmpOps::Counter(".1.20.2.1", 9), FakeSnmpOps::Int(".1.20.2.2", 8)};
  }
  FakeSnmpOps ops;
};

TEST_F(MibFetchTest, OneGetPerScalarThenTheTables) {
  Result<MibEvaluator> ev = NewMibEvaluatorFromExpressions(
      {"{.1.5} + {.1.5} + {.1.7} + {.1.8|0} + {.1.9|0} + {.1.10|0} + {.9.9|0}",
       "{string(.1.2)} [T/Index=101/Value]"},
      {"<table id=\"T\"Index={.1.20.1}Value={.1.20.2}>"});
  ASSERT_FALSE(ev.err);
  Result<FetchedVals> r = ev.value.Fetch(ops, "192.0.2.9");
  ASSERT_FALSE(r.err) << r.err.Message();
  // Each scalar is requested once, in first-seen order across both expressions, so .1.5 appears
  // once and .1.2 from the second expression comes last; table columns are walked rather than
  // fetched by Get.
  std::vector<std::vector<std::string>> wantGets = {{".1.5"},  {".1.7"}, {".1.8"}, {".1.9"},
                                                    {".1.10"}, {".9.9"}, {".1.2"}};
  EXPECT_EQ(ops.Gets(), wantGets);
  std::map<std::string, std::string> wantValues = {
      {".1.5", "-7"}, {".1.7", "4000000000"}, {".1.10.0", "1"}, {".1.2", "48502c0a"}};
  EXPECT_EQ(r.value.standardMIBValues, wantValues);
  EXPECT_EQ(r.value.tableValues.tables.at("T").at("Value"), (std::vector<std::string>{"9", "8"}));
  EXPECT_EQ(cap.lines, (std::vector<std::string>{
                           "DEV: Device=192.0.2.9: Ignore unsupported integer type: "
                           "Ans1BER=INTEGER val=odd",
                           "DEV: Device=192.0.2.9: Ignore unsupported PDU type: "
                           "Ans1BER=TimeTicks name=.1.9",
                           "DEV: Device=192.0.2.9: No such OID: .9.9",
                       }));

  // The whole sample evaluates.
  Result<EvalResult> sum = r.value.Eval("{.1.5} + {.1.5} + [T/Index=101/Value]");
  ASSERT_FALSE(sum.err) << sum.err.Message();
  // -7 + -7, plus the Value in the row whose Index is 101 (the first walked row, Value 9), gives
  // -5.
  EXPECT_EQ(sum.value.Number(), -5);
}

TEST_F(MibFetchTest, AFailedGetFailsTheWholeFetch) {
  ops.getErrors[".1.7"] = Error::New("request timeout", ErrorKind::kTimeout);
  Result<MibEvaluator> ev = NewMibEvaluatorFromExpressions(
      {"{.1.5} + {.1.7} + {.1.2}"}, {"<table id=\"T\"Index={.1.20.1}Value={.1.20.2}>"});
  ASSERT_FALSE(ev.err);
  // The no-op deleter lets the connection share the fixture-owned fake without freeing it when the
  // last shared pointer goes away.
  auto shared = std::shared_ptr<FakeSnmpOps>(&ops, [](FakeSnmpOps*) {});
  Result<FetchedVals> r = ev.value.Fetch(snmp::AgentConnection{shared, "192.0.2.9"});
  // The Get error is wrapped with its OID but keeps its timeout kind.
  EXPECT_EQ(r.err.Message(), "SNMP error: Get(.1.7): request timeout");
  EXPECT_TRUE(r.err.IsTimeout());
  // The fetch stops at the first failing Get: .1.2 is never requested and no table is walked.
  EXPECT_EQ(ops.Gets(), (std::vector<std::vector<std::string>>{{".1.5"}, {".1.7"}}));
  EXPECT_TRUE(ops.Walked().empty());
}

// Fetched values as the fetch stores them: decimal texts and hexadecimal byte texts.
class EvalTest : public LoggedTest {
 protected:
  EvalTest() {
    vals.standardMIBValues = {
        {".1.3.6.1.2.1.43.10.2.1.4.1.1", "12345"},
        {".1.1", "3f800000"},                      // 1.0f
        {".1.11", "40490fdb"},                     // pi as a float
        {".1.12", "c0000000"},                     // -2.0f
        {".1.2", "48502c0a"},                      // "HP,\n"
        {".1.3", "20204d6f64656c20583b72657374"},  // "  Model X;rest"
        {".1.40", "zz"},                           // not hexadecimal
        {".1.41", "abc"},                          // odd length
        {".1.5", "7"},
        {".1.6", "1ffffffff"},  // more than 32 bits
    };
    vals.tableValues.tables["CounterTable"] = {
        {"Index", {"101", "112", "122"}},
        {"Value", {"1000", "5", "x"}},
    };
  }
  FetchedVals vals;
};

TEST_F(EvalTest, Numbers) {
  struct Case {
    std::string expr;
    double want;
  };
  // The guard pattern adds (x < 1) to a sum so that a zero sum becomes 1. With both OIDs missing
  // and defaulting to 0 it yields 0 + 1 = 1, while 7 + (7 < 1) stays 7, since a comparison counts
  // as 1 or 0.
  const Case cases[] = {
      {"{.1.3.6.1.2.1.43.10.2.1.4.1.1}", 12345},
      {"{  .9.9   |   0  }", 0},
      {"{.9.9 | -1}", -1},
      {"{.1.5} * {.1.5} + {.1.5}", 56},
      {"{float(.1.1)} + 1", 2},
      {"{ float( .1.1 ) | 0}", 1},
      {"{float(.1.12)} * 3", -6},
      {"{float(.1.11)}", 3.1415927},
      {"[CounterTable/Index=101/Value] - [CounterTable/Index=112/Value]", 995},
      {"[CounterTable/Index=101/Value] +[CounterTable/Index=9/Value | 0]", 1000},
      // Divisor and factor guards of the device definitions.
      {"({.9.9|0} + {.9.8|0}) + (({.9.9|0} + {.9.8|0}) < 1)", 1},
      {"({.1.5} + 0) + (({.1.5} + 0) < 1)", 7},
      {"100 * (({.9.9|0} + {.9.8|0}) > 0)", 0},
      {"({.1.5} + 0) / 2", 3.5},
      {"{.1.5} / 3", 2.3333333333},
      // A default stands in without a conversion, so the result stays a number.
      {"{string(.9.9) | 5} + 1", 6},
  };
  for (const Case& c : cases) {
    Result<EvalResult> r = vals.Eval(c.expr);
    ASSERT_FALSE(r.err) << c.expr << ": " << r.err.Message();
    ASSERT_FALSE(r.value.IsText()) << c.expr;
    EXPECT_DOUBLE_EQ(r.value.Number(), c.want) << c.expr;
  }
}

TEST_F(EvalTest, Texts) {
  struct Case {
    std::string expr, want;
  };
  // A text result keeps the substituted text as it is, so arithmetic around a text placeholder is
  // not evaluated. split keeps the part before the separator, with leading spaces trimmed.
  const Case cases[] = {
      {"{string(.1.2)}", "HP,"},  // the line feed is removed, the comma kept
      {"{split(.1.3,\";\")}", "Model X"},
      {"{ split( .1.3 , \";\" ) | 0 }", "Model X"},
      {"Model {string(.1.2)} 1 + 1", "Model HP, 1 + 1"},
  };
  for (const Case& c : cases) {
    Result<EvalResult> r = vals.Eval(c.expr);
    ASSERT_FALSE(r.err) << c.expr << ": " << r.err.Message();
    ASSERT_TRUE(r.value.IsText()) << c.expr;
    EXPECT_EQ(r.value.Text(), c.want) << c.expr;
  }
}

TEST_F(EvalTest, Refuses) {
  struct Case {
    std::string expr, error;
  };
  // Placeholders are replaced before the leftover-bracket check, so the message for a stray ]
  // shows 7 where {.1.5} stood. A missing OID without a default is an error, and a nine-digit hex
  // value is out of the 32-bit float range.
  const Case cases[] = {
      {"{foo(.1.5)}", "invalid type conversion syntax: unknown type name: foo"},
      {"{float(.1.1}", "invalid type conversion syntax: missing parentheses: {float(.1.1}"},
      {"{float((.1.1))}", "invalid type conversion syntax: missing parentheses: {float((.1.1))}"},
      {"{(.1.5)}", "invalid type conversion syntax: missing type name: {(.1.5)}"},
      {"{.1.5)}", "invalid type conversion syntax: missing type name: {.1.5)}"},
      {"{split(.1.3)}", "invalid type conversion syntax: missing split char: .1.3"},
      {"{.9.9} + {.1.5}", "No such OID: .9.9"},
      {"{string(.1.40)}", "invalid octet string: invalid byte: U+007A 'z'"},
      {"{string(.1.41)}", "invalid octet string: odd length hex string"},
      {"{float(.1.6)}", "invalid hexadecimal string: parsing \"1ffffffff\": value out of range"},
      {"{float(.1.40)}", "invalid hexadecimal string: parsing \"zz\": invalid syntax"},
      {"{abc} + 1", "don't use {} or [] in the expression! (expr: {abc} + 1)"},
      {"{.1.5} + ]", "don't use {} or [] in the expression! (expr: 7 + ])"},
      {"[CounterTable/Index=999/Value]", "no matching row: [CounterTable/Index=999/Value]"},
      {"[Missing/Index=1/Value]", "unknown table name: Missing"},
      {"{.1.5} / ({.1.5} - 7)", "division by zero"},
      // A table value that is not a number reaches the evaluator, which refuses it.
      {"[CounterTable/Index=122/Value] + 1", "unknown function at position 1: x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vals.Eval(c.expr).err.Message(), c.error) << c.expr;
  }
}

TEST_F(EvalTest, LogsTheUseOfADefault) {
  // One log line is written per occurrence, so the two placeholders give two identical lines.
  ASSERT_EQ(vals.Eval("{ .9.9 | 0 } + {.9.9 | 0}").value.Number(), 0);
  // The same placeholder twice is replaced everywhere at once.
  EXPECT_EQ(cap.lines, (std::vector<std::string>{"DEV: Using default value 0 on .9.9",
                                                 "DEV: Using default value 0 on .9.9"}));
}

TEST(Conversions, FloatFromHex) {
  struct Case {
    std::string hex, want;
  };
  // Input is read as up to eight hex digits of an IEEE 754 single, in either case, and a short
  // input such as 0 is accepted. Results print in plain decimal without an exponent, with +Inf and
  // NaN spelled out.
  const Case cases[] = {
      {"3f800000", "1"},
      {"3F800000", "1"},
      {"00000000", "0"},
      {"80000000", "-0"},
      {"3dcccccd", "0.1"},
      {"4b189680", "10000000"},
      {"0000003f", "0.000000000000000000000000000000000000000000088"},
      {"0", "0"},
      {"7f800000", "+Inf"},
      {"7fc00000", "NaN"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = convertFloatHexStringToFloatString(c.hex);
    ASSERT_FALSE(r.err) << c.hex << ": " << r.err.Message();
    EXPECT_EQ(r.value, c.want) << c.hex;
  }
  // Empty text, a sign, a 0x prefix, an inner space and nine digits are each refused.
  for (std::string bad : {"", "-1", "0x3f800000", "3f80 0000", "100000000"}) {
    EXPECT_TRUE(convertFloatHexStringToFloatString(bad).err) << bad;
  }
}

TEST(Conversions, OctetStringKeepsPrintableAscii) {
  // Eight bytes give five characters, because bytes outside printable ASCII are dropped rather
  // than replaced.
  Result<std::string> r = convertOctetStringToString("48500041e97e7f20");
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value, "HPA~ ");
  EXPECT_EQ(convertOctetStringToString("").value, "");
  EXPECT_EQ(convertOctetStringToString("4g").err.Message(),
            "invalid octet string: invalid byte: U+0067 'g'");
}

TEST(GetTokens, OidAndSplitCharacter) {
  // The spaces around the OID are trimmed, and the quotes around the split character are removed.
  SplitTokens t = getTokens(".1.3.6 , \";\"");
  EXPECT_EQ(t.oid, ".1.3.6");
  EXPECT_EQ(t.splitChar, ";");
}

}  // namespace
}  // namespace cv::snmpdeviceinfo::expression
