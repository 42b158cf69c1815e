// printers: many printers in one run. A scan expands its targets (addresses, host names, CIDR
// ranges, first-last ranges, files of targets) into addresses, finds out at each address whether
// anything printer-like answers (one SNMP get-next of sysDescr and of the Printer MIB, RFC 3805;
// a TCP connect to 9100 and to 631), and runs the ping checks of ping.h, and optionally the toner
// reading, for what answered.
//
// A printer whose 9100 port or SNMP agent gave discovery nothing gets the failed record of that
// check from discovery's own answer (the same error text), without asking again: only the IPP
// check, which has other ports to try, always runs.
//
// The scan is bounded: at most `workers` addresses are in flight, one SNMP request at a time per
// address (the discovery request, then the SNMP check, then the toner reading, never two at
// once), no retries of the discovery request, and the file descriptors it needs are reserved
// first (with fewer workers when the process may not have that many). Running out of
// descriptors anyway leaves the address "not checked": our own limit is never reported as
// something about the address.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "printers/ping.h"
#include "snmpcollector/supplies.h"

namespace cv::printers {

inline constexpr int kScanDefaultWorkers = 64;
inline constexpr int kScanMaxWorkers = 512;
inline constexpr std::chrono::seconds kScanDefaultTimeout{2};
// The deadline of one printer's checks (the `printer ping` command's deadline).
inline constexpr std::chrono::seconds kScanPrinterDeadline{10};
// Addresses of one range and of the whole scan: an IPv4 /16, an IPv6 /112.
inline constexpr size_t kScanMaxAddresses = 65536;
// A file of targets larger than this is refused.
inline constexpr size_t kScanMaxTargetsFile = 1 << 20;

// One address to scan. A host name target has its name and no address until the scan looks it up.
struct ScanTarget {
  std::string address;  // canonical address text, or empty
  std::string name;     // the host name the target was given as, or empty
  bool operator==(const ScanTarget&) const = default;
};

// Reads a file of targets (for "@FILE").
using ReadTargetsFileFunc = std::function<Result<std::string>(const std::string& path)>;

// The targets of the command line, in their order, each address and name once. A target is an
// IPv4 or IPv6 address, a host name, ADDRESS/PREFIX (IPv4 up to /16, IPv6 up to /112; an IPv4
// range of more than two addresses leaves out its network and broadcast addresses), FIRST-LAST
// (one family, first not above last, at most kScanMaxAddresses) or @FILE (one target per line,
// blanks ignored, "#" starts a comment). Errors name the target and, for a file, its line.
[[nodiscard]] Result<std::vector<ScanTarget>> ParseScanTargets(const std::vector<std::string>& args,
                                                               const ReadTargetsFileFunc& readFile);

// The order of the output: IPv4 addresses numerically, then IPv6 ones numerically, then
// anything that is no address (by its text).
bool AddressLess(std::string_view a, std::string_view b);

// The methods of --methods: a comma-separated list of "ipp", "9100", "snmp" ("all" or empty: all).
struct ScanMethods {
  bool ipp = true;
  bool raw9100 = true;
  bool snmp = true;
  std::vector<std::string> Names() const;
};
[[nodiscard]] Result<ScanMethods> ParseScanMethods(std::string_view text);

struct ScanOptions {
  std::vector<std::string> targets;  // as given, for the settings of the report
  std::string community = std::string(snmp::kDefaultCommunity);
  Clock::duration timeout = kScanDefaultTimeout;  // per address and protocol
  int workers = kScanDefaultWorkers;
  ScanMethods methods;
  bool toner = false;
};

// The discovery of one address: whether each probe found something, or failed for a reason of
// our own (the process's descriptors), which is not a finding about the address.
enum class ProbeOutcome { kFound, kNothing, kNotChecked };
struct Probe {
  ProbeOutcome outcome = ProbeOutcome::kNothing;
  // Why the address is no printer, when it tells ("SNMP without the Printer MIB").
  std::string note;
  // The failure in the words of the ping check of the same method.
  std::string error;
};

// What a scan reaches the network through; tests replace any of it.
struct ScanProbes {
  // One SNMP request (no retry) for sysDescr and the Printer MIB; kFound with the Printer MIB.
  std::function<Probe(const Context&, const std::string& address, const std::string& community,
                      Clock::duration timeout)>
      snmpPrinter;
  // A TCP connect to the port, closed at once.
  std::function<Probe(const Context&, const std::string& address, uint16_t port,
                      Clock::duration timeout)>
      tcpOpen;
  // The checks of `printer ping`.
  PingChecks checks;
  // The toner check's first reading.
  std::function<Result<snmpcollector::PrinterSupplies>(const Context&, const std::string& address,
                                                       const std::string& community,
                                                       Clock::duration timeout)>
      toner;
  // Host name to addresses, address to names.
  std::function<Result<std::vector<std::string>>(const Context&, std::string_view)> lookupHost;
  std::function<Result<std::vector<std::string>>(const Context&, std::string_view)> lookupAddr;
  // Makes room for this many sockets at once; false when the process may not have them.
  std::function<bool(size_t)> reserveSockets;
};
ScanProbes DefaultScanProbes(const std::string& community);

struct ScanSettings {
  static constexpr std::string_view kTypeName = "printers.ScanSettings";
  std::vector<std::string> Targets;
  std::vector<std::string> Methods;
  int64_t TimeoutSeconds = 0;
  int64_t Workers = 0;      // asked for
  int64_t WorkersUsed = 0;  // fewer when the descriptors allowed no more
  bool Toner = false;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Targets", "targets", Targets);
    v.Field("Methods", "methods", Methods);
    v.Field("TimeoutSeconds", "timeoutSeconds", TimeoutSeconds);
    v.Field("Workers", "workers", Workers);
    v.Field("WorkersUsed", "workersUsed", WorkersUsed);
    v.Field("Toner", "toner", Toner);
  }
};

