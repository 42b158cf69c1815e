// tables: named SNMP tables, fetched column by column, and selectors that pick values out of them.
//
// A table definition names a table and the OID of each column:
//
//   <table id="CounterTable" Index={.1.3.6.1.4.1.1602.1.11.1.4.1.2}
//   Value={.1.3.6.1.4.1.1602.1.11.1.4.1.4}>
//
// Fetching walks every column and keeps the values as text; rows are matched by position in the
// walk, not by the instance suffix of the OIDs. A selector picks one value (or the sum of
// several) by the contents of other columns of the same row:
//
//   [PaperCount/Type=65,Unit=4/Value | 0]
//
// table id, conditions and value column separated by "/", then optionally "|" and a default.
// A condition's pattern is "*" (any value), "matches(<regex>)" (searched anywhere in the value)
// or a literal compared exactly; "\/" in a pattern stands for "/".
//
// Everything here is a plain value; nothing is shared between calls.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "snmp/snmp.h"

namespace cv::snmpdeviceinfo::tables {

// Column name -> OID of one table definition.
using tableColOID = std::map<std::string, std::string>;
// Column name -> fetched values of one table, in walk order.
using tableColumn = std::map<std::string, std::vector<std::string>>;

class TableValues;

// A set of table definitions: table id -> columns.
class TableDefs {
 public:
  std::map<std::string, tableColOID> tables;

  // Walks every column of every table. Walk failures and empty columns are logged at DEV level
  // and leave the column absent; they are never an error of the fetch. `ip` is used only in log
  // lines.
  [[nodiscard]] Result<TableValues> Fetch(snmp::SnmpOperations& ops, std::string_view ip) const;
  [[nodiscard]] Result<TableValues> Fetch(const snmp::AgentConnection& conn) const;
};

// The fetched values of a set of tables: table id -> columns.
class TableValues {
 public:
  std::map<std::string, tableColumn> tables;

  // A copy of one column: "unknown table: %s", "unknown column: %s in table: %s".
  [[nodiscard]] Result<std::vector<std::string>> GetColumn(std::string_view table,
                                                           std::string_view column) const;
  // The value that the selector picks (see the top of this file). `usedDefault`, when given, is
  // set to whether the value is the selector's default rather than one the device sent.
  [[nodiscard]] Result<std::string> Query(std::string_view selector,
                                          bool* usedDefault = nullptr) const;
};

// Parses the definition texts; any text that does not match fails the whole list with
// "illegal format: table='%v'". An id or a column given twice keeps its last definition.
[[nodiscard]] Result<TableDefs> NewTableDefs(const std::vector<std::string>& definitions);

// A parsed selector.
struct tableSelectorInfo {
  std::string tableName;
  std::string columnSeclector;  // the conditions, unparsed
  std::string valueColumn;
  std::optional<std::string> defaultValue;  // may be present and empty
};

// Every "name={oid}" entry of the column part of a definition; a name given twice keeps its last
// OID.
tableColOID splitTableSelectors(std::string_view columns);

// Parses a selector, or "invalid format: %v".
[[nodiscard]] Result<tableSelectorInfo> getTableSelectorInfo(std::string_view selector);

// Whether one condition's pattern holds for a value; an invalid "matches(...)" expression is
// "invalid regular expression: %v".
[[nodiscard]] Result<bool> valMatchesSelector(std::string_view pattern, std::string_view value);

using snmp::tagName;

}  // namespace cv::snmpdeviceinfo::tables
