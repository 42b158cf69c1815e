// supplies: the supply collector and the one-shot toner level check.
//
// The collector reads the marker supplies and marker colorant tables of the Printer MIB
// (RFC 3805) and turns each supplies row into a Supply with a type word, a colour word, the
// description, the capacity and the level; the device definition's EnhanceSupplies adds vendor
// details. Real devices often publish no colorant index or class column: those two read as short
// columns with their fall-backs (0 and "other"); the other columns are required.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/context.h"
#include "base/error.h"
#include "base/taskgroup.h"
#include "snmp/snmp.h"
#include "snmpcollector/collector.h"
#include "snmpdeviceinfo/devicedef.h"
#include "snmpdeviceinfo/supply.h"
#include "snmpdeviceinfo/tables.h"

namespace cv::snmpcollector {

using snmpdeviceinfo::Supply;

struct SupplyEvent {
  static constexpr std::string_view kTypeName = "snmpcollector.SupplyEvent";
  std::string IP;
  std::vector<Supply> Supplies;
  std::string Time;

  template <typename V>
  void Describe(V& v) const {
    v.Field("IP", "IP", IP);
    v.Field("Supplies", "supplies", Supplies);
    v.Field("Time", "time", Time);
  }
};

// The result of the toner level check.
struct PrinterSupplies {
  static constexpr std::string_view kTypeName = "snmpcollector.PrinterSupplies";
  std::string PrinterID;
  std::vector<Supply> Supplies;

  template <typename V>
  void Describe(V& v) const {
    v.Field("PrinterID", "PrinterID", PrinterID);
    v.Field("Supplies", "Supplies", Supplies);
  }
};

// The columns of the supplies table, each in walk order; the lengths may differ.
struct prtMarkerSupplies {
  std::vector<int64_t> ColorantIndex, Type, MaxCapacity, Level, Class;
  std::vector<std::string> Description;
};
// The colour word of each colorant row (from 1), when the colorant table was read.
struct prtMarkerColorant {
  std::map<int64_t, std::string> ColorantValue;
};
struct supplyAndColorantData {
  prtMarkerSupplies supplies;
  std::optional<prtMarkerColorant> colorants;
};

class SupplyCollector {
 public:
  SupplyCollector(snmp::DeviceConn dc, const SupplyCollectorConfig& cfg,
                  Channel<SupplyEvent> events, Context terminate,
                  std::shared_ptr<crashLogger> logger);
  // Stops the sampling thread and waits for it.
  ~SupplyCollector();

  Channel<SupplyEvent> EventChan;
  const std::string& deviceDefName() const { return deviceDefName_; }
  // The error of the last sample when it failed (see collectorCore::lastFailure).
  Error lastFailure() const { return core_.lastFailure(); }

  // One sample.
  Result<SupplyEvent> checkSupply();

 private:
  friend Result<std::shared_ptr<SupplyCollector>> NewSupplyCollector(
      std::string, std::string, Clock::duration, std::shared_ptr<snmp::AgentConnection>,
      SupplyCollectorConfig, Channel<SupplyEvent>, Context, std::shared_ptr<crashLogger>);
  void run();

  collectorCore core_;
  snmpdeviceinfo::tables::TableDefs tables_;
  snmpdeviceinfo::EnhanceSuppliesFunc enhance_;
  std::string deviceDefName_;
  OwnedThread thread_;
};

// Opens the connection and chooses a definition of the collector catalogue ("there was no
// suitable definition" for a device without the Printer MIB), then starts sampling.
Result<std::shared_ptr<SupplyCollector>> NewSupplyCollector(
    std::string DeviceIP, std::string Community, Clock::duration Timeout,
    std::shared_ptr<snmp::AgentConnection> mockSnmp, SupplyCollectorConfig settings,
    Channel<SupplyEvent> events, Context terminate, std::shared_ptr<crashLogger> logger);

// The one-shot toner level check: keeps sampling until a sample succeeds or the context ends.
Result<PrinterSupplies> SNMPToner(const Context& ctx, std::string DeviceIP, std::string Community,
                                  Clock::duration Timeout,
                                  std::shared_ptr<snmp::AgentConnection> mockSnmp,
                                  std::string printerID);

// The steps of one sample, for tests.
Result<supplyAndColorantData> extractSupplyAndColorantData(
    const snmpdeviceinfo::tables::TableValues& values);
std::vector<Supply> decodeSupplyInfo(const supplyAndColorantData& data);
// Colours from the descriptions of all records together; false when no rule is accepted.
bool decodeColorantsFromDescription(std::vector<Supply>& supplies);
// The PrtMarkerSuppliesTypeTC name of 1 to 34, empty otherwise.
std::string supplyTypeWord(int64_t type);

}  // namespace cv::snmpcollector
