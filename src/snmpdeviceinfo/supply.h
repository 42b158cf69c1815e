// supply: one consumable of a printer (toner, ink, drum, waste container ...) as the supply
// collector reads it from the Printer MIB's marker supplies table (RFC 3805), and the vendor
// additions that device definitions make to such readings.
//
// The record lives here, below the collectors, because device definitions carry the vendor
// additions (EnhanceSuppliesFunc) and the collectors use both.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "snmp/snmp.h"

namespace cv::snmpdeviceinfo {

// Further vendor values of a supply, keys in ascending order.
struct SupplyVendorValues : std::map<std::string, std::string> {
  void WriteJson(json::Writer& w) const;
  std::string DumpText() const;
};

struct Supply {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.Supply";
  int64_t oidSupplyIndex = 0;    // row number in the supplies table, from 1
  int64_t oidColorantIndex = 0;  // prtMarkerSuppliesColorantIndex, 0 when missing
  std::string Type;              // supply type word, empty for an unlisted value
  std::string Colorant;          // "black", "cyan", "magenta", "yellow", "red", "other" or empty
  std::string Description;       // printable ASCII only
  int64_t Capacity = -2;         // prtMarkerSuppliesMaxCapacity; -2 when the row has none
  int64_t Level = -4;            // prtMarkerSuppliesLevel; -4 when the row has none
  std::string Class;             // "other", "consumed" or "filled"
  std::string PartNo;
  std::string Serial;
  std::string Manufacturer;
  std::string InstallTime;     // e.g. "2021-07-15T00:00:00Z"
  int64_t PagesRemaining = 0;  // vendor estimate; -4 no such object, -5 could not be read
  SupplyVendorValues Vendor;

  template <typename V>
  void Describe(V& v) const {
    v.Field("oidSupplyIndex", "oidSupplyIndex", oidSupplyIndex, json::kJsonSkip);
    v.Field("oidColorantIndex", "oidColorantIndex", oidColorantIndex, json::kJsonSkip);
    v.Field("Type", "type", Type);
    v.Field("Colorant", "colorant", Colorant);
    v.Field("Description", "description", Description);
    v.Field("Capacity", "capacity", Capacity);
    v.Field("Level", "level", Level);
    v.Field("Class", "Class", Class, json::kJsonSkip);
    v.Field("PartNo", "partNo", PartNo, json::kOmitEmpty);
    v.Field("Serial", "serial", Serial, json::kOmitEmpty);
    v.Field("Manufacturer", "manufacturer", Manufacturer, json::kOmitEmpty);
    v.Field("InstallTime", "installTime", InstallTime, json::kOmitEmpty);
    v.Field("PagesRemaining", "pagesRemaining", PagesRemaining, json::kOmitEmpty);
    v.Field("Vendor", "vendor", Vendor, Vendor.empty() ? json::kJsonSkip : json::kNone);
  }
};

// Vendor additions to the supply readings of one sample, made over the collector's connection.
using EnhanceSuppliesFunc =
    std::function<std::vector<Supply>(const snmp::AgentConnection&, std::vector<Supply>)>;

// The additions of the HP definitions: part numbers from the descriptions, and pages remaining,
// serial number, manufacturer and install date from HP's private MIB.
std::vector<Supply> hpEnhanceSuppliesFunc(const snmp::AgentConnection& conn,
                                          std::vector<Supply> supplies);
// The additions of the HP M277 class: part numbers, and pages remaining and serial number by the
// colorant index.
std::vector<Supply> hpm277EnhanceSuppliesFunc(const snmp::AgentConnection& conn,
                                              std::vector<Supply> supplies);

// The part number at the end of a supply description: "110V-xxx, 220V-yyy" or the last word.
std::string hpExtractPartNo(std::string_view description);
std::string hpm277ExtractPartNo(std::string_view description);

// Pages remaining from one Get of oid: the INTEGER value; -4 when the object is absent (NULL,
// noSuchObject, noSuchInstance); -5 with the error for a failed request or another value type.
Result<int64_t> hpGetPagesRemaining(const snmp::AgentConnection& conn, const std::string& oid);
Result<int64_t> hpm277GetPagesRemaining(const snmp::AgentConnection& conn, const std::string& oid);
// An OCTET STRING from one Get of oid, printable ASCII only; empty with the error otherwise.
Result<std::string> hpGetMIBAsString(const snmp::AgentConnection& conn, const std::string& oid);

}  // namespace cv::snmpdeviceinfo
