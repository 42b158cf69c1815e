#include "snmpdeviceinfo/devicedef.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "base/cvlog.h"
#include "base/dump.h"
#include "base/regex.h"
#include "base/task.h"
#include "base/text.h"
#include "snmp/oids.h"
#include "snmpdeviceinfo/tables.h"

namespace cv::snmpdeviceinfo {
namespace {

// The engine model number that rebadged Lexmark devices publish (written without a leading dot,
// as the request and the error text name it).
constexpr std::string_view kRebadgedModelOid = "1.3.6.1.4.1.641.7.3.7.3.1.3.403.1";
// The engine model number of the Lexmark engine sold under the FUJIFILM name.
constexpr int64_t kLexmarkRebadgedToFujifilmModel = 37;

constexpr std::string_view kDefaultDefinitionName = "device_def_default";

// Ends the program over a fault of the built-in data.
[[noreturn]] void StartupFault(std::string_view message) {
  cvlog::Error("{}", message);
  ExitProcess(1);
}

// Whether the pattern's first match in the text exists and is not empty. An invalid pattern is
// logged and counts as no match.
bool FirstMatchNotEmpty(std::string_view pattern, std::string_view text) {
  regex::Regex re(pattern);
  if (!re.Ok()) {
    cvlog::Error("{}", re.Error());
    return false;
  }
  regex::Match m = re.FindFirst(text);
  return !m.empty() && m[0].matched && !m[0].text.empty();
}

// One Get of the OID; true when the device has the object. noSuchObject and noSuchInstance both
// say it has not: agents differ in which of the two they send for a missing vendor object
// (RFC 3416 4.2.1). An answer without a variable is a failed verification (false, no error).
Result<bool> ObjectAnswers(const snmp::AgentConnection& conn, std::string_view oid) {
  Result<snmp::SnmpResponse> r = conn.Get({std::string(oid)});
  if (r.err) return {false, r.err};
  if (r.value.Variables.empty()) return {false, {}};
  uint8_t tag = r.value.Variables.front().Type;
  if (tag == snmp::kNoSuchObject || tag == snmp::kNoSuchInstance) return {false, {}};
  return {true, {}};
}

}  // namespace

void Catalogue::Register(DeviceDef def) {
  if (def.Name.empty()) StartupFault("Definition does not have a name!");
  if (Find(def.Name) != nullptr) StartupFault("Duplicate device definition name");
  defs.push_back(std::move(def));
}

const DeviceDef* Catalogue::Find(std::string_view name) const {
  for (const DeviceDef& d : defs) {
    if (d.Name == name) return &d;
  }
  return nullptr;
}

Result<DeviceDescriptionTexts> getDeviceDescription(const snmp::AgentConnection& conn) {
  Result<snmp::SnmpResponse> r =
      conn.Get({std::string(snmp::oid::kSysDescr), std::string(snmp::oid::kHrDeviceDescr)});
  if (r.err) return {{}, r.err};
  DeviceDescriptionTexts texts;
  for (const snmp::SnmpVariable& v : r.value.Variables) {
    const auto* bytes = std::get_if<std::string>(&v.Value);
    if (bytes == nullptr || v.Type != snmp::kOctetString) continue;
    if (v.Name == snmp::oid::kSysDescr) {
      texts.sysDescr = text::TrimSpace(*bytes);
    } else if (v.Name == snmp::oid::kHrDeviceDescr) {
      texts.hrDeviceDescr = text::TrimSpace(*bytes);
    }
  }
  return {std::move(texts), {}};
}

Result<bool> havePrinterMIB(const snmp::AgentConnection& conn) {
  Result<snmp::SnmpResponse> r = conn.GetNext({std::string(snmp::oid::kPrinterMib)});
  if (r.err) return {false, r.err};
  if (r.value.Variables.size() != 1) return {false, {}};
  const snmp::SnmpVariable& v = r.value.Variables.front();
  if (v.Type == snmp::kEndOfMibView) return {false, {}};
  // Inside the subtree: the prefix followed by the end or an arc separator, so that a sibling
  // such as .1.3.6.1.2.1.430 does not count.
  std::string_view name = v.Name;
  bool inside =
      name.starts_with(snmp::oid::kPrinterMib) &&
      (name.size() == snmp::oid::kPrinterMib.size() || name[snmp::oid::kPrinterMib.size()] == '.');
  return {inside, {}};
}

Result<int64_t> getRebadgedDeviceModel(const snmp::AgentConnection& conn) {
  Result<snmp::SnmpResponse> r = conn.Get({std::string(kRebadgedModelOid)});
  if (r.err) return {-1, r.err};
  if (r.value.Variables.empty()) return {-1, {}};
  const snmp::SnmpVariable& v = r.value.Variables.front();
  switch (v.Type) {
    case snmp::kInteger:
      if (const auto* i = std::get_if<int64_t>(&v.Value)) return {*i, {}};
      break;
    case snmp::kNull:
    case snmp::kNoSuchObject:
    case snmp::kNoSuchInstance:
      return {-1, {}};
    default:
      break;
  }
  return {-1, Error::New(fmt::format("unexpected PDU type {}: OID={}", tables::tagName(v.Type),
                                     kRebadgedModelOid))};
}

Result<bool> verifyHpM277(const snmp::AgentConnection& conn) {
  return ObjectAnswers(conn, ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0");
}

Result<bool> verifyLexmarkStandard(const snmp::AgentConnection& conn) {
  return ObjectAnswers(conn, ".1.3.6.1.4.1.641.6.4.1.1.1.2.1.1");
}

Result<bool> verifyXerox(const snmp::AgentConnection& conn) {
  return ObjectAnswers(conn, ".1.3.6.1.4.1.253.8.53.13.2.1.8.1.20.1");
}

Result<bool> verifyLexmarkRebadgedToFujifilm(const snmp::AgentConnection& conn) {
  Result<int64_t> m = getRebadgedDeviceModel(conn);
  if (m.err) return {false, m.err};
  return {m.value == kLexmarkRebadgedToFujifilmModel, {}};
}

Result<bool> verifyFujifilm(const snmp::AgentConnection& conn) {
  Result<int64_t> m = getRebadgedDeviceModel(conn);
  if (m.err) return {false, m.err};
  return {m.value != kLexmarkRebadgedToFujifilmModel, {}};
}

Result<std::optional<DeviceDef>> getBestMatchDevice(const Catalogue& catalogue,
                                                    const snmp::AgentConnection& conn) {
  Result<DeviceDescriptionTexts> desc = getDeviceDescription(conn);
  if (desc.err) return {std::nullopt, desc.err};
  const std::string& sysDescr = desc.value.sysDescr;
  const std::string& hrDeviceDescr = desc.value.hrDeviceDescr;
  if (sysDescr.empty() && hrDeviceDescr.empty()) {
    return {std::nullopt, Error::New(catalogue.emptyDescriptionError)};
  }

  Result<bool> printer = havePrinterMIB(conn);
  if (printer.err) return {std::nullopt, printer.err};
  if (!printer.value) {
    cvlog::Dev("Ignored device: sysDescr='{}' hrDeviceDescr='{}'", sysDescr, hrDeviceDescr);
    return {std::nullopt, {}};
  }

  const std::string text = sysDescr + " " + hrDeviceDescr;
  const DeviceDef* candidate = nullptr;
  bool verified = false;
  const DeviceDef* fallback = nullptr;
  for (const DeviceDef& def : catalogue.defs) {
    if (def.Name == kDefaultDefinitionName) {
      fallback = &def;
      continue;
    }
    if (!FirstMatchNotEmpty(def.Make, text)) continue;
    if (!def.Model.empty()) {
      if (FirstMatchNotEmpty(def.Model, text)) return {def, {}};
      continue;
    }
    if (def.Verify) {
      Result<bool> ok = def.Verify(conn);
      if (ok.err) {
        cvlog::Dev("Fail to verify device definition: {} device={}", ok.err.Message(), conn.IP);
        continue;
      }
      if (!ok.value) continue;
      if (verified) {
        if (cvlog::Enabled(cvlog::Level::kDev)) {
          cvlog::Dev("Multiple verification functions returned true for device def: {}",
                     dump::Dump(def));
        }
        continue;
      }
      candidate = &def;
      verified = true;
      continue;
    }
    if (verified) continue;
    if (candidate != nullptr) {
      if (cvlog::Enabled(cvlog::Level::kDev)) {
        cvlog::Dev("Found several device defs, ignore this one: {}", dump::Dump(def));
      }
      continue;
    }
    candidate = &def;
  }

  if (candidate != nullptr) return {*candidate, {}};
  if (fallback != nullptr) {
    cvlog::Dev("Use default device definition: sysDescr='{}' hrDeviceDescr='{}'", sysDescr,
               hrDeviceDescr);
    return {*fallback, {}};
  }
  return {std::nullopt, Error::New(fmt::format("unknown device: sysDescr='{}' hrDeviceDescr='{}'",
                                               sysDescr, hrDeviceDescr))};
}

}  // namespace cv::snmpdeviceinfo
