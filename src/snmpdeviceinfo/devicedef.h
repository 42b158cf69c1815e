// devicedef: built-in knowledge of printer families.
//
// A device definition says how to recognise a family from the device's SNMP self-description
// (sysDescr.0 and hrDeviceDescr.1), how to compute its page counters (expressions over the
// vendor's MIB objects and tables, see expression.h and tables.h) and where to read a few
// properties. Two catalogues are filled once, on first use (start-up stays cheap), and only read
// afterwards: the probe catalogue (device information probe) and the collector catalogue (supply
// and counter collectors). getBestMatchDevice chooses one definition of a catalogue for a device.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "snmp/snmp.h"
#include "snmpdeviceinfo/supply.h"

namespace cv::snmpdeviceinfo {

// "pages", "sheets", "jobs", "times", "percentage" or "float".
using counterType = std::string;

struct counterDefVendor {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.counterDefVendor";
  std::string Name;
  counterType Type;
  std::string Expression;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Name", "Name", Name);
    v.Field("Type", "Type", Type);
    v.Field("Expression", "Expression", Expression);
  }
};

// Each text is an expression, or empty when the device offers no such counter.
struct counterDefTotalOutput {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.counterDefTotalOutput";
  std::string Total, Color, Grayscale, Duplex, Large, Sheets, Jobs;
  std::vector<counterDefVendor> Vendor;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Total", "Total", Total);
    v.Field("Color", "Color", Color);
    v.Field("Grayscale", "Grayscale", Grayscale);
    v.Field("Duplex", "Duplex", Duplex);
    v.Field("Large", "Large", Large);
    v.Field("Sheets", "Sheets", Sheets);
    v.Field("Jobs", "Jobs", Jobs);
    v.Field("Vendor", "Vendor", Vendor);
  }
};

struct counterDefPrint : counterDefTotalOutput {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.counterDefPrint";
};
struct counterDefCopy : counterDefTotalOutput {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.counterDefCopy";
};

struct counterDefScan {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.counterDefScan";
  std::string Total, Color, Grayscale, Jobs;
  std::vector<counterDefVendor> Vendor;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Total", "Total", Total);
    v.Field("Color", "Color", Color);
    v.Field("Grayscale", "Grayscale", Grayscale);
    v.Field("Jobs", "Jobs", Jobs);
    v.Field("Vendor", "Vendor", Vendor);
  }
};

struct counterDefFax {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.counterDefFax";
  std::string Total, Jobs;
  std::vector<counterDefVendor> Vendor;

  template <typename V>
  void Describe(V& v) const {
    v.Field("Total", "Total", Total);
    v.Field("Jobs", "Jobs", Jobs);
    v.Field("Vendor", "Vendor", Vendor);
  }
};

struct CounterDef {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.CounterDef";
  std::vector<std::string> SNMPTable;  // table definitions the selectors refer to
  counterDefTotalOutput TotalOutput;
  counterDefPrint Print;
  counterDefCopy Copy;
  counterDefScan Scan;
  counterDefFax FaxSent;
  std::vector<counterDefVendor> Vendor;  // vendor counters of no group

  template <typename V>
  void Describe(V& v) const {
    v.Field("SNMPTable", "SNMPTable", SNMPTable);
    v.Field("TotalOutput", "TotalOutput", TotalOutput);
    v.Field("Print", "Print", Print);
    v.Field("Copy", "Copy", Copy);
    v.Field("Scan", "Scan", Scan);
    v.Field("FaxSent", "FaxSent", FaxSent);
    v.Field("Vendor", "Vendor", Vendor);
  }
};

struct InfoDef {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.InfoDef";
  std::string ModelName;    // an expression with a "string" or "split" conversion
  std::string FirmwareMib;  // plain OIDs, leading ".", no braces
  std::string MemorySizeKb;
  std::string SerialNumber;

