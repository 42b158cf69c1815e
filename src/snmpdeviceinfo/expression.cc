/*
 * Evaluates device-definition expressions in three steps. ExtractMIBs scans each expression's
 * brace placeholders for scalar OIDs and parses the table definitions. MibEvaluator::Fetch gets
 * those OIDs with one Get each and then the tables. FetchedVals::Eval substitutes the fetched
 * values into one expression's text and passes the result to the rational evaluator, unless a
 * string conversion made it text. Scalars are stored as decimal or lower-case hex text, so float,
 * string and split decode that hex only at evaluation time. Brace placeholders are replaced before
 * bracket ones, and any brace or bracket left after both passes fails the evaluation.
 */
#include "snmpdeviceinfo/expression.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

#include "base/cvlog.h"
#include "base/regex.h"
#include "base/text.h"
#include "snmpdeviceinfo/rational.h"

namespace cv::snmpdeviceinfo::expression {
namespace {

using text::ReplaceAll;

// A brace placeholder. Groups: 1 conversion name, 2 opening parentheses, 3 the OID (with the
// split part), 4 closing parentheses, 5 the default. The OID must start with "." or the name
// part would take its first number.
const regex::Regex& BracePattern() {
  // The name-and-parenthesis group may repeat, and only its last repetition is kept in groups 1
  // and 2. Group 3 takes a split part only when it is written as a comma followed by the quoted
  // ";". Group 5 is an optional, possibly negative, integer default.
  static const regex::Regex re(
      R"re({\s*(?:([\w]*)(\(*)\s*)*([\d.]+(?:\s*,\s*";")*)(?:\s*(\)*)*)(?:\s*\|\s*(-?\d+))?\s*})re");
  return re;
}

// A bracket placeholder: the shortest text from "[" to "]".
const regex::Regex& BracketPattern() {
  // Non-greedy, so "[A] + [B]" yields two matches instead of one spanning both.
  static const regex::Regex re(R"(\[.*?\])");
  return re;
}

// The OID and the split character of a split placeholder.
const regex::Regex& TokensPattern() {
  // Group 2 is exactly one printable character between double quotes.
  static const regex::Regex re(R"re(([\d.]+)\s*,\s*"([[:print:]])")re");
  return re;
}

// The OID part of group 3: cut at the first "," and trimmed.
std::string_view OidOf(std::string_view group) {
  // For example, ".1.2.3 , \";\"" gives ".1.2.3". Without a comma, find returns npos and substr
  // keeps the whole group.
  return text::TrimSpace(group.substr(0, group.find(',')));
}

}  // namespace

Result<ExtractedMIBs> ExtractMIBs(const std::vector<std::string>& expressions,
                                  const std::vector<std::string>& tableDefs) {
  ExtractedMIBs out;
  // The set only deduplicates; the vector keeps the order of first appearance.
  std::set<std::string, std::less<>> seen;
  for (const std::string& expr : expressions) {
    for (const regex::Match& m : BracePattern().FindAll(expr)) {
      std::string_view oid = OidOf(m[3].text);
      // insert reports .second true only the first time an OID is seen.
      if (seen.insert(std::string(oid)).second) out.oids.emplace_back(oid);
    }
  }
  // Table definitions are parsed after the scalar scan, and a definition error discards the OIDs
  // already collected.
  Result<tables::TableDefs> defs = tables::NewTableDefs(tableDefs);
  if (defs.err) return {{}, defs.err};
  out.tableDefs = std::move(defs.value);
  return {std::move(out), Error()};
}

Result<MibEvaluator> NewMibEvaluatorFromExpressions(const std::vector<std::string>& expressions,
                                                    const std::vector<std::string>& tableDefs) {
  Result<ExtractedMIBs> mibs = ExtractMIBs(expressions, tableDefs);
  if (mibs.err) return {{}, mibs.err};
  return {MibEvaluator{std::move(mibs.value.oids), std::move(mibs.value.tableDefs)}, Error()};
}

Result<std::map<std::string, std::string>> fetch(snmp::SnmpOperations& ops, std::string_view ip,
                                                 const std::vector<std::string>& oids) {
  // Keyed by the name the agent returned for each variable, which query later matches against the
  // OID text written in a placeholder.
  std::map<std::string, std::string> values;
  for (const std::string& oid : oids) {
    // One request per OID. The first failed request aborts the fetch and discards the values
    // already gathered.
    Result<snmp::SnmpResponse> resp = ops.Get({oid});
    if (resp.err) return {{}, Error::Wrap(fmt::format("SNMP error: Get({})", oid), resp.err)};
    for (const snmp::SnmpVariable& v : resp.value.Variables) {
      switch (v.Type) {
        case snmp::kInteger:
        case snmp::kCounter32:
          // Either signed or unsigned storage is accepted, and both are written as decimal text.
          if (const auto* i = std::get_if<int64_t>(&v.Value)) {
            values[v.Name] = std::to_string(*i);
          } else if (const auto* u = std::get_if<uint64_t>(&v.Value)) {
            values[v.Name] = std::to_string(*u);
          } else {
            cvlog::Dev("Device={}: Ignore unsupported integer type: Ans1BER={} val={}", ip,
                       tables::tagName(v.Type), snmp::valueText(v));
          }
          break;
        case snmp::kOctetString: {
          // Bytes are hex-encoded so every byte survives as text; "AB" becomes "4142". A value not
          // held as a string still stores an empty entry.
          std::string hex;
          if (const auto* s = std::get_if<std::string>(&v.Value)) {
            hex.reserve(s->size() * 2);
            for (unsigned char c : *s) hex += fmt::format("{:02x}", c);
          }
          values[v.Name] = std::move(hex);
          break;
        }
        // Absent objects are logged and left out of the map, so query reports them as not found
        // and a placeholder default can apply.
        case snmp::kNoSuchObject:
        case snmp::kNoSuchInstance:
          cvlog::Dev("Device={}: No such OID: {}", ip, v.Name);
          break;
        default:
          cvlog::Dev("Device={}: Ignore unsupported PDU type: Ans1BER={} name={}", ip,
                     tables::tagName(v.Type), v.Name);
          break;
      }
    }
  }
  return {std::move(values), Error()};
}

Result<FetchedVals> MibEvaluator::Fetch(snmp::SnmpOperations& ops, std::string_view ip) const {
  // Scalars are fetched first, then tables, and an error from either fails the whole fetch.
  Result<std::map<std::string, std::string>> scalars = fetch(ops, ip, standardMIBs);
  if (scalars.err) return {{}, scalars.err};
  Result<tables::TableValues> tbl = tableMIB.Fetch(ops, ip);
  if (tbl.err) return {{}, tbl.err};
  return {FetchedVals{std::move(scalars.value), std::move(tbl.value)}, Error()};
}

Result<FetchedVals> MibEvaluator::Fetch(const snmp::AgentConnection& conn) const {
  // A missing operations object is reported as an error instead of being dereferenced.
  if (!conn.operations) return {{}, Error::New("no SNMP connection")};
  return Fetch(*conn.operations, conn.IP);
}

Result<std::string> query(const std::map<std::string, std::string>& values, std::string_view oid) {
  auto it = values.find(std::string(oid));
  if (it == values.end()) {
    return {{}, Error::New(fmt::format("No such OID: {}", oid), ErrorKind::kNotFound)};
  }
  return {it->second, Error()};
}

SplitTokens getTokens(std::string_view text) {
  regex::Match m = TokensPattern().FindFirst(text);
  // Without a quoted split part, the text up to the first comma is trimmed and used as the OID,
  // with an empty split character that Eval then ignores.
  if (m.empty()) return {std::string(OidOf(text)), ""};
  return {m[1].text, m[2].text};
}

Result<std::string> convertFloatHexStringToFloatString(std::string_view hex) {
  auto fail = [&](std::string_view why) -> Result<std::string> {
    return {{},
            Error::New(fmt::format("invalid hexadecimal string: parsing \"{}\": {}", hex, why))};
  };
  // An empty string counts as a syntax error, not as zero.
  if (hex.empty()) return fail("invalid syntax");
  uint64_t bits = 0;
  bool tooBig = false;
  for (char c : hex) {
    int d = text::HexValue(c);
    if (d < 0) return fail("invalid syntax");
    // Once the value exceeds 32 bits it is clamped so the 64-bit accumulator cannot overflow on
    // long input. "1ffffffff" (nine digits) ends as out of range, but only after every digit has
    // been checked.
    bits = bits * 16 + static_cast<uint64_t>(d);
    if (bits > 0xFFFFFFFFu) {
      tooBig = true;
      bits = 0xFFFFFFFFu;  // keep reading: a bad digit later is still a syntax error
    }
  }
  if (tooBig) return fail("value out of range");
  // The 32 bits are reinterpreted as an IEEE single: "3f800000" becomes 1.0f, which fixed to_chars
  // writes as "1", the shortest text that reads back the same.
  float f = std::bit_cast<float>(static_cast<uint32_t>(bits));
  // NaN and the infinities get their own spellings instead of to_chars output.
  if (std::isnan(f)) return {"NaN", Error()};
  if (std::isinf(f)) return {f > 0 ? "+Inf" : "-Inf", Error()};
  // The fixed notation of any finite float, down to the smallest subnormal, fits in 128
  // characters.
  char buf[128];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  if (ec != std::errc()) return fail("value out of range");
  return {std::string(buf, ptr), Error()};
}

// Hex pairs are decoded and non-printable bytes dropped: "41000a42" gives "AB".
Result<std::string> convertOctetStringToString(std::string_view hex) {
  auto fail = [](const std::string& why) -> Result<std::string> {
    return {{}, Error::New(fmt::format("invalid octet string: {}", why))};
  };
  std::string out;
  size_t i = 0;
  // Only whole pairs are decoded here; a leftover single digit is handled after the loop.
  for (; i + 1 < hex.size(); i += 2) {
    int hi = text::HexValue(hex[i]);
    int lo = text::HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      // The high digit is reported when both digits of a pair are invalid.
      char bad = hi < 0 ? hex[i] : hex[i + 1];
      return fail(fmt::format("invalid byte: U+{:04X} '{}'", static_cast<unsigned char>(bad), bad));
    }
    char c = static_cast<char>(hi * 16 + lo);
    if (c >= ' ' && c <= '~') out += c;
  }
  if (i < hex.size()) {
    // An invalid trailing digit is reported in preference to the odd length.
    if (text::HexValue(hex[i]) < 0) {
      return fail(
          fmt::format("invalid byte: U+{:04X} '{}'", static_cast<unsigned char>(hex[i]), hex[i]));
    }
    return fail("odd length hex string");
  }
  return {std::move(out), Error()};
}

