/*
 * Probes one printer over SNMP and assembles a DeviceDescription. probeDeviceInfo opens the agent
 * connection and picks a device definition with getBestMatchDevice. It then reads the model
 * through the definition's expression and fetches the standard self-description objects in a
 * single Get. Make, PDLs, MAC address and duplex come from further SNMP reads, each handled by its
 * own helper. Last come the address, host name, web page and open ports: the web page and port
 * tests run in a context cut short before the caller's deadline. The make table and its compiled
 * patterns are built once in function-local statics and only read afterwards.
 */
#include "snmpdeviceinfo/deviceinfo.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "base/cvlog.h"
#include "base/iptext.h"
#include "base/regex.h"
#include "base/scope_exit.h"
#include "base/taskgroup.h"
#include "base/text.h"
#include "platform/tcp.h"
#include "snmp/oids.h"
#include "snmpdeviceinfo/deviceinfo_internal.h"
#include "snmpdeviceinfo/expression.h"
#include "snmpdeviceinfo/tables.h"

namespace cv::snmpdeviceinfo {
namespace detail {
namespace {

using text::Lower;
using text::TrimSpace;
using text::Upper;

// ethernetCsmacd and iso88023Csmacd.
constexpr int64_t kIfTypeEthernet = 6;
// ifType values that mark a row as Ethernet, the only rows fetchMacAddress takes a physical
// address from.
constexpr int64_t kIfTypeIso88023 = 7;

// Table definitions in the text form tables::NewTableDefs parses; GetColumn later looks columns up
// by these id and column names, so renaming one here needs the same change at the GetColumn calls.
constexpr std::string_view kInterpreterTable =
    "<table id=\"prtInterpreterTable\"\n"
    "\t\tprtInterpreterLangFamily={.1.3.6.1.2.1.43.15.1.1.2}\n"
    "\t\tprtInterpreterLangLevel={.1.3.6.1.2.1.43.15.1.1.3}\n"
    "\t\tprtInterpreterDescription={.1.3.6.1.2.1.43.15.1.1.5}\n"
    "\t\t>";
constexpr std::string_view kMediaPathTable =
    "<table id=\"prtMediaPathTable\"\n"
    "\t\tprtMediaPathType={.1.3.6.1.2.1.43.13.4.1.9}\n"
    "\t\tprtMediaPathDescription={.1.3.6.1.2.1.43.13.4.1.10}\n"
    "\t\t>";
// prtMediaPathType longEdgeBindingDuplex and shortEdgeBindingDuplex.
constexpr int64_t kMediaPathLongEdgeDuplex = 3;
// Either value found by fetchDuplex in any row of prtMediaPathType makes the device count as
// duplex-capable.
constexpr int64_t kMediaPathShortEdgeDuplex = 4;

// make is the name returned to callers; words are the spellings searched for in the device's
// texts, any of which selects the row.
struct MakeRow {
  std::string_view make;
  std::vector<std::string_view> words;
};

// In search order: a row earlier in the list wins over a later one ("Fuji Xerox" before
// "Xerox", "Konica" before "Minolta").
const std::vector<MakeRow>& MakeTable() {
  // Allocated once and never freed, so the string_views kept by MakePatterns stay valid for the
  // whole run, including during program exit.
  static const std::vector<MakeRow>* rows = new std::vector<MakeRow>{
      {"BROTHER", {"Brother"}},
      {"CANON", {"Canon"}},
      {"DELL", {"Dell"}},
      {"EPSON", {"Epson"}},
      {"FUJI_XEROX", {"Fuji Xerox", "FX"}},
      {"FUJIFILM", {"FUJIFILM"}},
      {"GESTETNER", {"Gestetner"}},
      {"HP", {"hewlett packard", "HP", "hewlett-packard"}},
      {"INFOTEC", {"Infotec"}},
      {"KIP", {"KIP"}},
      {"KONICA_MINOLTA", {"Konica", "Konica Minolta", "Minolta", "Develop"}},
      {"KYOCERA", {"Kyocera"}},
      {"LANIER", {"Lanier"}},
      {"LEXMARK", {"Lexmark"}},
      {"NASHUATEC", {"Nashuatec"}},
      {"OCE", {"Oce", "oc\xc3\xa9"}},
      {"OKI", {"OKI"}},
      {"PANASONIC", {"Panasonic"}},
      {"RICOH", {"Ricoh"}},
      {"RISO", {"RISO"}},
      {"SAMSUNG", {"Samsung"}},
      {"SAVIN", {"Savin"}},
      {"SHARP", {"Sharp"}},
      {"TOSHIBA", {"Toshiba"}},
      {"TRIUMPH_ADLER", {"Triumph Adler", "TriumphAdler"}},
      {"XEROX", {"Xerox"}},
      {"ZEBRA", {"Zebra"}},
      {"BRADY", {"Brady", "BBP12"}},
  };
  return *rows;
}

// The word with every regular-expression metacharacter escaped.
std::string QuoteMeta(std::string_view word) {
  // Escapes only the listed characters; for example "a.b" becomes "a\.b", while "-" and spaces
  // pass through unchanged, so "hewlett-packard" and "Fuji Xerox" are matched literally.
  std::string out;
  for (char c : word) {
    if (std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// make points into MakeTable's rows, which are never freed; words keeps the same order as the
// row's words.
struct CompiledMake {
  std::string_view make;
  std::vector<std::unique_ptr<regex::Regex>> words;
};

// The make table's words as whole-word, case-insensitive patterns, compiled once.
const std::vector<CompiledMake>& MakePatterns() {
  // The lambda runs once under the static's initialisation, so concurrent first callers share one
  // compiled set.
  static const std::vector<CompiledMake>* compiled = [] {
    auto* out = new std::vector<CompiledMake>();
    for (const MakeRow& row : MakeTable()) {
      CompiledMake c{row.make, {}};
      for (std::string_view w : row.words) {
        // A word counts only when whitespace or the text's start or end surrounds it: "HP
        // LaserJet" matches "HP", but "HP,LaserJet" does not, since a comma is not whitespace.
        c.words.push_back(
            std::make_unique<regex::Regex>("(?:^|\\s+)(?i:" + QuoteMeta(w) + ")(?:\\s+|$)"));
      }
      out->push_back(std::move(c));
    }
    return out;
  }();
  return *compiled;
}

const regex::Regex& Pcl5Pattern() {
  // Needs a non-word character after the 5c/5e, so "PCL 5e)" matches but a trimmed description
  // that ends in "PCL 5e" does not and falls through to the level test.
  static const regex::Regex re(R"(PCL\s*5[ce]\W)");
  return re;
}

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// A signed decimal integer as a whole text.
Result<int64_t> ParseDecimal(std::string_view s) {
  // "+5" gives 5; "++5" and "+-5" are refused, the second because from_chars would otherwise
  // accept the "-5" left after the plus is dropped; "12a" and out-of-range values fail through ptr
  // and ec.
  std::string_view t = s;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || t.front() == '+' || (s.front() == '+' && t.front() == '-') ||
      ec != std::errc() || ptr != t.data() + t.size()) {
    return {0, Error::New(fmt::format("not a decimal integer: \"{}\"", s))};
  }
  return {v, Error()};
}

std::string WithDot(std::string_view oid) {
  return !oid.empty() && oid.front() == '.' ? std::string(oid) : "." + std::string(oid);
}

bool SameOid(std::string_view a, std::string_view b) {
  // An empty OID never matches, so an unset InfoDef field cannot claim an answered variable.
  return !a.empty() && !b.empty() && WithDot(a) == WithDot(b);
}

std::string HexPairs(const std::string& bytes) {
  // Only a 6-byte address is formatted; any other length gives an empty text. Bytes 00 1a 2b 3c 4d
  // 5e become "00:1a:2b:3c:4d:5e".
  if (bytes.size() != 6) return {};
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ':';
    out += fmt::format("{:02x}", static_cast<unsigned char>(bytes[i]));
  }
  return out;
}

// The kind of an SNMP value, for log lines.
std::string KindOf(const snmp::SnmpVariable& v) {
  if (std::holds_alternative<int64_t>(v.Value)) return "int64";
  if (std::holds_alternative<uint64_t>(v.Value)) return "uint64";
  if (std::holds_alternative<std::string>(v.Value)) return "string";
  return "absent";
}

bool IsByteString(const snmp::SnmpVariable& v) {
  // Opaque is accepted next to OctetString, but only when the value actually holds bytes.
  return std::holds_alternative<std::string>(v.Value) &&
         (v.Type == snmp::kOctetString || v.Type == snmp::kOpaque);
}

// "[a b c]".
std::string ListText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  return out + "]";
}

// The IPv4 or IPv6 literal, also in brackets, as parsed text.
std::optional<iptext::IpText> ParseLiteral(std::string_view s) {
  // Brackets are stripped so that "[::1]" parses as the same literal as "::1".
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  return iptext::ParseIpText(s);
}

bool IsIPv6(const std::string& address) {
  std::optional<iptext::IpText> ip = iptext::ParseIpText(address);
  return ip && !ip->is_v4;
}

Result<std::shared_ptr<http::Client>> DefaultHttpClient(http::TransportOptions o) {
  return http::NewTransport(std::move(o));
}

Error DefaultDial(const Context& ctx, const std::string& address, Clock::duration timeout) {
  Result<std::unique_ptr<platform::TcpConn>> conn = platform::DialTcp(ctx, address, timeout);
  // Only reachability matters; the error alone decides isPortOpen's answer.
  return conn.err;  // an established connection is closed as it goes out of scope
}

// What the one Get of the probe read.
struct StandardMibs {
  std::string sysDescr;
  std::string hrDeviceDescr;
  std::string printerName;
  std::string standardSerial;
  std::string vendorSerial;
  std::string firmware;
  int64_t memoryMb = 0;
};

// Sorts each answered variable into a field by OID; unknown OIDs and kinds are logged and dropped,
// and a field with no answer stays empty or 0.
StandardMibs readStandardMibs(const std::vector<snmp::SnmpVariable>& vars, const InfoDef& info,
                              std::string_view deviceIP) {
  StandardMibs m;
  for (const snmp::SnmpVariable& v : vars) {
    // Absent objects are only logged: one missing vendor object must not cost the other fields.
    if (v.Type == snmp::kNoSuchObject) {
      cvlog::Dev("Device={}: No such object available: OID={}", deviceIP, v.Name);
    } else if (std::holds_alternative<std::monostate>(v.Value)) {
      cvlog::Dev("Device={}: Could not get the value: OID={}", deviceIP, v.Name);
    } else if (const auto* i = std::get_if<int64_t>(&v.Value)) {
      // Kilobytes to megabytes by integer division, e.g. 524288 KB gives 512 MB.
      if (SameOid(v.Name, info.MemorySizeKb)) {
        m.memoryMb = *i / 1024;
      } else {
        cvlog::Error("Unexpected response: OID={} value={}", v.Name, *i);
      }
    } else if (IsByteString(v)) {
      std::string text = text::PrintableASCII(std::get<std::string>(v.Value));
      // Standard OIDs are tested before the definition's own, so a definition OID equal to a
      // standard one fills the standard field.
      if (SameOid(v.Name, snmp::oid::kSysDescr)) {
        m.sysDescr = std::move(text);
      } else if (SameOid(v.Name, snmp::oid::kHrDeviceDescr)) {
        m.hrDeviceDescr = std::move(text);
      } else if (SameOid(v.Name, snmp::oid::kPrtGeneralPrinterName)) {
        m.printerName = std::move(text);
      } else if (SameOid(v.Name, snmp::oid::kPrtGeneralSerialNumber)) {
        m.standardSerial = std::move(text);
      } else if (SameOid(v.Name, info.FirmwareMib)) {
        m.firmware = std::move(text);
      } else if (SameOid(v.Name, info.SerialNumber)) {
        m.vendorSerial = std::move(text);
      } else {
        cvlog::Error("Unexpected response: OID={} value={}", v.Name, text);
      }
    } else {
      cvlog::Error("Unexpected type of SNMP response to {}: {}", v.Name, KindOf(v));
    }
  }
  return m;
}

// The definition's model name as read from the device. A failed request fails; an expression
// that has no value on this device (its object absent) gives an empty text and why in noValue.
struct ModelValue {
  std::string text;
  Error noValue;
};

// Builds an evaluator for the single expression, fetches its objects, then evaluates. Fetch
// failures are returned as errors; evaluation failures are carried in noValue so that the caller
// can fall back.
Result<ModelValue> modelNameValue(const snmp::AgentConnection& conn, const std::string& expr) {
  Result<expression::MibEvaluator> ev = expression::NewMibEvaluatorFromExpressions({expr}, {});
  if (ev.err) return {{}, ev.err};
  Result<expression::FetchedVals> vals = ev.value.Fetch(conn);
  if (vals.err) return {{}, vals.err};
  Result<expression::EvalResult> r = vals.value.Eval(expr);
  if (r.err) return {ModelValue{{}, r.err}, Error()};
  if (r.value.IsText()) return {ModelValue{r.value.Text(), Error()}, Error()};
  // The built-in definitions always convert to a text; a number is kept in its shortest form.
  return {ModelValue{fmt::format("{}", r.value.Number()), Error()}, Error()};
}

// hrMemorySize in MB, read on its own: in SNMPv1 an object the agent lacks fails the whole Get,
// which must not cost the self-description. 0 when the device does not publish it.
int64_t hrMemoryMb(const snmp::AgentConnection& conn, std::string_view deviceIP) {
  // Uses the connection's Get directly; any error is only logged and gives 0.
  Result<snmp::SnmpResponse> got = conn.Get({std::string(snmp::oid::kHrMemorySize)});
  if (got.err) {
    cvlog::Dev("Device={}: hrMemorySize: {}", deviceIP, got.err.Message());
    return 0;
  }
  for (const snmp::SnmpVariable& v : got.value.Variables) {
    const auto* kb = std::get_if<int64_t>(&v.Value);
    // Only a positive value of the requested OID counts; KB to MB by integer division.
    if (SameOid(v.Name, snmp::oid::kHrMemorySize) && kb && *kb > 0) return *kb / 1024;
  }
  cvlog::Dev("Device={}: No hrMemorySize", deviceIP);
  return 0;
}

// Step 11: the canonical address of DeviceIP, looking a host name up when it is no literal.
std::optional<std::string> resolveAddress(std::string_view deviceIP, platform::HostLookup& lookup) {
  // A literal is returned in the form FormatIpText gives; a name takes the first address the
  // lookup returns. The lookup runs under Background, not the caller's context.
  if (std::optional<iptext::IpText> ip = ParseLiteral(deviceIP)) return iptext::FormatIpText(*ip);
  Result<std::vector<std::string>> addrs = lookup.LookupHost(Background(), deviceIP);
  if (addrs.err || addrs.value.empty()) return std::nullopt;
  std::optional<iptext::IpText> ip = iptext::ParseIpText(addrs.value.front());
  if (!ip) return std::nullopt;
  return iptext::FormatIpText(*ip);
}

}  // namespace

// Tests the two RISO cases first, then searches the joined texts row by row in MakeTable order.
// The first row with any matching word wins, so "Fuji Xerox DocuCentre" gives FUJI_XEROX rather
// than XEROX.
Result<std::string> extractMakeFromStdMibs(std::string_view printerName,
                                           std::string_view hrDeviceDescr,
                                           std::string_view sysDescr) {
  if (Contains(hrDeviceDescr, "ComColor") || Contains(hrDeviceDescr, "ORPHIS") ||
      Contains(hrDeviceDescr, "\xe9\x97\xaa\xe5\xbd\xa9\xe5\x8d\xb0\xe7\x8e\x8b")) {
    return {"RISO", Error()};
  }
  if (Contains(hrDeviceDescr, "Shan Cai Yin Wang") && Contains(sysDescr, "Linux")) {
    return {"RISO", Error()};
  }
  // The order sysDescr, hrDeviceDescr, printerName only shapes the error text; every row is tested
  // against the whole joined text.
  std::string joined = fmt::format("{} {} {}", sysDescr, hrDeviceDescr, printerName);
  for (const CompiledMake& row : MakePatterns()) {
    for (const auto& word : row.words) {
      if (word->PartialMatch(joined)) return {std::string(row.make), Error()};
    }
  }
  return {{}, Error::New(fmt::format("Could not find make in '{}'", joined))};
}

// Takes the text before the first comma, semicolon or slash and keeps its words up to the first
// version-like one. "Lexmark MS410dn version NH.63" gives "Lexmark MS410dn", and "Brother
// HL-2270DW series/1.0" gives "Brother HL-2270DW series".
std::string modelFromSysDescr(std::string_view sysDescr) {
  static const regex::Regex versionWord(
      R"((?i)^(?:version|ver\.?|rev\.?|firmware|fw|kernel|v?\d+(?:\.[\w-]+)+)$|^(?i:rev|ver)\.\S)");
  std::string_view head = sysDescr.substr(0, sysDescr.find_first_of(",;/"));
  std::string out;
  size_t at = 0;
  while (at < head.size()) {
    const size_t start = head.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(head.find_first_of(" \t", start), head.size());
    const std::string_view word = head.substr(start, end - start);
    // Words such as "version", "FW", "v1.2", "2.0.1" or "Ver.1" end the model.
    if (versionWord.PartialMatch(word)) break;
    if (!out.empty()) out += ' ';
    out.append(word);
    at = end;
  }
  // A make alone names no model.
  for (const MakeRow& row : MakeTable()) {
    for (std::string_view w : row.words) {
      if (Lower(w) == Lower(out)) return {};
    }
  }
  return out;
}

// Maps one prtInterpreterTable row to a PDL name; an empty result means the row names no printable
// language, and fetchPDLs drops it.
std::string interpreterTableEntryToPDL(int64_t family, std::string_view level,
                                       std::string_view description) {
  const std::string_view desc = TrimSpace(description);
  switch (family) {
    case 1:  // langOther
    case 2:  // langUnknown
      if (Contains(desc, "PDF")) return "PDF";
      if (Contains(desc, "XPS")) return "XPS";
      if (Contains(desc, "RPCS")) return "RPCS";
      return std::string(desc);
    case 3: {  // langPCL
      if (Pcl5Pattern().PartialMatch(desc)) return "PCL5";
      // Compared lowercased, so "5C" and "Version 5.00" count as PCL5 too.
      const std::string lv = Lower(level);
      if (lv == "5" || lv == "5c" || lv == "5e" || lv == "version 5.00" || lv == "version 5.00c") {
        return "PCL5";
      }
      if (lv == "6") return "PCL6";
      return "PCL";
    }
    case 4:  // langHPGL
      return "HPGL";
    case 5:   // langPJL
    case 37:  // langAutomatic
      return {};
    case 6:   // langPS
    case 42:  // langPS2
      return Contains(Upper(desc), "TIFF") ? "TIFF" : "PostScript";
    case 9:   // langEscapeP
    case 10:  // langEpson
      return "Epson";
    case 40:  // langTIFF
      return "TIFF";
    case 47:  // langPCLXL
      // A PCL XL interpreter whose description mentions COPY, in any case, gives no PDL.
      return Contains(Upper(desc), "COPY") ? std::string() : std::string("PCL6");
    case 54:  // langPDF
      return "PDF";
    case 61:  // langJPEG
      return "JPEG";
    case 66:  // langXPS
      return "XPS";
    default:
      // An unknown family keeps the device's own trimmed description, which may be empty and then
      // is dropped.
      return std::string(desc);
  }
}

std::vector<std::string> fetchPDLs(const snmp::AgentConnection& conn) {
  // Any failure to build, fetch or read a column is logged at Support level and gives an empty
  // list, so PDLs never fail the probe.
  Result<tables::TableDefs> defs = tables::NewTableDefs({std::string(kInterpreterTable)});
  Result<tables::TableValues> vals;
  if (defs.err) {
    vals.err = defs.err;
  } else {
    vals = defs.value.Fetch(conn);
  }
  if (vals.err) {
    cvlog::Support("Failed to fetch prtInterpreterTable: {}", vals.err.Message());
    return {};
  }
  Result<std::vector<std::string>> family =
      vals.value.GetColumn("prtInterpreterTable", "prtInterpreterLangFamily");
  if (family.err) {
    cvlog::Support("Failed to get prtInterpreterLangFamily: {}", family.err.Message());
    return {};
  }
  Result<std::vector<std::string>> level =
      vals.value.GetColumn("prtInterpreterTable", "prtInterpreterLangLevel");
  if (level.err) {
    cvlog::Support("Failed to get prtInterpreterLangLevel: {}", level.err.Message());
    return {};
  }
  Result<std::vector<std::string>> description =
      vals.value.GetColumn("prtInterpreterTable", "prtInterpreterDescription");
  if (description.err) {
    cvlog::Support("Failed to get prtInterpreterDescription: {}", description.err.Message());
    return {};
  }
  std::vector<std::string> pdls;
  // Rows are paired by position across the three columns; a shorter level or description column
  // counts as empty text for the missing rows. Duplicate names are kept.
  for (size_t j = 0; j < family.value.size(); ++j) {
    Result<int64_t> f = ParseDecimal(family.value[j]);
    if (f.err) {
      cvlog::Support("Invalid lang family. {}", f.err.Message());
      continue;
    }
    std::string_view lv = j < level.value.size() ? std::string_view(level.value[j]) : "";
    std::string_view desc =
        j < description.value.size() ? std::string_view(description.value[j]) : "";
    std::string pdl = interpreterTableEntryToPDL(f.value, lv, desc);
    if (!pdl.empty()) pdls.push_back(std::move(pdl));
  }
  return pdls;
}

Result<std::string> fetchMacAddress(const snmp::AgentConnection& conn) {
  // ifType and ifPhysAddress are walked separately and paired by position, which needs equal row
  // counts; a mismatch is an error.
  Result<std::vector<snmp::SnmpVariable>> types = conn.WalkAll(snmp::oid::kIfType);
  if (types.err) return {{}, types.err};
  Result<std::vector<snmp::SnmpVariable>> phys = conn.WalkAll(snmp::oid::kIfPhysAddress);
  if (phys.err) return {{}, phys.err};
  if (types.value.size() != phys.value.size()) {
    return {{},
            Error::New(fmt::format("expected equal number of rows in ifTable: {} != {}",
                                   types.value.size(), phys.value.size()))};
  }
  std::vector<std::string> found;  // physical addresses of the Ethernet interfaces, as bytes
  for (size_t i = 0; i < types.value.size(); ++i) {
    const snmp::SnmpVariable& t = types.value[i];
    const snmp::SnmpVariable& p = phys.value[i];
    // One row of an unexpected SNMP type fails the whole lookup rather than skipping the row.
    if (t.Type != snmp::kInteger) {
      return {{}, Error::New(fmt::format("unexpected ifType type: {}", tables::tagName(t.Type)))};
    }
    if (p.Type != snmp::kOctetString) {
      return {
          {},
          Error::New(fmt::format("unexpected ifPhysAddress type: {}", tables::tagName(p.Type)))};
    }
    const auto* type = std::get_if<int64_t>(&t.Value);
    if (type && (*type == kIfTypeEthernet || *type == kIfTypeIso88023)) {
      const auto* bytes = std::get_if<std::string>(&p.Value);
      found.push_back(bytes ? *bytes : std::string());
    }
  }
  // No Ethernet interface is not an error: the MAC address stays empty.
  if (found.empty()) {
    cvlog::Support("Could not find MAC Address");
    return {{}, Error()};
  }
  if (found.size() > 1) {
    std::vector<std::string> texts;
    for (const std::string& b : found) texts.push_back(HexPairs(b));
    cvlog::Dev("Found multiple MAC Addresses for {} : {}, will pick the first one", conn.IP,
               ListText(texts));
  }
  // A first address that is not 6 bytes long gives an empty text through HexPairs.
  return {HexPairs(found.front()), Error()};
}

// Any table fetch error is returned, and the probe then reports duplex as false. Rows that do not
// parse are skipped, and the first duplex path type returns true.
Result<bool> fetchDuplex(const snmp::AgentConnection& conn) {
  Result<tables::TableDefs> defs = tables::NewTableDefs({std::string(kMediaPathTable)});
  if (defs.err) return {false, defs.err};
  Result<tables::TableValues> vals = defs.value.Fetch(conn);
  if (vals.err) return {false, vals.err};
  Result<std::vector<std::string>> types =
      vals.value.GetColumn("prtMediaPathTable", "prtMediaPathType");
  if (types.err) return {false, types.err};
  for (const std::string& v : types.value) {
    Result<int64_t> t = ParseDecimal(v);
    if (t.err) {
      cvlog::Support("Invalid media path type. {}", t.err.Message());
      continue;
    }
    if (t.value == kMediaPathLongEdgeDuplex || t.value == kMediaPathShortEdgeDuplex) {
      return {true, Error()};
    }
  }
  return {false, Error()};
}

// Reverse lookup of the resolved address, taking the first name. On failure or no names the
// address itself is used. Trailing dots are removed, e.g. "printer.lan." gives "printer.lan".
std::string bestHostname(const std::optional<std::string>& address, platform::HostLookup& lookup) {
  if (!address) return {};
  std::string name = *address;
  Result<std::vector<std::string>> names = lookup.LookupAddr(Background(), *address);
  if (names.err) {
    cvlog::Support("Unable to resolve {} to host: {}", *address, names.err.Message());
  } else if (!names.value.empty()) {
    name = names.value.front();
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// Transport settings for the single web-page test; the timeouts come from the deviceinfo
// constants.
http::TransportOptions webTransportOptions() {
  http::TransportOptions o;
  o.ConnectTimeout = kWebConnectTimeout;
  o.KeepAliveInterval = kWebKeepAlive;
  o.HandshakeTimeout = kWebHandshakeTimeout;
  o.ContinueWaitTimeout = kWebContinueTimeout;
  // No limit of its own for the answer's headers: the overall limit bounds the whole request.
  o.HeaderWaitTimeout = http::Duration(-1);
  // A redirect may lead to HTTPS on a device with a self-made certificate.
  o.SkipTLSVerify = true;
  // The device sits on the local network: straight to it, never through a proxy.
  o.ProxyChooser = [](const http::Request&) -> Result<std::optional<std::string>> {
    return {std::nullopt, Error()};
  };
  return o;
}

std::string webManagementURL(const std::string& address, const HttpClientFactory& factory) {
  return webManagementURL(Background(), address, factory);
}

std::string webManagementURL(const Context& bound, const std::string& address,
                             const HttpClientFactory& factory) {
  std::string host = address;
  // e.g. "fe80::1%eth0" becomes "[fe80::1%25eth0]".
  if (IsIPv6(address)) {
    // RFC 6874: the "%" of a zone is written "%25" inside the brackets.
    std::string escaped;
    for (char c : address) escaped += c == '%' ? std::string("%25") : std::string(1, c);
    host = "[" + escaped + "]";
  }
  const std::string url = "http://" + host + "/";

  // The test is bounded by kWebTimeout and by whatever remains of bound; ScopeExit cancels the
  // context on every return path.
  auto [ctx, cancel] = WithTimeout(bound, kWebTimeout);
  ScopeExit release([f = cancel] { f(); });

  Result<http::Response> resp;
  Result<std::shared_ptr<http::Client>> client =
      (factory ? factory : DefaultHttpClient)(webTransportOptions());
  if (client.err) {
    resp.err = client.err;
  } else {
    http::Request req;
    req.method = "GET";
    req.url = url;
    req.max_redirects = kWebMaxRedirects;
    // Only the status matters: the body is never read, however large the device makes it.
    req.headers_only = true;
    resp = client.value->Do(ctx, req);
    // Idle connections are closed at once, since each call builds a new client.
    client.value->CloseIdleConnections();
  }
  if (resp.err) {
    cvlog::Dev("Device={}: Web Management URL err: {}", address, resp.err.Message());
    // A TLS stack that refuses a certificate with a negative serial number (as some printers
    // make them) after a redirect to HTTPS: the page exists all the same.
    if (Contains(resp.err.Message(), "negative serial number")) return url;
    return {};
  }
  const int status = resp.value.status;
  cvlog::Dev("Device={}, Web Management URL test returned status: {}", address, status);
  // e.g. 200 or a 302 followed to a 200 keeps the URL; 404 or 500 clears it.
  if (status >= 400 && status != 401) return {};
  return url;
}

bool isPortOpen(const std::string& address, int port, const DialFunc& dial) {
  return isPortOpen(Background(), address, port, dial);
}

bool isPortOpen(const Context& bound, const std::string& address, int port, const DialFunc& dial) {
  // IPv6 addresses are bracketed so that the port separator is unambiguous, e.g. "[::1]:9100".
  const std::string target =
      IsIPv6(address) ? fmt::format("[{}]:{}", address, port) : fmt::format("{}:{}", address, port);
  // An empty dial uses DefaultDial; every attempt is capped by kPortTimeout.
  Error err = (dial ? dial : DefaultDial)(bound, target, kPortTimeout);
  return !err;
}

std::vector<int> commonPortsOpen(const std::string& address, const DialFunc& dial) {
  return commonPortsOpen(Background(), address, dial);
}

// The nine tests run at the same time: one after the other, a printer that drops connection
// attempts would cost 45 s of time-outs, far past any caller's deadline. The result keeps list
// order. A test whose thread cannot be started runs on the caller's thread.
std::vector<int> commonPortsOpen(const Context& bound, const std::string& address,
                                 const DialFunc& dial) {
  constexpr size_t kCount = std::size(kCommonPorts);
  // Each task writes only its own slot, and Wait must come before the reads below, since the tasks
  // capture open, address and dial by reference.
  std::array<bool, kCount> open{};
  TaskGroup tests;
  for (size_t i = 0; i < kCount; ++i) {
    tests.StartOrRunHere([&, i] { open[i] = isPortOpen(bound, address, kCommonPorts[i], dial); });
  }
  tests.Wait();
  std::vector<int> out;
  for (size_t i = 0; i < kCount; ++i) {
    if (open[i]) out.push_back(kCommonPorts[i]);
  }
  return out;
}

// Keeps kOutsideProbeMargin of the caller's deadline back for the rest of the probe. With no
// deadline the optional steps get a merely cancellable child context.
std::pair<Context, CancelFunc> outsideProbeContext(const Context& caller) {
  std::optional<Clock::time_point> deadline = caller.Deadline();
  if (!deadline) return WithCancel(caller);
  return WithDeadline(caller, *deadline - kOutsideProbeMargin);
}

// Runs the numbered steps in order. Connection, definition, model, the single standard Get and
// make fail the probe, while PDLs, MAC, duplex, address and outside tests only log or stay empty.
// No value and no error means the device has no Printer MIB.
Result<std::optional<DeviceDescription>> probeDeviceInfo(const snmp::DeviceConn& dc,
                                                         const ProbeEnv& env) {
  const std::string& deviceIP = dc.DeviceIP;
  // 1. The connection.
  Result<std::shared_ptr<snmp::AgentConnection>> opened = snmp::openAgentConnection(dc);
  if (opened.err) return {std::nullopt, opened.err};
  const snmp::AgentConnection& conn = *opened.value;

  // 2. The definition.
  const Catalogue& catalogue = env.catalogue ? *env.catalogue : probeCatalogue();
  Result<std::optional<DeviceDef>> def = getBestMatchDevice(catalogue, conn);
  if (def.err) return {std::nullopt, def.err};
  if (!def.value) return {std::nullopt, Error()};  // no Printer MIB
  const InfoDef& info = def.value->Info;

  // 3. The model name the definition knows how to read.
  ModelValue modelName;
  if (!info.ModelName.empty()) {
    Result<ModelValue> m = modelNameValue(conn, info.ModelName);
    // Only request failures end the probe here; an expression with no value is handled at step 6.
    if (m.err) return {std::nullopt, m.err};
    modelName = std::move(m.value);
    if (modelName.noValue) {
      cvlog::Dev("Device={}: the model name of {} has no value: {}", deviceIP, def.value->Name,
                 modelName.noValue.Message());
    }
  }

  // 4, 5. The self-description, serial numbers, firmware and memory in one Get.
  std::vector<std::string> oids = {std::string(snmp::oid::kSysDescr),
                                   std::string(snmp::oid::kHrDeviceDescr),
                                   std::string(snmp::oid::kPrtGeneralSerialNumber),
                                   std::string(snmp::oid::kPrtGeneralPrinterName)};
  // Definition OIDs are added only when set, since an empty OID cannot be requested.
  for (const std::string* extra : {&info.FirmwareMib, &info.MemorySizeKb, &info.SerialNumber}) {
    if (!extra->empty()) oids.push_back(*extra);
  }
  // Every listed OID goes in this one request, so a failure here fails the probe.
  Result<snmp::SnmpResponse> got = conn.Get(oids);
  if (got.err) return {std::nullopt, got.err};
  StandardMibs mibs = readStandardMibs(got.value.Variables, info, deviceIP);

  DeviceDescription d;
  // 6. Model. Where the definition's expression found nothing, the standard objects that name
  // the device stand in for it; only when none does is the expression's error the probe's.
  if (!modelName.text.empty()) {
    d.Model = std::move(modelName.text);
  } else if (!info.ModelName.empty()) {
    for (const std::string& m :
         {mibs.printerName, mibs.hrDeviceDescr, modelFromSysDescr(mibs.sysDescr)}) {
      if (!m.empty()) {
        d.Model = m;
        break;
      }
    }
    if (d.Model.empty() && modelName.noValue) return {std::nullopt, modelName.noValue};
  } else if (!mibs.hrDeviceDescr.empty()) {
    d.Model = mibs.hrDeviceDescr;
  } else {
    d.Model = mibs.printerName;
  }
  // 7. Make.
  Result<std::string> make =
      extractMakeFromStdMibs(mibs.printerName, mibs.hrDeviceDescr, mibs.sysDescr);
  // A device whose texts name no known make fails the probe.
  if (make.err) return {std::nullopt, make.err};
  d.Make = std::move(make.value);
  // 8. PDLs.
  d.SupportedPDLs = fetchPDLs(conn);
  // 9. MAC address.
  Result<std::string> mac = fetchMacAddress(conn);
  if (mac.err) {
    cvlog::Support("Device={}: Unable to determine MAC address: {}", deviceIP, mac.err.Message());
  } else {
    d.MacAddress = std::move(mac.value);
  }
  // 10. Duplex.
  Result<bool> duplex = fetchDuplex(conn);
  if (duplex.err) {
    cvlog::Support("Device={}: Unable to determine duplex setting: {}", deviceIP,
                   duplex.err.Message());
    // A failed duplex lookup reports false rather than leaving the field unset.
    d.Duplex = false;
  } else {
    d.Duplex = duplex.value;
  }
  // 11. The address.
  platform::HostLookup& lookup = env.lookup ? *env.lookup : platform::SystemHostLookup();
  std::optional<std::string> address = resolveAddress(deviceIP, lookup);
  // An unresolvable address leaves IPAddress empty and skips the outside tests below.
  d.IPAddress = address.value_or("");
  // 12. Seen from outside: name, web page, ports.
  d.Hostname = bestHostname(address, lookup);
  if (address) {
    // Optional: they get what is left of the caller's time, and what they cannot finish in it
    // stays empty, so that the identity is reported within the caller's deadline.
    auto [bound, release] = outsideProbeContext(env.ctx);
    // Done is checked before each step, so a deadline already passed skips both tests and leaves
    // their fields empty.
    if (!bound.Done()) d.WebManagementURL = webManagementURL(bound, *address, env.httpClient);
    if (!bound.Done()) d.CommonPortsOpen = commonPortsOpen(bound, *address, env.dial);
    // Releases the derived context's resources as soon as the tests finish.
    release();
  }
  // 13. The rest as read.
  d.SerialNumber = !mibs.vendorSerial.empty() ? mibs.vendorSerial : mibs.standardSerial;
  d.Firmware = std::move(mibs.firmware);
  // A definition with its own memory OID uses the value from the single Get; otherwise
  // hrMemorySize is read separately.
  d.MemoryMb = info.MemorySizeKb.empty() ? hrMemoryMb(conn, deviceIP) : mibs.memoryMb;
  d.deviceDefName = def.value->Name;
  return {std::move(d), Error()};
}

}  // namespace detail

// Uses Background, which has no deadline, so the outside tests are bounded only by their own
// timeouts.
Result<std::optional<DeviceDescription>> ProbeDeviceInfo(
    std::string_view DeviceIP, std::string_view Community, Clock::duration Timeout,
    std::shared_ptr<snmp::AgentConnection> mockSnmp) {
  return ProbeDeviceInfo(Background(), DeviceIP, Community, Timeout, std::move(mockSnmp));
}

// Only the caller's context goes into ProbeEnv; probeDeviceInfo uses its built-in catalogue,
// system lookup, HTTP client and dialer for any field left empty.
Result<std::optional<DeviceDescription>> ProbeDeviceInfo(
    const Context& ctx, std::string_view DeviceIP, std::string_view Community,
    Clock::duration Timeout, std::shared_ptr<snmp::AgentConnection> mockSnmp) {
  snmp::DeviceConn conn;
  conn.DeviceIP = std::string(DeviceIP);
  conn.Community = std::string(Community);
  conn.Timeout = Timeout;
  conn.mockSnmp = std::move(mockSnmp);
  detail::ProbeEnv env;
  env.ctx = ctx;
  return detail::probeDeviceInfo(conn, env);
}

}  // namespace cv::snmpdeviceinfo
