// The HP supply additions. The objects are rows of HP's private consumables table
// (.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10): pages remaining in column 5.1.1, the serial number in
// 1.1.3, the install date in 1.1.8 and the manufacturer in 1.1.20, each indexed by a supply or
// colorant number and ".0".
#include <chrono>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/cvlog.h"
#include "base/regex.h"
#include "base/strfmt.h"
#include "base/text.h"
#include "snmpdeviceinfo/supply.h"

namespace cv::snmpdeviceinfo {

namespace {

// Each column prefix ends with "." so objectOf can append the index and ".0".
constexpr std::string_view kPagesRemaining = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.5.1.1.";
constexpr std::string_view kSerial = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.3.";
constexpr std::string_view kManufacturer = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.20.";
constexpr std::string_view kInstallDate = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.1.1.8.";

std::string objectOf(std::string_view column, int64_t index) {
  return fmt::format("{}{}.0", column, index);
}

// One Get of one OID: the variable, or the request's error. An answer without a variable reads
// as an absent object.
Result<snmp::SnmpVariable> getOne(const snmp::AgentConnection& conn, const std::string& oid) {
  // An answer with no variables is treated as NoSuchObject, so callers handle both cases the same
  // way.
  Result<snmp::SnmpResponse> r = conn.Get({oid});
  if (r.err) return {{}, r.err};
  if (r.value.Variables.empty()) return {{oid, snmp::kNoSuchObject, std::monostate{}}, Error()};
  return {std::move(r.value.Variables.front()), Error()};
}

Result<int64_t> pagesRemaining(const snmp::AgentConnection& conn, const std::string& oid,
                               std::string_view unexpected) {
  Result<snmp::SnmpVariable> v = getOne(conn, oid);
  // Request failures give -5 with the error. Null or absent objects give -4 without an error. Any
  // other type, or an INTEGER not held as int64, gives -5 with an error naming the prefix text
  // passed in.
  if (v.err) return {-5, v.err};
  switch (v.value.Type) {
    case snmp::kInteger:
      if (const auto* i = std::get_if<int64_t>(&v.value.Value)) return {*i, Error()};
      break;
    case snmp::kNull:
    case snmp::kNoSuchObject:
    case snmp::kNoSuchInstance:
      return {-4, Error()};
    default:
      break;
  }
  return {-5, Error::New(fmt::format("{} {}: OID={}", unexpected, snmp::tagName(v.value.Type),
                                     v.value.Name))};
}

// "YYYYMMDD" at midnight UTC as "YYYY-MM-DDT00:00:00Z"; 1 January of year 1 for a text that is
// not such a date.
std::string installTime(std::string_view text) {
  // These defaults produce "0001-01-01T00:00:00Z" for an unreadable text.
  int y = 1;
  unsigned m = 1, d = 1;
  bool digits = text.size() == 8;
  // Exactly eight ASCII digits are required, so the stoi calls below always receive digits.
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    const int yy = std::stoi(std::string(text.substr(0, 4)));
    const unsigned mm = static_cast<unsigned>(std::stoi(std::string(text.substr(4, 2))));
    const unsigned dd = static_cast<unsigned>(std::stoi(std::string(text.substr(6, 2))));
    // chrono's ok() rejects impossible dates such as month 13 or day 31 in a 30-day month; these
    // then take the default and the log line.
    if (std::chrono::year_month_day{std::chrono::year{yy}, std::chrono::month{mm},
                                    std::chrono::day{dd}}
            .ok()) {
      y = yy, m = mm, d = dd;
    } else {
      digits = false;
    }
  }
  if (!digits) {
    cvlog::Error("Unexpected install date format: {}",
                 fmt::format("cannot read {} as a date of eight digits, year, month and day",
                             strfmt::Quote(text)));
  }
  return fmt::format("{:04}-{:02}-{:02}T00:00:00Z", y, m, d);
}

const regex::Regex& dualVoltagePartNo() {
  // Captures a trailing "110V-..., 220V-..." pair, ignoring non-printable characters at the end.
  static const regex::Regex re(R"(\s+(110V-\w+,\s+220V-\w+)[^[:print:]]*$)");
  return re;
}

const regex::Regex& lastWord() {
  // The last word before any trailing non-printable characters.
  static const regex::Regex re(R"((\w+)[^[:print:]]*$)");
  return re;
}

void setSerial(const snmp::AgentConnection& conn, Supply& s) {
  Result<std::string> serial = hpGetMIBAsString(conn, objectOf(kSerial, s.oidColorantIndex));
  if (serial.err) cvlog::Error("Fail to get the serial number: {}", serial.err.Message());
  // The serial is stored even when the read failed, since the error path leaves the value empty.
  s.Serial = serial.value;
}

}  // namespace

