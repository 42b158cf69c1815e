// status: the printer status collector and the one-shot status check.
//
// The collector samples one printer's general state from the Host Resources MIB (RFC 2790):
// hrDeviceStatus, hrPrinterStatus and the error conditions of hrPrinterDetectedErrorState. It
// needs no device definition. After five failed samples in a row every further failure is sent
// as an "unreachable" reading, until a sample succeeds again.
#pragma once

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

namespace cv::snmpcollector {

// One status reading.
struct MibData {
  static constexpr std::string_view kTypeName = "snmpcollector.MibData";
  std::string DeviceStatus = "unknown";        // a device status word or "unreachable"
  std::string PrinterStatus = "unknown";       // a printer status word or "unreachable"
  std::vector<std::string> PrinterErrorState;  // names of the set conditions, sorted

  template <typename V>
  void Describe(V& v) const {
    v.Field("DeviceStatus", "deviceStatus", DeviceStatus);
    v.Field("PrinterStatus", "printerStatus", PrinterStatus);
    v.Field("PrinterErrorState", "printerErrorState", PrinterErrorState);
  }
};

struct StatusEvent {
  std::string IP;
  MibData Data;
};

// The result of the status check.
struct PrinterStatus {
  static constexpr std::string_view kTypeName = "snmpcollector.PrinterStatus";
  std::string PrinterID;
  snmpcollector::MibData MibData;

  template <typename V>
  void Describe(V& v) const {
    v.Field("PrinterID", "PrinterID", PrinterID);
    v.Field("MibData", "MibData", MibData);
  }
};

class StatusCollector {
 public:
  StatusCollector(snmp::DeviceConn dc, const StatusCollectorConfig& cfg,
                  Channel<StatusEvent> events, Context terminate,
                  std::shared_ptr<crashLogger> logger);
  // Stops the sampling thread and waits for it.
  ~StatusCollector();

  // Receives the events; closed once the collector has stopped.
  Channel<StatusEvent> EventChan;

  // One sample: the reading; or no event and "SNMP status event request failed" for the first
  // five failures in a row, and an "unreachable" reading for every further one.
  Result<std::optional<StatusEvent>> checkStatus();

 private:
  friend Result<std::shared_ptr<StatusCollector>> NewStatusCollector(
      std::string, std::string, Clock::duration, std::shared_ptr<snmp::AgentConnection>,
      StatusCollectorConfig, std::optional<Channel<StatusEvent>>, Context,
      std::shared_ptr<crashLogger>);
  void run();

  collectorCore core_;
  int errorCount_ = 0;
  OwnedThread thread_;
};

// Opens the connection (an error is returned and nothing is started), then starts sampling.
// Without an event queue one is made (unbuffered). The collector runs until terminate ends.
Result<std::shared_ptr<StatusCollector>> NewStatusCollector(
    std::string DeviceIP, std::string Community, Clock::duration Timeout,
    std::shared_ptr<snmp::AgentConnection> mockSnmp, StatusCollectorConfig settings,
    std::optional<Channel<StatusEvent>> events, Context terminate,
    std::shared_ptr<crashLogger> logger);

// The one-shot status check: starts a collector, takes its first event and stops it. Opening
// the connection is not bounded by the context's deadline (an agent that does not answer fails
// after the connection's retries), but a cancelled context ends it at once.
Result<PrinterStatus> SNMPStatus(const Context& ctx, std::string DeviceIP, std::string Community,
                                 Clock::duration Timeout,
                                 std::shared_ptr<snmp::AgentConnection> mockSnmp,
                                 Duration activePeriod, std::string printerID,
                                 Duration inactivePeriod);

// Reads the three status objects in one Get (with sysDescr.0 and hrDeviceDescr.1 for the octet
// order of the error state). Only a failed request is an error; odd values are logged.
Result<MibData> getMibData(snmp::SnmpOperations& ops, std::string_view deviceIP);
// The names of the error conditions set in the first two octets, sorted.
std::vector<std::string> decodePrinterErrorState(std::string_view octets, bool swap);
// Whether the self-description names a Samsung model whose two error-state octets are swapped.
bool isRequiredByteSwap(std::string_view description);

}  // namespace cv::snmpcollector
