// expression: arithmetic over SNMP values, as device definitions write their counters and a few
// properties.
//
// An expression is arithmetic text (see rational.h) in which two kinds of placeholder stand for
// fetched values:
//
//   {.1.3.6.1.2.1.43.10.2.1.4.1.1}          the value of one scalar OID
//   {.1.3.6.1.4.1.1347.42.2.5.1.1.1.1 | 0}   the same with a default when the OID is absent
//   {float(OID)}  {string(OID)}  {split(OID,";")}   with a conversion of the fetched value
//   [CounterTable/Index=122/Value | 0]       a table selector (tables.h)
//
// "string" and "split" make the result a text, which is returned without arithmetic. The OIDs
// and tables that a set of expressions needs are collected once (NewMibEvaluatorFromExpressions),
// fetched in one go (Fetch: one Get per scalar OID, one walk per table column) and then any of
// the expressions is evaluated against the fetched values (FetchedVals::Eval).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "snmp/snmp.h"
#include "snmpdeviceinfo/tables.h"

namespace cv::snmpdeviceinfo::expression {

// The result of an expression: a number, or a text after a "string" or "split" conversion.
struct EvalResult {
  std::variant<double, std::string> value;
  // False when the expression has placeholders and every one of them took its default: the
  // device sent none of the values the expression reads.
  bool fromDevice = true;

  bool IsText() const { return std::holds_alternative<std::string>(value); }
  // 0 for a text.
  double Number() const { return IsText() ? 0 : std::get<double>(value); }
  // Empty for a number.
  std::string Text() const { return IsText() ? std::get<std::string>(value) : std::string(); }
};

// The values fetched for a MibEvaluator.
struct FetchedVals {
  // OID as the agent named it (dotted, leading ".") -> decimal text for INTEGER and Counter32,
  // lower-case hexadecimal of the bytes for OCTET STRING.
  std::map<std::string, std::string> standardMIBValues;
  tables::TableValues tableValues;

  // Evaluates one expression against the fetched values.
  [[nodiscard]] Result<EvalResult> Eval(std::string_view expr) const;
};

// What a set of expressions needs fetched.
struct MibEvaluator {
  std::vector<std::string> standardMIBs;  // each scalar OID once
  tables::TableDefs tableMIB;

  // One Get per scalar OID (a failed request fails the whole fetch with
  // "SNMP error: Get(%v): %v"), then every table. `ip` is used only in log lines.
  [[nodiscard]] Result<FetchedVals> Fetch(snmp::SnmpOperations& ops, std::string_view ip) const;
  [[nodiscard]] Result<FetchedVals> Fetch(const snmp::AgentConnection& conn) const;
};

[[nodiscard]] Result<MibEvaluator> NewMibEvaluatorFromExpressions(
    const std::vector<std::string>& expressions, const std::vector<std::string>& tableDefs);

struct ExtractedMIBs {
  std::vector<std::string> oids;
  tables::TableDefs tableDefs;
};

// The scalar OIDs of every brace placeholder (each once, in order of first appearance) and the
// parsed table definitions.
[[nodiscard]] Result<ExtractedMIBs> ExtractMIBs(const std::vector<std::string>& expressions,
                                                const std::vector<std::string>& tableDefs);

// One Get per OID; the values stored as described at FetchedVals.
[[nodiscard]] Result<std::map<std::string, std::string>> fetch(
    snmp::SnmpOperations& ops, std::string_view ip, const std::vector<std::string>& oids);

// The fetched value of an OID, or "No such OID: %v".
[[nodiscard]] Result<std::string> query(const std::map<std::string, std::string>& values,
                                        std::string_view oid);

struct SplitTokens {
  std::string oid;
  std::string splitChar;  // empty when the text holds no split part
};
// The OID and the split character of a split placeholder's OID part: `.1.2.3 , ";"`.
SplitTokens getTokens(std::string_view text);

// Hexadecimal digits of at most 32 bits read as an IEEE 754 single-precision number, written in
// plain decimal notation with the fewest digits that read back the same: "3f800000" -> "1".
[[nodiscard]] Result<std::string> convertFloatHexStringToFloatString(std::string_view hex);

// Hexadecimal digits decoded to bytes, with every byte outside printable ASCII removed.
[[nodiscard]] Result<std::string> convertOctetStringToString(std::string_view hex);

}  // namespace cv::snmpdeviceinfo::expression
