// counters: the counter collector and the one-shot hardware counter check.
//
// What to read and how to compute it comes from the device definition's counter expressions
// (snmpdeviceinfo/expression.h). Two loops sample: the regular one sends a reading only when it
// differs from the last one it sent, the nightly one sends one reading shortly after every local
// midnight. The two loops take turns on the shared connection: a sample and a connection reset
// run under one lock, so the connection is never used by both at once nor replaced while the
// other uses it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/taskgroup.h"
#include "snmp/snmp.h"
#include "snmpcollector/collector.h"
#include "snmpdeviceinfo/devicedef.h"
#include "snmpdeviceinfo/expression.h"

namespace cv::snmpcollector {

struct VendorCount {
  static constexpr std::string_view kTypeName = "snmpcollector.VendorCount";
  std::string ID;  // the expression, normalised
  std::string Name;
  std::string Type;
  std::string Value;
  bool operator==(const VendorCount&) const = default;

  template <typename V>
  void Describe(V& v) const {
    v.Field("ID", "id", ID);
    v.Field("Name", "name", Name);
    v.Field("Type", "type", Type);
    v.Field("Value", "value", Value);
  }
};

// A count of the device: a whole number of at least 0, or none when the device sent nothing to
// compute it from (a counter object it does not publish is not a count of 0). JSON null and
// "n/a" in text when there is none.
struct Count {
  std::optional<int64_t> value;

  Count() = default;              // none
  Count(int64_t v) : value(v) {}  // NOLINT: a count is written as its number
  bool has_value() const { return value.has_value(); }
  bool operator==(const Count&) const = default;
  // What omit-empty leaves out: none, and 0.
  bool IsEmpty() const { return value.value_or(0) == 0; }
  void WriteJson(json::Writer& w) const;
  std::string DumpText() const;
};

struct TotalOutputCounts {
  static constexpr std::string_view kTypeName = "snmpcollector.TotalOutputCounts";
  Count Total = 0, Color = 0, Grayscale = 0, Duplex = 0, Large = 0, Sheets = 0, Jobs = 0;
  std::vector<VendorCount> Vendor;
  bool operator==(const TotalOutputCounts&) const = default;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Total", "total", Total);
    v.Field("Color", "color", Color, json::kOmitEmpty);
    v.Field("Grayscale", "grayscale", Grayscale);
    v.Field("Duplex", "duplex", Duplex, json::kOmitEmpty);
    v.Field("Large", "large", Large);
    v.Field("Sheets", "sheets", Sheets, json::kOmitEmpty);
    v.Field("Jobs", "jobs", Jobs);
    v.Field("Vendor", "vendor", Vendor);
  }
};

// Printed and copied output.
struct PrintCounts {
  static constexpr std::string_view kTypeName = "snmpcollector.PrintCounts";
  Count Total = 0, Color = 0, Grayscale = 0, Duplex = 0, Large = 0, Sheets = 0, Jobs = 0;
  std::vector<VendorCount> Vendor;
  bool operator==(const PrintCounts&) const = default;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Total", "total", Total);
    v.Field("Color", "color", Color);
    v.Field("Grayscale", "grayscale", Grayscale);
    v.Field("Duplex", "duplex", Duplex);
    v.Field("Large", "large", Large);
    v.Field("Sheets", "sheets", Sheets);
    v.Field("Jobs", "jobs", Jobs);
    v.Field("Vendor", "vendor", Vendor);
  }
};
struct CopyCounts : PrintCounts {
  static constexpr std::string_view kTypeName = "snmpcollector.CopyCounts";
  bool operator==(const CopyCounts&) const = default;
};

struct ScanCounts {
  static constexpr std::string_view kTypeName = "snmpcollector.ScanCounts";
  Count Total = 0, Color = 0, Grayscale = 0, Jobs = 0;
  std::vector<VendorCount> Vendor;
  bool operator==(const ScanCounts&) const = default;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Total", "total", Total);
    v.Field("Color", "color", Color);
    v.Field("Grayscale", "grayscale", Grayscale);
    v.Field("Jobs", "jobs", Jobs);
    v.Field("Vendor", "vendor", Vendor);
  }
};

struct FaxCounts {
  static constexpr std::string_view kTypeName = "snmpcollector.FaxCounts";
  Count Total = 0, Jobs = 0;
  std::vector<VendorCount> Vendor;
  bool operator==(const FaxCounts&) const = default;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Total", "total", Total);
    v.Field("Jobs", "jobs", Jobs);
    v.Field("Vendor", "vendor", Vendor);
  }
};