Result<EvalResult> FetchedVals::Eval(std::string_view expr) const {
  std::string text(expr);
  bool isText = false;
  int placeholders = 0, defaulted = 0;

  // Matches come from the original expression. ReplaceAll then replaces every copy of a match at
  // once, so a repeated placeholder is replaced at its first match but is still counted and looked
  // up each time.
  for (const regex::Match& m : BracePattern().FindAll(expr)) {
    const std::string& whole = m[0].text;
    const std::string& name = m[1].text;
    const std::string& open = m[2].text;
    const std::string& close = m[4].text;
    const std::string& oidPart = m[3].text;
    std::string oid(OidOf(oidPart));
    std::string splitChar;

    // A conversion name requires exactly one "(" and one ")", and a bare OID allows neither.
    if (!name.empty()) {
      if (name != "string" && name != "float" && name != "split") {
        return {
            {},
            Error::New(fmt::format("invalid type conversion syntax: unknown type name: {}", name))};
      }
      if (open != "(" || close != ")") {
        return {{},
                Error::New(
                    fmt::format("invalid type conversion syntax: missing parentheses: {}", whole))};
      }
      if (name == "split") {
        // split needs a comma in its OID part; getTokens then takes the OID and the character.
        if (oidPart.find(',') == std::string::npos) {
          return {{},
                  Error::New(fmt::format("invalid type conversion syntax: missing split char: {}",
                                         oidPart))};
        }
        SplitTokens tokens = getTokens(oidPart);
        oid = tokens.oid;
        splitChar = tokens.splitChar;
      }
    } else if (open == "(" || close == ")") {
      return {
          {},
          Error::New(fmt::format("invalid type conversion syntax: missing type name: {}", whole))};
    }

    std::string replacement;
    // Defaults apply only when the lookup fails, and a default is inserted as written, without the
    // conversion.
    Result<std::string> value = query(standardMIBValues, oid);
    ++placeholders;
    if (value.err) {
      // Without a default, the not-found error ends the whole evaluation.
      if (!m[5].matched) return {{}, value.err};
      cvlog::Dev("Using default value {} on {}", m[5].text, oid);
      ++defaulted;
      replacement = m[5].text;
    } else if (name == "float") {
      Result<std::string> f = convertFloatHexStringToFloatString(value.value);
      if (f.err) return {{}, f.err};
      replacement = std::move(f.value);
    } else if (name == "string" || name == "split") {
      Result<std::string> s = convertOctetStringToString(value.value);
      if (s.err) return {{}, s.err};
      replacement = std::move(s.value);
      // Only the trimmed text before the first split character is kept: "Black;X1" with ";" gives
      // "Black". When the character is absent, find returns npos and the whole text stays.
      if (name == "split" && !splitChar.empty()) {
        replacement = std::string(
            text::TrimSpace(std::string_view(replacement).substr(0, replacement.find(splitChar))));
      }
      // One text conversion anywhere makes the whole expression a text result, and arithmetic is
      // skipped.
      isText = true;
    } else {
      // Without a conversion, the stored text goes in unchanged: decimal for integers, raw hex for
      // octet strings.
      replacement = std::move(value.value);
    }
    text = ReplaceAll(text, whole, replacement);
  }

  // This pass runs over the text after brace substitution.
  for (const regex::Match& m : BracketPattern().FindAll(text)) {
    bool usedDefault = false;
    // The table lookup reports through usedDefault whether its default was taken.
    Result<std::string> v = tableValues.Query(m[0].text, &usedDefault);
    if (v.err) return {{}, v.err};
    ++placeholders;
    if (usedDefault) ++defaulted;
    text = ReplaceAll(text, m[0].text, v.value);
  }

  // Catches braces or brackets that neither pattern consumed, such as a malformed placeholder.
  if (text.find_first_of("{}[]") != std::string::npos) {
    return {{},
            Error::New(fmt::format("don't use {{}} or [] in the expression! (expr: {})", text))};
  }
  // With three placeholders, three defaults give false and two give true; an expression with no
  // placeholders counts as from the device.
  const bool fromDevice = placeholders == 0 || defaulted < placeholders;
  if (isText) return {EvalResult{std::move(text), fromDevice}, Error()};
  // The arithmetic result is rounded to 10 decimal places by Evaluate.
  Result<double> n = rational::Evaluate(text);
  if (n.err) return {{}, n.err};
  return {EvalResult{n.value, fromDevice}, Error()};
}

}  // namespace cv::snmpdeviceinfo::expression