struct ScanCounts {
  static constexpr std::string_view kTypeName = "printers.ScanCounts";
  int64_t Addresses = 0;    // in the targets
  int64_t Scanned = 0;      // finished (all of them unless interrupted)
  int64_t Printers = 0;     // where something printer-like answered
  int64_t ReadyForIPP = 0;  // IPP check succeeded, not stopped, not refusing jobs
  int64_t Empty = 0;        // nothing printer-like answered (or the name did not resolve)
  int64_t NotChecked = 0;   // our own limits kept the scan from looking

  template <typename V>
  void Describe(V& v) const {
    v.Field("Addresses", "addresses", Addresses);
    v.Field("Scanned", "scanned", Scanned);
    v.Field("Printers", "printers", Printers);
    v.Field("ReadyForIPP", "readyForIPP", ReadyForIPP);
    v.Field("Empty", "empty", Empty);
    v.Field("NotChecked", "notChecked", NotChecked);
  }
};

// One printer found, with the ping checks' own records.
struct ScanPrinter {
  static constexpr std::string_view kTypeName = "printers.ScanPrinter";
  std::string Address;
  std::string HostName;
  std::vector<std::string> Found;  // what answered at discovery: "snmp", "9100", "631"
  std::string MakeModel;
  std::string State;                            // IPP printer-state, empty when not told
  std::optional<int64_t> LowestToner;           // percent, with --toner, when a level is known
  std::vector<PingCheckResult> Checks;          // IPP, 9100, SNMP: those asked for, in this order
  std::vector<snmpcollector::Supply> Supplies;  // with --toner
  std::string TonerError;

  // "OK", "FAIL", or "-" when the method was not asked for.
  std::string MethodStatus(std::string_view method) const;
  bool ReadyForIPP() const;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Address", "address", Address);
    v.Field("HostName", "hostName", HostName, json::kOmitEmpty);
    v.Field("Found", "found", Found);
    v.Field("MakeModel", "makeModel", MakeModel, json::kOmitEmpty);
    v.Field("State", "state", State, json::kOmitEmpty);
    v.Field("LowestToner", "lowestToner", LowestToner, json::kOmitEmpty);
    v.Field("Checks", "checks", Checks);
    v.Field("Supplies", "supplies", Supplies, json::kOmitEmpty);
    v.Field("TonerError", "tonerError", TonerError, json::kOmitEmpty);
  }
};

// An address where no printer was found, and why not.
struct ScanMiss {
  static constexpr std::string_view kTypeName = "printers.ScanMiss";
  std::string Address;  // empty for a name that did not resolve
  std::string HostName;
  std::string Note;
  bool NotChecked = false;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Address", "address", Address, json::kOmitEmpty);
    v.Field("HostName", "hostName", HostName, json::kOmitEmpty);
    v.Field("Note", "note", Note, json::kOmitEmpty);
    v.Field("NotChecked", "notChecked", NotChecked, json::kOmitEmpty);
  }
};

struct ScanReport {
  static constexpr std::string_view kTypeName = "printers.ScanReport";
  ScanSettings Settings;
  ScanCounts Counts;
  bool Interrupted = false;
  std::vector<ScanPrinter> Printers;  // sorted by address
  std::vector<ScanMiss> Misses;       // sorted by address
  bool ListMisses = false;            // -v: the misses are shown, not only counted

  template <typename V>
  void Describe(V& v) const {
    v.Field("Settings", "settings", Settings);
    v.Field("Counts", "counts", Counts);
    v.Field("Interrupted", "interrupted", Interrupted);
    v.Field("Printers", "printers", Printers);
    v.Field("Misses", "empty", Misses, ListMisses ? json::kNone : json::kJsonSkip);
  }
};

// Called once per finished address: how many are done and how many printers were found so far.
using ScanProgressFunc = std::function<void(size_t done, size_t total, size_t found)>;

// Scans the targets; a host name is scanned at its first IPv4 address, or its first address when
// it has none. Ends early when ctx ends: the report then holds the addresses finished
// before that and Interrupted is set.
ScanReport Scan(const Context& ctx, const std::vector<ScanTarget>& targets,
                const ScanOptions& options, const ScanProbes& probes,
                const ScanProgressFunc& progress = nullptr);

// Sorts printers and misses by address and counts them.
void FinishReport(ScanReport& report);

// The lowest level of the toner (or ink) supplies in percent of their capacity; none when no
// such supply tells a level.
std::optional<int64_t> LowestTonerPercent(const std::vector<snmpcollector::Supply>& supplies);

// The outputs: a table and the counts line ("254 addresses, 21 printers, 19 ready for IPP"),
// with the misses listed when the report says so; one JSON document; CSV (RFC 4180).
std::string ScanText(const ScanReport& report);
std::string ScanCountsLine(const ScanReport& report);
[[nodiscard]] Result<std::string> ScanJSON(const ScanReport& report);
std::string ScanCSV(const ScanReport& report);

// One CSV field: quoted when it holds a comma, a double quote, CR or LF (quotes doubled); a text
// that a spreadsheet would run as a formula (= + - @ tab CR first) starts with an apostrophe.
std::string CsvField(std::string_view field);

}  // namespace cv::printers
