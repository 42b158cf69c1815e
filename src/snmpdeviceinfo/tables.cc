/*
 * Turns table definition texts into column OIDs, walks each column over SNMP into text values, and
 * answers selector queries against the fetched values. NewTableDefs checks each text against
 * TableDefPattern and splits its column entries with splitTableSelectors. TableDefs::Fetch walks
 * every column and stores integers and octet strings as text. TableValues::Query parses a selector
 * with getTableSelectorInfo, compares conditions row by row by position, and returns one value or
 * the sum of several. The patterns are function-local statics, built on first use.
 */
#include "snmpdeviceinfo/tables.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "base/cvlog.h"
#include "base/regex.h"
#include "base/text.h"

namespace cv::snmpdeviceinfo::tables {
namespace {

using text::ReplaceAll;

// A whole table definition: id in group 1, the column entries in group 2.
const regex::Regex& TableDefPattern() {
  // The column part needs at least two "name={oid}" entries ({2,}), so a definition with a single
  // column is rejected; "table id" is matched case-insensitively.
  static const regex::Regex re(
      R"re(^\s*<(?i:table\s+id)\s*=\s*"([\w\s-]+)"((?:\s*[\w-]+\s*=\s*{[\d.]+}){2,})\s*>\s*$)re");
  return re;
}

// One column entry: name and OID.
const regex::Regex& ColumnPattern() {
  static const regex::Regex re(R"(([\w-]+)\s*=\s*{([\d.]+)})");
  return re;
}

// Table id / conditions / value column, then the separators, the default and a stray bar. The
// conditions end in a character other than a backslash so that an escaped slash stays inside.
const regex::Regex& SelectorPattern() {
  // Groups: 1 table, 2 conditions (lazy, up to a slash not after a backslash), 3 value column, 4
  // the run of "/" and "|", 5 default, 6 a trailing bar. "PaperCount/Type=65,Unit=4/Value | 0"
  // gives "PaperCount", "Type=65,Unit=4", "Value", "|", "0".
  static const regex::Regex re(
      R"(([^/]+)\s*/\s*(.*?[^\\])\s*/\s*([^/|\s]+)\s*([/|]*)\s*([^|\s]*)\s*(\|)*)");
  return re;
}

bool IsSelectorTrim(char c) { return c == '[' || c == ' ' || c == ']'; }

// Strips brackets and spaces from both ends only, so "[T/a=1/V | 0]" becomes "T/a=1/V | 0".
std::string_view TrimSelector(std::string_view s) {
  while (!s.empty() && IsSelectorTrim(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSelectorTrim(s.back())) s.remove_suffix(1);
  return s;
}

// Always returns at least one part; adjacent separators give empty parts, so "a,,b" yields "a",
// "", "b" and "" yields one empty part.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// A signed decimal integer, as a whole text.
bool ParseInt(std::string_view s, int64_t& out) {
  // std::from_chars takes no leading '+', so it is removed here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be consumed, so "12a" fails; a value beyond int64_t fails through ec.
  return ec == std::errc() && ptr == s.data() + s.size();
}

// The regular expression of a "matches(...)" pattern, or nullopt for any other pattern.
std::optional<std::string_view> matchesExpression(std::string_view pattern) {
  constexpr std::string_view kPrefix = "matches(";
  // "matches(" alone is rejected by the size check, while "matches()" passes and gives an empty
  // expression.
  if (pattern.size() < kPrefix.size() + 1 || !pattern.starts_with(kPrefix) ||
      !pattern.ends_with(")")) {
    return std::nullopt;
  }
  // Drops the prefix and the final ')': "matches(^A.*)" gives "^A.*".
  return pattern.substr(kPrefix.size(), pattern.size() - kPrefix.size() - 1);
}

}  // namespace

tableColOID splitTableSelectors(std::string_view columns) {
  tableColOID out;
  for (const regex::Match& m : ColumnPattern().FindAll(columns)) {
    out[m[1].text] = m[2].text;
  }
  return out;
}

Result<TableDefs> NewTableDefs(const std::vector<std::string>& definitions) {
  TableDefs defs;
  for (const std::string& text : definitions) {
    regex::Match m = TableDefPattern().FindFirst(text);
    // The first bad text fails the whole list; no definitions are returned.
    if (m.empty()) return {{}, Error::New(fmt::format("illegal format: table='{}'", text))};
    defs.tables[m[1].text] = splitTableSelectors(m[2].text);
  }
  return {std::move(defs), Error()};
}

Result<TableValues> TableDefs::Fetch(snmp::SnmpOperations& ops, std::string_view ip) const {
  TableValues result;
  for (const auto& [id, columns] : tables) {
    // The table's entry is created before any walk, so a table whose columns all fail is still
    // present, with no columns.
    tableColumn& table = result.tables[id];
    for (const auto& [name, oid] : columns) {
      Result<std::vector<snmp::SnmpVariable>> walk = ops.WalkAll(oid);
      if (walk.err) {
        // A walk cut short because the connection's context ended (the collector's terminate
        // signal, a check's deadline) is no reading of the table: the whole fetch fails, so that
        // no sample is made of the columns read so far.
        if (walk.err.Is(ErrorKind::kCanceled) || walk.err.Is(ErrorKind::kDeadlineExceeded)) {
          return {{}, walk.err};
        }
        cvlog::Dev("SNMP error: WalkAll({}): {}", oid, walk.err.Message());
        // Errors other than cancellation skip only this column; the other columns are still
        // walked.
        continue;
      }
      if (walk.value.empty()) {
        cvlog::Dev("IP={} OID={}: Empty table column: table='{}', col='{}'", ip, oid, id, name);
        continue;
      }
      // A column is created only after a non-empty walk.
      std::vector<std::string>& values = table[name];
      for (const snmp::SnmpVariable& v : walk.value) {
        switch (v.Type) {
          case snmp::kInteger:
          case snmp::kCounter32:
            // An integer value may be held as int64_t or uint64_t.
            if (const auto* i = std::get_if<int64_t>(&v.Value)) {
              values.push_back(std::to_string(*i));
            } else if (const auto* u = std::get_if<uint64_t>(&v.Value)) {
              values.push_back(std::to_string(*u));
            } else {
              cvlog::Dev("IP={} OID={}: Ignore unsupported integer type: Ans1BER={} val={}", ip,
                         v.Name, tagName(v.Type), snmp::valueText(v));
            }
            break;
          case snmp::kOctetString:
            if (const auto* s = std::get_if<std::string>(&v.Value)) {
              values.push_back(*s);
            } else {
              // An octet string without a string value still takes an empty entry, so later values
              // keep their row positions.
              values.emplace_back();
            }
            break;
          // No value is stored for these, so the column's later values move up one row relative to
          // other columns.
          case snmp::kNoSuchObject:
          case snmp::kNoSuchInstance:
            cvlog::Dev("IP={}: No such OID: {}", ip, v.Name);
            break;
          default:
            cvlog::Dev("IP={} OID={}: Ignore unsupported PDU type: Ans1BER={}", ip, v.Name,
                       tagName(v.Type));
            break;
        }
      }
    }
  }
  // The fetch succeeds even when every column failed.
  return {std::move(result), Error()};
}

Result<TableValues> TableDefs::Fetch(const snmp::AgentConnection& conn) const {
  if (!conn.operations) return {{}, Error::New("no SNMP connection")};
  return Fetch(*conn.operations, conn.IP);
}

Result<std::vector<std::string>> TableValues::GetColumn(std::string_view table,
                                                        std::string_view column) const {
  // The maps use the default comparator, so lookup needs a std::string key.
  auto t = tables.find(std::string(table));
  if (t == tables.end()) return {{}, Error::New(fmt::format("unknown table: {}", table))};
  auto c = t->second.find(std::string(column));
  if (c == t->second.end()) {
    return {{}, Error::New(fmt::format("unknown column: {} in table: {}", column, table))};
  }
  // The caller gets a copy of the column.
  return {c->second, Error()};
}

Result<tableSelectorInfo> getTableSelectorInfo(std::string_view selector) {
  Error invalid = Error::New(fmt::format("invalid format: {}", selector));
  regex::Match m = SelectorPattern().FindFirst(TrimSelector(selector));
  if (m.empty()) return {{}, invalid};
  const std::string& separators = m[4].text;
  // A lone "/" means a fourth part ("T/a=1/V/x"); group 6 catches a second bar ("T/a=1/V|0|").
  // Both are rejected.
  if (separators == "/" || m[6].text == "|") return {{}, invalid};
  tableSelectorInfo info;
  info.tableName = m[1].text;
  info.columnSeclector = m[2].text;
  info.valueColumn = m[3].text;
  // Only a single "|" gives a default, which may be empty: "T/a=1/V|" sets it to "".
  if (separators == "|") info.defaultValue = m[5].text;
  return {std::move(info), Error()};
}

Result<bool> valMatchesSelector(std::string_view pattern, std::string_view value) {
  if (pattern == "*") return {true, Error()};
  if (std::optional<std::string_view> expr = matchesExpression(pattern)) {
    // Compiled on every call; Query compiles each expression once per query instead.
    regex::Regex re(*expr);
    if (!re.Ok()) {
      return {false, Error::New(fmt::format("invalid regular expression: {}", pattern))};
    }
    return {re.PartialMatch(value), Error()};
  }
  return {pattern == value, Error()};
}

Result<std::string> TableValues::Query(std::string_view selector, bool* usedDefault) const {
  // Cleared first so that every return, errors included, leaves it defined.
  if (usedDefault) *usedDefault = false;
  // An empty set of tables is an error even when the selector has a default.
  if (tables.empty()) return {{}, Error::New("no table")};
  Result<tableSelectorInfo> parsed = getTableSelectorInfo(selector);
  if (parsed.err) return {{}, parsed.err};
  const tableSelectorInfo& info = parsed.value;

  auto useDefault = [&]() -> Result<std::string> {
    cvlog::Dev("Using default value {} on {}", *info.defaultValue, selector);
    if (usedDefault) *usedDefault = true;
    return {*info.defaultValue, Error()};
  };

  auto t = tables.find(info.tableName);
  if (t == tables.end()) {
    // A missing table falls back to the default; a missing value column below never does.
    if (info.defaultValue) return useDefault();
    return {{}, Error::New(fmt::format("unknown table name: {}", info.tableName))};
  }
  const tableColumn& table = t->second;
  auto valueCol = table.find(info.valueColumn);
  if (valueCol == table.end()) {
    return {{}, Error::New(fmt::format("unknown result column name: {}", info.valueColumn))};
  }

  // Column name -> pattern; a column named twice keeps its last pattern.
  std::map<std::string, std::string> conditions;
  // Conditions split on ',' and then on '=': "Type=65" gives "Type" and "65"; "a=b=c" has three
  // parts and fails.
  for (const std::string& cond : Split(info.columnSeclector, ',')) {
    std::vector<std::string> parts = Split(cond, '=');
    if (parts.size() != 2) {
      return {{}, Error::New(fmt::format("wrong number of separator '=': {}", cond))};
    }
    if (table.find(parts[0]) == table.end()) {
      return {{}, Error::New(fmt::format("unknown referred column name: {}", parts[0]))};
    }
    // "\/" is unescaped only after splitting, so a pattern may hold a slash but not ',' or '='.
    conditions[parts[0]] = ReplaceAll(parts[1], "\\/", "/");
  }

  size_t rows = valueCol->second.size();
  // Only rows present in every involved column are examined: a value column of 5 and a Type column
  // of 4 give 4 rows.
  for (const auto& [name, pattern] : conditions) rows = std::min(rows, table.at(name).size());

  // Each "matches(...)" expression is compiled once for all rows.
  struct Condition {
    // Points into the fetched table and into the conditions map; both outlive the loops below, and
    // map nodes do not move.
    const std::vector<std::string>* column;
    const std::string* pattern;
    std::optional<regex::Regex> re;
  };
  std::vector<Condition> compiled;
  for (const auto& [name, pattern] : conditions) {
    Condition c{&table.at(name), &pattern, std::nullopt};
    if (std::optional<std::string_view> expr = matchesExpression(pattern)) {
      c.re.emplace(*expr);
      if (!c.re->Ok()) {
        return {{}, Error::New(fmt::format("invalid regular expression: {}", pattern))};
      }
    }
    compiled.push_back(std::move(c));
  }

  std::vector<const std::string*> selected;
  for (size_t row = 0; row < rows; ++row) {
    bool all = true;
    for (const Condition& c : compiled) {
      const std::string& value = (*c.column)[row];
      // The same rule as valMatchesSelector: regex searched anywhere, "*" for any value, otherwise
      // exact equality.
      bool ok = c.re ? c.re->PartialMatch(value) : *c.pattern == "*" || *c.pattern == value;
      if (!ok) {
        all = false;
        break;
      }
    }
    if (all) selected.push_back(&valueCol->second[row]);
  }

  // A single match is returned as text without checking that it is a number.
  if (selected.size() == 1) return {*selected[0], Error()};
  if (selected.empty()) {
    if (info.defaultValue) return useDefault();
    return {{}, Error::New(fmt::format("no matching row: {}", selector))};
  }
  // Several matching rows are summed: values "3" and "4" give "7".
  int64_t sum = 0;
  for (const std::string* v : selected) {
    int64_t n = 0;
    // A sum beyond 64 bits is as unusable as a value that is not a number.
    if (!ParseInt(*v, n) || __builtin_add_overflow(sum, n, &sum)) {
      return {{}, Error::New("invalid table value - expected numbers in multi-row selection")};
    }
  }
  return {std::to_string(sum), Error()};
}

}  // namespace cv::snmpdeviceinfo::tables