void SupplyVendorValues::WriteJson(json::Writer& w) const {
  w.BeginObject();
  // Each entry becomes one string member of a JSON object.
  for (const auto& [k, v] : *this) {
    w.Key(k);
    w.String(v);
  }
  w.EndObject();
}

std::string SupplyVendorValues::DumpText() const {
  // Entries are written as "map[a:1 b:2]", separated by single spaces.
  if (empty()) return "map[]";
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : *this) {
    if (!first) out += ' ';
    first = false;
    out += k + ":" + v;
  }
  return out + "]";
}

std::string hpExtractPartNo(std::string_view description) {
  // A dual-voltage pair is preferred over the last word; when neither matches, the result is
  // empty.
  if (regex::Match m = dualVoltagePartNo().FindFirst(description); !m.empty()) return m[1].text;
  if (regex::Match m = lastWord().FindFirst(description); !m.empty()) return m[1].text;
  return {};
}

std::string hpm277ExtractPartNo(std::string_view description) {
  return hpExtractPartNo(description);
}

Result<int64_t> hpGetPagesRemaining(const snmp::AgentConnection& conn, const std::string& oid) {
  return pagesRemaining(conn, oid, "unexpected PDU type");
}

Result<int64_t> hpm277GetPagesRemaining(const snmp::AgentConnection& conn, const std::string& oid) {
  return pagesRemaining(conn, oid, "unexpected PUD type");
}

Result<std::string> hpGetMIBAsString(const snmp::AgentConnection& conn, const std::string& oid) {
  Result<snmp::SnmpVariable> v = getOne(conn, oid);
  if (v.err) return {"", v.err};
  if (v.value.Type == snmp::kOctetString) {
    if (const auto* s = std::get_if<std::string>(&v.value.Value))
      return {text::PrintableASCII(*s), {}};
  }
  return {"", Error::New(fmt::format("unexpected PDU type {}: OID={}", snmp::tagName(v.value.Type),
                                     v.value.Name))};
}

std::vector<Supply> hpEnhanceSuppliesFunc(const snmp::AgentConnection& conn,
                                          std::vector<Supply> supplies) {
  // Pages remaining are read by supply index for every supply; serial, manufacturer and install
  // date are read only when there is a colorant index.
  for (Supply& s : supplies) {
    s.PartNo = hpExtractPartNo(s.Description);
    Result<int64_t> pages = hpGetPagesRemaining(conn, objectOf(kPagesRemaining, s.oidSupplyIndex));
    if (pages.err) cvlog::Error("Fail to get the pages remaining: {}", pages.err.Message());
    // On error the value is -5 and is stored anyway.
    s.PagesRemaining = pages.value;
    if (s.oidColorantIndex == 0) continue;
    setSerial(conn, s);
    Result<std::string> maker = hpGetMIBAsString(conn, objectOf(kManufacturer, s.oidColorantIndex));
    if (maker.err) cvlog::Error("Fail to get the manufacturer name: {}", maker.err.Message());
    // Leading and trailing spaces of the manufacturer name are trimmed.
    s.Manufacturer = std::string(text::Trim(maker.value, " "));
    Result<std::string> date = hpGetMIBAsString(conn, objectOf(kInstallDate, s.oidColorantIndex));
    if (date.err) cvlog::Error("Fail to get the install date: {}", date.err.Message());
    // A failed date read leaves an empty text, which installTime turns into the year-1 default
    // with a second log line.
    s.InstallTime = installTime(date.value);
  }
  return supplies;
}

std::vector<Supply> hpm277EnhanceSuppliesFunc(const snmp::AgentConnection& conn,
                                              std::vector<Supply> supplies) {
  for (Supply& s : supplies) {
    s.PartNo = hpm277ExtractPartNo(s.Description);
    // This variant skips supplies without a colorant index entirely and reads pages remaining by
    // the colorant index, not the supply index.
    if (s.oidColorantIndex == 0) continue;
    Result<int64_t> pages =
        hpm277GetPagesRemaining(conn, objectOf(kPagesRemaining, s.oidColorantIndex));
    if (pages.err) cvlog::Error("Fail to get the pages remaining: {}", pages.err.Message());
    s.PagesRemaining = pages.value;
    setSerial(conn, s);
  }
  return supplies;
}

}  // namespace cv::snmpdeviceinfo