// One counter reading.
struct CounterEvent {
  static constexpr std::string_view kTypeName = "snmpcollector.CounterEvent";
  TotalOutputCounts TotalOutput;
  PrintCounts Print;
  CopyCounts Copy;
  ScanCounts Scan;
  FaxCounts FaxSent;
  std::vector<VendorCount> Vendor;
  bool operator==(const CounterEvent&) const = default;

  template <typename V>
  void Describe(V& v) const {
    v.Field("TotalOutput", "totalOutput", TotalOutput);
    v.Field("Print", "print", Print);
    v.Field("Copy", "copy", Copy);
    v.Field("Scan", "scan", Scan);
    v.Field("FaxSent", "faxSent", FaxSent);
    v.Field("Vendor", "vendor", Vendor);
  }
};

// The result of the hardware counter check.
struct PrinterCounters {
  static constexpr std::string_view kTypeName = "snmpcollector.PrinterCounters";
  std::string PrinterID;
  CounterEvent Counters;

  template <typename V>
  void Describe(V& v) const {
    v.Field("PrinterID", "PrinterID", PrinterID);
    v.Field("Counters", "Counters", Counters);
  }
};

class CounterCollector {
 public:
  CounterCollector(snmp::DeviceConn dc, const CounterCollectorConfig& cfg, Context terminate,
                   std::shared_ptr<crashLogger> logger);
  // Stops both loops and waits for them.
  ~CounterCollector();

  // Receives the readings of both loops; closed once both have stopped.
  Channel<CounterEvent> EventChan{0};
  const std::string& deviceDefName() const { return deviceDefName_; }
  // The error of the last sample when it failed (see collectorCore::lastFailure).
  Error lastFailure() const { return core_.lastFailure(); }

  // One sample with the collector's connection (the caller holds the connection lock). A total
  // that the definition cannot compute is the sum of prtMarkerLifeCount; a device that sent no
  // counter at all fails the sample ("no page counter: ...").
  Result<CounterEvent> checkCounter();
  // The reading from fetched values.
  CounterEvent evaluateMIBExpressions(const snmpdeviceinfo::expression::FetchedVals& vals) const;

 private:
  friend Result<std::shared_ptr<CounterCollector>> NewCounterCollector(
      std::string, std::string, Clock::duration, std::shared_ptr<snmp::AgentConnection>,
      CounterCollectorConfig, std::shared_ptr<crashLogger>, Context);
  void runRegular();
  void runNightly();
  void loopEnded();
  std::string where() const;

  collectorCore core_;
  std::mutex connMu_;  // one sample or connection reset at a time
  snmpdeviceinfo::CounterDef def_;
  snmpdeviceinfo::expression::MibEvaluator evaluator_;
  std::string deviceDefName_;
  std::atomic<int> running_{2};
  OwnedThread regular_, nightly_;
};

// Opens the connection, chooses a definition of the collector catalogue ("There was no suitable
// definition" without the Printer MIB), builds one evaluator for all its expressions and starts
// both loops.
Result<std::shared_ptr<CounterCollector>> NewCounterCollector(
    std::string DeviceIP, std::string Community, Clock::duration Timeout,
    std::shared_ptr<snmp::AgentConnection> mockSnmp, CounterCollectorConfig settings,
    std::shared_ptr<crashLogger> logger, Context terminate);

// The one-shot hardware counter check: keeps sampling until a sample succeeds or the context
// ends.
Result<PrinterCounters> SNMPCounters(const Context& ctx, std::string DeviceIP,
                                     std::string Community, Clock::duration Timeout,
                                     std::shared_ptr<snmp::AgentConnection> mockSnmp,
                                     std::string printerID);

// Every expression of the definition: the groups in order, each group's fields in order with its
// vendor counters in the place of its Vendor field, then the vendor counters of no group.
std::vector<std::string> extractExpressionSet(const snmpdeviceinfo::CounterDef& def);
// A reading by the definition from fetched values; deviceIP only for log lines. `measured`,
// when given, is set to the number of counts and vendor counters that got a value.
CounterEvent evaluateWithDefinition(const snmpdeviceinfo::CounterDef& def,
                                    const snmpdeviceinfo::expression::FetchedVals& vals,
                                    std::string_view deviceIP, int* measured = nullptr);
// A vendor expression as an ID: a lone "{OID}" becomes the OID, white space goes at both ends
// and around every operator, bracket, brace, "/", "=", "," and "|".
std::string vendorCounterID(std::string_view expression);

}  // namespace cv::snmpcollector
