/*
 * Reads a printer's status over SNMP and turns it into words. The status objects are read with one
 * GET. Numeric states are mapped through lookup tables, and the detected-error bit string is
 * decoded, with its two octets swapped for the listed Samsung models. StatusCollector runs one
 * thread that samples at the configured period and sends every event to EventChan. After six
 * consecutive failures it reports the device as "unreachable". SNMPStatus starts a collector,
 * waits for its first event and returns that event's data.
 */
#include "snmpcollector/status.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/cvlog.h"
#include "base/text.h"
#include "snmp/oids.h"
#include "snmpcollector/values.h"

namespace cv::snmpcollector {

namespace {

std::string deviceStatusWord(int64_t v) {
  switch (v) {
    case 2:
      return "running";
    case 3:
      return "warning";
    case 4:
      return "testing";
    case 5:
      return "down";
    // Any state not listed here, including one out of range, is reported as "unknown".
    default:
      return "unknown";
  }
}

std::string printerStatusWord(int64_t v) {
  switch (v) {
    case 1:
      return "other";
    case 3:
      return "idle";
    case 4:
      return "printing";
    case 5:
      return "warmup";
    default:
      return "unknown";
  }
}

// hrPrinterDetectedErrorState bits: bit 0 is the most significant bit of the first octet.
constexpr std::array<std::string_view, 15> kErrorBits = {"lowPaper",
                                                         "noPaper",
                                                         "lowToner",
                                                         "noToner",
                                                         "doorOpen",
                                                         "jammed",
                                                         "offline",
                                                         "serviceRequested",
                                                         "inputTrayMissing",
                                                         "outputTrayMissing",
                                                         "markerSupplyMissing",
                                                         "outputNearFull",
                                                         "outputFull",
                                                         "inputTrayEmpty",
                                                         "overduePreventMaint"};

// Matched as substrings of the lowercased description, and only when "samsung" also appears in it.
constexpr std::array<std::string_view, 3> kSwappedModels = {"scx-6x55x", "scx-6x45",
                                                            "scx-5835_5935x"};

// An INTEGER, or a byte string of two bytes read as a big-endian number, looked up in the table;
// anything else is logged and leaves the word as it is.
void readStatus(const snmp::SnmpVariable& v, std::string_view object, std::string (*word)(int64_t),
                std::string& out) {
  // An INTEGER is tried first. A value of another type is read as a byte string when it has one,
  // so an INTEGER whose value is not int64_t falls through to that path.
  if (v.Type == snmp::kInteger) {
    if (const auto* i = std::get_if<int64_t>(&v.Value)) {
      out = word(*i);
      return;
    }
  }
  if (const std::string* b = byteString(v)) {
    if (b->size() == 2) {
      // The first byte is the high byte: bytes 0x00 0x03 give 3. A value outside the table, such
      // as 0x01 0x00 = 256, gives "unknown".
      out = word((static_cast<uint8_t>((*b)[0]) << 8) | static_cast<uint8_t>((*b)[1]));
    } else {
      // On a length or type error, `out` is left as it was, so the field keeps its MibData
      // default.
      cvlog::Error("Unexpected length of {}: {}", object, bytesText(*b));
    }
    return;
  }
  cvlog::Error("Unexpected type of {}: type={} val={}", object, snmp::tagName(v.Type),
               goValueText(v));
}

}  // namespace

bool isRequiredByteSwap(std::string_view description) {
  const std::string lower = text::Lower(description);
  if (lower.find("samsung") == std::string::npos) return false;
  return std::any_of(kSwappedModels.begin(), kSwappedModels.end(),
                     [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

std::vector<std::string> decodePrinterErrorState(std::string_view octets, bool swap) {
  // Missing octets count as 0, so an empty or one-byte value decodes without error; an empty value
  // gives an empty list.
  uint8_t first = octets.size() > 0 ? static_cast<uint8_t>(octets[0]) : 0;
  uint8_t second = octets.size() > 1 ? static_cast<uint8_t>(octets[1]) : 0;
  // For the swapped models, the two octets are exchanged before the bits are read.
  if (swap) std::swap(first, second);
  std::vector<std::string> names;
  for (size_t bit = 0; bit < kErrorBits.size(); ++bit) {
    const uint8_t octet = bit < 8 ? first : second;
    // Bits are counted from the most significant bit: a first octet of 0x20 sets bit 2, which is
    // "lowToner".
    if (octet & (0x80 >> (bit % 8))) names.emplace_back(kErrorBits[bit]);
  }
  // Sorting by name makes the list independent of bit order and of the swap.
  std::sort(names.begin(), names.end());
  return names;
}

Result<MibData> getMibData(snmp::SnmpOperations& ops, std::string_view deviceIP) {
  Result<snmp::SnmpResponse> r =
      ops.Get({std::string(snmp::oid::kSysDescr), std::string(snmp::oid::kHrDeviceDescr),
               std::string(snmp::oid::kHrDeviceStatus), std::string(snmp::oid::kHrPrinterStatus),
               std::string(snmp::oid::kHrPrinterDetectedErrorState)});
  if (r.err) return {{}, r.err};

  // The description comes from both sysDescr and hrDeviceDescr, joined, so a model name found in
  // either one triggers the swap. This pass must finish before the error state is decoded.
  std::string description;
  for (const snmp::SnmpVariable& v : r.value.Variables) {
    if (v.Name != snmp::oid::kSysDescr && v.Name != snmp::oid::kHrDeviceDescr) continue;
    if (const std::string* b = byteString(v)) description += *b;
  }
  const bool swap = isRequiredByteSwap(description);

  MibData data;
  for (const snmp::SnmpVariable& v : r.value.Variables) {
    // An object the device did not return is logged and skipped, leaving that field at its
    // default.
    if (std::holds_alternative<std::monostate>(v.Value)) {
      cvlog::Dev("Failed to get the MIB value: device={}, OID={}", deviceIP, v.Name);
      continue;
    }
    if (v.Name == snmp::oid::kHrDeviceStatus) {
      readStatus(v, "hrDeviceStatus", deviceStatusWord, data.DeviceStatus);
    } else if (v.Name == snmp::oid::kHrPrinterStatus) {
      readStatus(v, "hrPrinterStatus", printerStatusWord, data.PrinterStatus);
    } else if (v.Name == snmp::oid::kHrPrinterDetectedErrorState) {
      // Only a string value is decoded; readStatus's two-byte INTEGER path does not apply to the
      // error state.
      if (const auto* s = std::get_if<std::string>(&v.Value)) {
        data.PrinterErrorState = decodePrinterErrorState(*s, swap);
      } else {
        cvlog::Error("Unexpected type of hrPrinterDetectedErrorState: type={} val={}",
                     snmp::tagName(v.Type), goValueText(v));
      }
    }
  }
  return {std::move(data), Error()};
}

StatusCollector::StatusCollector(snmp::DeviceConn dc, const StatusCollectorConfig& cfg,
                                 Channel<StatusEvent> events, Context terminate,
                                 std::shared_ptr<crashLogger> logger)
    : EventChan(std::move(events)),
      core_("status", std::move(dc), cfg, std::move(terminate), std::move(logger)) {}

StatusCollector::~StatusCollector() {
  core_.end();
  // Ending the core first wakes the loop's wait or Send, so the thread can be stopped without
  // waiting out a period.
  thread_.Stop();
}

Result<std::optional<StatusEvent>> StatusCollector::checkStatus() {
  Result<MibData> data = getMibData(*core_.conn().operations, core_.deviceIP());
  if (!data.err) {
    // The failure count resets on every success, so only consecutive failures lead to
    // "unreachable".
    errorCount_ = 0;
    return {StatusEvent{core_.conn().IP, std::move(data.value)}, Error()};
  }
  ++errorCount_;
  cvlog::Dev("Failed to get the device status: device={}: {}", core_.deviceIP(),
             data.err.Message());
  // Each failed request resets the connection, so the next sample starts with a fresh one.
  core_.resetConnection();
  // Failures 1 to 5 in a row send nothing. The sixth and each one after it yield an "unreachable"
  // event, until a request succeeds again.
  if (errorCount_ < 6) return {std::nullopt, Error::New("SNMP status event request failed")};
  MibData unreachable;
  unreachable.DeviceStatus = "unreachable";
  unreachable.PrinterStatus = "unreachable";
  return {StatusEvent{core_.conn().IP, std::move(unreachable)}, Error()};
}

void StatusCollector::run() {
  detail::runReported(
      [this] {
        for (;;) {
          const Duration period = core_.samplePeriod();
          const Duration perturbation = core_.samplePerturbation();
          // Checked before sampling, so a terminated collector does not send one more request.
          if (core_.terminate().Done()) break;
          Result<std::optional<StatusEvent>> ev = checkStatus();
          // Every event is sent, including a repeat of the last one. A failed sample without an
          // event just waits for the next period.
          if (ev.value && EventChan.Send(core_.terminate(), std::move(*ev.value))) break;
          if (core_.wait(period + perturbation)) break;
        }
      },
      [this] { EventChan.Close(); }, core_.logger(), "IP: " + core_.deviceIP());
}

Result<std::shared_ptr<StatusCollector>> NewStatusCollector(
    std::string DeviceIP, std::string Community, Clock::duration Timeout,
    std::shared_ptr<snmp::AgentConnection> mockSnmp, StatusCollectorConfig settings,
    std::optional<Channel<StatusEvent>> events, Context terminate,
    std::shared_ptr<crashLogger> logger) {
  validate(settings);
  snmp::DeviceConn dc{std::move(DeviceIP), std::move(Community), Timeout, std::move(mockSnmp)};
  auto c = std::make_shared<StatusCollector>(std::move(dc), settings,
                                             events ? *events : Channel<StatusEvent>(0),
                                             std::move(terminate), std::move(logger));
  if (Error e = c->core_.open()) return {nullptr, e};
  // The perturbation is set before the thread starts, because run reads it on its first pass.
  c->core_.initPerturbation();
  if (Error e = c->thread_.Start(Context(), [p = c.get()](const Context&) { p->run(); })) {
    return {nullptr, e};
  }
  return {c, Error()};
}

Result<PrinterStatus> SNMPStatus(const Context& ctx, std::string DeviceIP, std::string Community,
                                 Clock::duration Timeout,
                                 std::shared_ptr<snmp::AgentConnection> mockSnmp,
                                 Duration activePeriod, std::string printerID,
                                 Duration inactivePeriod) {
  StatusCollectorConfig cfg;
  cfg.SamplePeriodActive = activePeriod;
  cfg.SamplePeriodInactive = inactivePeriod;
  Channel<StatusEvent> events(0);
  std::unique_ptr<detail::checkSignal> signal = detail::newCheckSignal(ctx);
  auto c =
      NewStatusCollector(std::move(DeviceIP), std::move(Community), Timeout, std::move(mockSnmp),
                         cfg, events, signal->terminate, NewBaseCrashLogger());
  if (c.err) {
    cvlog::Dev("failed to probe the device for status, err: {}", c.err.Message());
    return {{}, Error::Wrap("error probing device", c.err)};
  }
  // The first event is either the first successful read or, after six consecutive failures, the
  // "unreachable" event.
  auto got = events.Recv(ctx);
  if (got.err) return {{}, got.err};
  if (!got.value) return {{}, Error::New("the status collector stopped without a reading")};
  cvlog::Dev("successfully retrieved printer status");
  return {PrinterStatus{std::move(printerID), std::move(got.value->Data)}, Error()};
}

}  // namespace cv::snmpcollector