  template <typename V>
  void Describe(V& v) const {
    v.Field("ModelName", "ModelName", ModelName);
    v.Field("FirmwareMib", "FirmwareMib", FirmwareMib);
    v.Field("MemorySizeKb", "MemorySizeKb", MemorySizeKb);
    v.Field("SerialNumber", "SerialNumber", SerialNumber);
  }
};

// Asks the device itself whether a definition applies.
using VerifyFunc = std::function<Result<bool>(const snmp::AgentConnection&)>;

// Whether an operation of a definition is set; the dump and JSON show only that.
struct OperationSet {
  bool set = false;
  std::string DumpText() const { return set ? "set" : "nil"; }
  void WriteJson(json::Writer& w) const { w.Bool(set); }
};

struct DeviceDef {
  static constexpr std::string_view kTypeName = "snmpdeviceinfo.DeviceDef";
  std::string Name;   // unique, e.g. "device_def_canon"
  std::string Make;   // regular expression the self-description must contain
  std::string Model;  // optional regular expression; a match chooses the definition at once
  CounterDef Counters;
  InfoDef Info;
  VerifyFunc Verify;                    // may be empty
  EnhanceSuppliesFunc EnhanceSupplies;  // may be empty

  // The two operations are dumped as whether they are set.
  template <typename V>
  void Describe(V& v) const {
    v.Field("Name", "Name", Name);
    v.Field("Make", "Make", Make);
    v.Field("Model", "Model", Model);
    v.Field("Counters", "Counters", Counters);
    v.Field("Info", "Info", Info);
    v.Field("VerifyFunc", "VerifyFunc", OperationSet{static_cast<bool>(Verify)});
    v.Field("EnhanceSuppliesFunc", "EnhanceSuppliesFunc",
            OperationSet{static_cast<bool>(EnhanceSupplies)});
  }
};

// One catalogue: the definitions in matching order, and the letter case of its
// "empty device description" error (the two catalogues differ there).
struct Catalogue {
  std::vector<DeviceDef> defs;
  std::string emptyDescriptionError;

  // Adds a definition at the end. An empty Name stops the program with "Definition does not have
  // a name!", a Name already present with "Duplicate device definition name": faults of the
  // built-in data, found at start-up. Stopping logs the text at ERROR level and exits with
  // status 1.
  void Register(DeviceDef def);
  // The definition with the name, or nullptr.
  const DeviceDef* Find(std::string_view name) const;
};

// The two built-in catalogues, filled on first use (thread-safe) and read-only afterwards.
const Catalogue& probeCatalogue();
const Catalogue& collectorCatalogue();

// sysDescr.0 and hrDeviceDescr.1 in one Get, each trimmed; a field the answer lacks is empty.
struct DeviceDescriptionTexts {
  std::string sysDescr;
  std::string hrDeviceDescr;
};
Result<DeviceDescriptionTexts> getDeviceDescription(const snmp::AgentConnection& conn);

// The verification operations of the built-in definitions.
Result<bool> verifyHpM277(const snmp::AgentConnection& conn);
Result<bool> verifyLexmarkStandard(const snmp::AgentConnection& conn);
Result<bool> verifyXerox(const snmp::AgentConnection& conn);
Result<bool> verifyLexmarkRebadgedToFujifilm(const snmp::AgentConnection& conn);
Result<bool> verifyFujifilm(const snmp::AgentConnection& conn);

// Whether a GetNext of .1.3.6.1.2.1.43 lands inside the Printer MIB.
Result<bool> havePrinterMIB(const snmp::AgentConnection& conn);

// The model number of a rebadged Lexmark engine, or -1 when the device lacks the object.
Result<int64_t> getRebadgedDeviceModel(const snmp::AgentConnection& conn);

// Chooses a definition of the catalogue for the device: a model match, else the first verified
// definition, else the first make-only match, else "device_def_default". No value and no error
// for a device without the Printer MIB.
Result<std::optional<DeviceDef>> getBestMatchDevice(const Catalogue& catalogue,
                                                    const snmp::AgentConnection& conn);

}  // namespace cv::snmpdeviceinfo
