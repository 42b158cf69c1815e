/*
 * Samples a printer's supply levels over SNMP by fetching two Printer MIB tables, turning their
 * columns into Supply records and sending each result as an event. NewSupplyCollector opens the
 * connection, picks a device definition, parses the table definitions and starts a thread that
 * runs run. run repeats checkSupply (fetch, extractSupplyAndColorantData, decodeSupplyInfo, then
 * the definition's enhancer), sends each success on EventChan and backs off after failures.
 * Colours come from the colorant table through each row's colorant index; when that table was read
 * but held no rows, decodeColorantsFromDescription infers them from the descriptions and accepts
 * only a few fixed colour sets. SNMPToner wraps a collector to take one event under the caller's
 * context.
 */
#include "snmpcollector/supplies.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/cvlog.h"
#include "base/regex.h"
#include "base/strfmt.h"
#include "base/text.h"
#include "snmpcollector/values.h"

namespace cv::snmpcollector {

namespace {

namespace tables = snmpdeviceinfo::tables;

// These ids must match the id attributes in tableDefinitions, because GetColumn looks columns up
// by table id and column name.
constexpr std::string_view kSuppliesTable = "prtMarkerSuppliesTable";
constexpr std::string_view kColorantTable = "prtMarkerColorantTable";

// Parsed by tables::NewTableDefs when a collector is made. Adjacent literals join, so each table
// is one string, and its column names are the ones extractSupplyAndColorantData asks for.
const std::vector<std::string>& tableDefinitions() {
  static const std::vector<std::string> defs = {
      "<table id=\"prtMarkerSuppliesTable\""
      "prtMarkerSuppliesColorantIndex={.1.3.6.1.2.1.43.11.1.1.3}"
      "prtMarkerSuppliesClass        ={.1.3.6.1.2.1.43.11.1.1.4}"
      "prtMarkerSuppliesType         ={.1.3.6.1.2.1.43.11.1.1.5}"
      "prtMarkerSuppliesDescription  ={.1.3.6.1.2.1.43.11.1.1.6}"
      "prtMarkerSuppliesMaxCapacity  ={.1.3.6.1.2.1.43.11.1.1.8}"
      "prtMarkerSuppliesLevel        ={.1.3.6.1.2.1.43.11.1.1.9}>",
      "<table id=\"prtMarkerColorantTable\""
      "prtMarkerColorantMarkerIndex={.1.3.6.1.2.1.43.12.1.1.2}"
      "prtMarkerColorantValue      ={.1.3.6.1.2.1.43.12.1.1.4}>",
  };
  return defs;
}

// PrtMarkerSuppliesTypeTC (RFC 3805), values 1 to 34.
constexpr std::array<std::string_view, 34> kSupplyTypes = {"other",
                                                           "unknown",
                                                           "toner",
                                                           "wasteToner",
                                                           "ink",
                                                           "inkCartridge",
                                                           "inkRibbon",
                                                           "wasteInk",
                                                           "opc",
                                                           "developer",
                                                           "fuserOil",
                                                           "solidWax",
                                                           "ribbonWax",
                                                           "wasteWax",
                                                           "fuser",
                                                           "coronaWire",
                                                           "fuserOilWick",
                                                           "cleanerUnit",
                                                           "fuserCleaningPad",
                                                           "transferUnit",
                                                           "tonerCartridge",
                                                           "fuserOiler",
                                                           "water",
                                                           "wasteWater",
                                                           "glueWaterAdditive",
                                                           "wastePaper",
                                                           "bindingSupply",
                                                           "bandingSupply",
                                                           "stitchingWire",
                                                           "shrinkWrap",
                                                           "paperWrap",
                                                           "staples",
                                                           "inserts",
                                                           "covers"};

// Anything but 3 or 4 reads "other". That includes the 0 that decodeSupplyInfo passes for a row
// past the end of a short class column.
std::string classWord(int64_t c) {
  switch (c) {
    case 3:
      return "consumed";
    case 4:
      return "filled";
    default:
      return "other";
  }
}

// Strict decimal parse of every text. "42" gives 42 and "-3" gives -3, but "", " 42", "+42", "42a"
// and out-of-range values fail. The first bad text fails the whole column and quotes its value.
Result<std::vector<int64_t>> atoiArray(const std::vector<std::string>& texts) {
  std::vector<int64_t> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    int64_t v = 0;
    const char* end = t.data() + t.size();
    auto [p, ec] = std::from_chars(t.data(), end, v);
    if (t.empty() || ec != std::errc() || p != end) {
      return {{}, Error::New(fmt::format("not a decimal integer: {}", strfmt::Quote(t)))};
    }
    out.push_back(v);
  }
  return {std::move(out), Error()};
}

// How one supplies column is read: its name, the reason recorded when it is empty, and the prefix
// for a non-numeric entry.
struct ColumnRule {
  std::string_view column;
  std::string_view emptyError;
  std::string_view invalidError;  // empty for the description
};

// Reads one column of the supplies table. An absent or empty column reads as a short one (many
// agents leave out whole columns: JetDirect and Konica Minolta publish no type column); *missing
// then holds why it is missing, in the words of the table reader.
Error readColumn(const tables::TableValues& values, const ColumnRule& rule,
                 std::vector<int64_t>* numbers, std::vector<std::string>* texts, Error* missing) {
  // A lookup error or an empty column is not a failure here. The reason goes to *missing and the
  // caller's vector stays empty, so the rows fall back field by field later.
  Result<std::vector<std::string>> col = values.GetColumn(kSuppliesTable, rule.column);
  if (col.err) {
    *missing = col.err;
    return Error();
  }
  if (col.value.empty()) {
    *missing = Error::New(std::string(rule.emptyError));
    return Error();
  }
  // A non-null texts selects the text path: the strings are moved out unparsed and numbers is left
  // untouched.
  if (texts != nullptr) {
    *texts = std::move(col.value);
    return Error();
  }
  // Only a present column with a non-numeric entry fails, wrapped in invalidError, and that error
  // ends the whole extraction.
  Result<std::vector<int64_t>> n = atoiArray(col.value);
  if (n.err) return Error::Wrap(rule.invalidError, n.err);
  *numbers = std::move(n.value);
  return Error();
}

// Case-insensitive whole-word match of the first colour word. The whole match is used, so "Black
// Toner" gives "black", and "other" is itself one of the words.
const regex::Regex& colorantWord() {
  static const regex::Regex re(R"((?i)\b(?:black|cyan|magenta|yellow|red|other)\b)");
  return re;
}

// Like colorantWord, but without "other" and with a capture group, which coloursBy reads as m[1].
const regex::Regex& fullColourName() {
  static const regex::Regex re(R"((?i)\b(black|cyan|magenta|yellow|red)\b)");
  return re;
}

using ColourSet = std::set<std::string>;

// Only these exact sets count. A partly named mix such as {black, cyan} is rejected as a whole.
bool acceptedFullNames(const ColourSet& s) {
  return s == ColourSet{"black"} || s == ColourSet{"black", "cyan", "magenta", "yellow"} ||
         s == ColourSet{"black", "red"};
}

// No red here: the letter rules capture only C, M, Y and K.
bool acceptedLetters(const ColourSet& s) {
  return s == ColourSet{"black"} || s == ColourSet{"black", "cyan", "magenta", "yellow"};
}

// One colour per description by the pattern; the set of colours found, "other" left out.
std::vector<std::string> coloursBy(const std::vector<Supply>& supplies, const regex::Regex& re,
                                   bool letters, ColourSet& found) {
  // Returns one entry per supply, in order, so apply in decodeColorantsFromDescription can index
  // it by the supply's position.
  std::vector<std::string> out;
  for (const Supply& s : supplies) {
    regex::Match m = re.FindFirst(s.Description);
    std::string colour = "other";
    if (!m.empty()) {
      if (!letters) {
        colour = text::Lower(m[1].text);
      } else {
        // The captured letter maps by its first character. 'K', the only other letter the rules
        // capture, falls to black.
        switch (m[1].text[0]) {
          case 'C':
            colour = "cyan";
            break;
          case 'M':
            colour = "magenta";
            break;
          case 'Y':
            colour = "yellow";
            break;
          default:
            colour = "black";
            break;
        }
      }
    }
    // Unmatched rows stay "other" but add nothing to found, so a drum with no colour does not
    // spoil an otherwise accepted set.
    if (colour != "other") found.insert(colour);
    out.push_back(std::move(colour));
  }
  return out;
}

}  // namespace

// Type 3 gives kSupplyTypes[2], "toner". Zero, negatives and values of 35 or more give an empty
// word.
std::string supplyTypeWord(int64_t type) {
  if (type < 1 || type > static_cast<int64_t>(kSupplyTypes.size())) return {};
  return std::string(kSupplyTypes[static_cast<size_t>(type - 1)]);
}

// Reads the six supplies columns and then the colorant values. The only errors are a non-numeric
// entry and a supplies table with none of its four row columns.
Result<supplyAndColorantData> extractSupplyAndColorantData(const tables::TableValues& values) {
  supplyAndColorantData data;
  prtMarkerSupplies& s = data.supplies;
  const ColumnRule rules[] = {
      {"prtMarkerSuppliesColorantIndex", "couldn't get colorant index", "invalid colorant index"},
      {"prtMarkerSuppliesType", "couldn't get supplies type", "invalid supply type"},
      {"prtMarkerSuppliesDescription", "couldn't get supplies description", ""},
      {"prtMarkerSuppliesMaxCapacity", "couldn't get supplies capacity", "invalid supply capacity"},
      {"prtMarkerSuppliesLevel", "couldn't get supplies levels", "invalid supply level"},
      {"prtMarkerSuppliesClass", "couldn't get supplies class", "invalid supply class"},
  };
  // Parallel to rules. The null entry marks the description, which is read as text into
  // s.Description.
  std::vector<int64_t>* numbers[] = {&s.ColorantIndex, &s.Type,  nullptr,
                                     &s.MaxCapacity,   &s.Level, &s.Class};
  // One absence reason per column. Those of the colorant index (0) and the class (5) are never
  // checked, so those two columns are optional.
  Error missing[std::size(rules)];
  for (size_t i = 0; i < std::size(rules); ++i) {
    Error e = readColumn(values, rules[i], numbers[i], numbers[i] ? nullptr : &s.Description,
                         &missing[i]);
    if (e) return {{}, e};
  }
  // The rows are those of the longest of the type, description, capacity and level columns; a
  // device with none of them has no supplies table, and the type column says why.
  if (missing[1] && missing[2] && missing[3] && missing[4]) {
    return {{}, Error::Wrap("no supplies table", missing[1])};
  }

  // Without a colorant table, colorants stays nullopt. decodeSupplyInfo then keeps every colour as
  // "other" and does not try the descriptions.
  Result<std::vector<std::string>> col = values.GetColumn(kColorantTable, "prtMarkerColorantValue");
  if (col.err) {
    cvlog::Dev(
        "No prtMarkerColorantTable: try to extract supply information only from "
        "prtMarkerSuppliesTable");
    return {std::move(data), Error()};
  }
  // Keys count from 1 by position, matching the colorant index values of the supplies rows. A
  // value naming none of the words is stored as an empty string.
  prtMarkerColorant& c = data.colorants.emplace();
  for (size_t n = 0; n < col.value.size(); ++n) {
    regex::Match m = colorantWord().FindFirst(col.value[n]);
    c.ColorantValue[static_cast<int64_t>(n + 1)] = m.empty() ? "" : text::Lower(m[0].text);
  }
  return {std::move(data), Error()};
}

std::vector<Supply> decodeSupplyInfo(const supplyAndColorantData& data) {
  const prtMarkerSupplies& s = data.supplies;
  // The row count is the longest of the four row columns. Colorant index and class never extend
  // it, and shorter columns leave the later rows at their fall-backs.
  const size_t rows =
      std::max({s.Type.size(), s.Description.size(), s.MaxCapacity.size(), s.Level.size()});
  std::vector<Supply> out;
  out.reserve(rows);
  for (size_t i = 0; i < rows; ++i) {
    Supply r;
    // The supply index is the position counted from 1, not an index read from the agent.
    r.oidSupplyIndex = static_cast<int64_t>(i + 1);
    // Index 0 never matches the map, whose keys start at 1, so such rows keep "other". Example:
    // ColorantIndex {1,2} with values {1:"black",2:"cyan"} over three rows gives black, cyan,
    // other.
    r.oidColorantIndex = i < s.ColorantIndex.size() ? s.ColorantIndex[i] : 0;
    if (i < s.Type.size()) r.Type = supplyTypeWord(s.Type[i]);
    r.Colorant = "other";
    if (data.colorants) {
      const auto& words = data.colorants->ColorantValue;
      if (auto w = words.find(r.oidColorantIndex); w != words.end()) r.Colorant = w->second;
    }
    if (i < s.Description.size()) r.Description = text::PrintableASCII(s.Description[i]);
    if (i < s.MaxCapacity.size()) r.Capacity = s.MaxCapacity[i];
    if (i < s.Level.size()) r.Level = s.Level[i];
    r.Class = classWord(i < s.Class.size() ? s.Class[i] : 0);
    out.push_back(std::move(r));
  }
  // Descriptions are tried only when the colorant table was read but held no rows. A rejected
  // guess leaves every colour as it was, so the boolean result is not needed.
  if (data.colorants && data.colorants->ColorantValue.empty()) decodeColorantsFromDescription(out);
  return out;
}

// Full colour names are tried first. Then three case-sensitive letter rules run in order (last
// character, second to last, first), and the first rule whose found set is accepted sets every
// record's colour. Example: "TK-C", "TK-M", "TK-Y", "TK-K" contain no colour word, and the
// last-character rule yields {black, cyan, magenta, yellow}. An empty list is accepted by no rule.
bool decodeColorantsFromDescription(std::vector<Supply>& supplies) {
  auto apply = [&](const std::vector<std::string>& colours) {
    for (size_t i = 0; i < supplies.size(); ++i) supplies[i].Colorant = colours[i];
    return true;
  };
  ColourSet found;
  std::vector<std::string> byName = coloursBy(supplies, fullColourName(), false, found);
  if (acceptedFullNames(found)) return apply(byName);
  static const regex::Regex letterRules[] = {regex::Regex("([CMYK])$"), regex::Regex("([CMYK]).$"),
                                             regex::Regex("^([CMYK])")};
  for (const regex::Regex& re : letterRules) {
    ColourSet letters;
    std::vector<std::string> byLetter = coloursBy(supplies, re, true, letters);
    if (acceptedLetters(letters)) return apply(byLetter);
  }
  return false;
}

// The core is named "supply". The tables, enhancer and definition name are filled in later by
// NewSupplyCollector.
SupplyCollector::SupplyCollector(snmp::DeviceConn dc, const SupplyCollectorConfig& cfg,
                                 Channel<SupplyEvent> events, Context terminate,
                                 std::shared_ptr<crashLogger> logger)
    : EventChan(std::move(events)),
      core_("supply", std::move(dc), cfg, std::move(terminate), std::move(logger)) {}

SupplyCollector::~SupplyCollector() {
  core_.end();
  thread_.Stop();
}

// Fetch and extract errors return no event, while decoding cannot fail. The enhancer from the
// device definition may replace the list using the same connection, and the time is the core
// clock's current time in ISO form.
Result<SupplyEvent> SupplyCollector::checkSupply() {
  Result<tables::TableValues> values = tables_.Fetch(core_.conn());
  if (values.err) return {{}, values.err};
  Result<supplyAndColorantData> data = extractSupplyAndColorantData(values.value);
  if (data.err) return {{}, data.err};
  std::vector<Supply> supplies = decodeSupplyInfo(data.value);
  if (enhance_) supplies = enhance_(core_.conn(), std::move(supplies));
  return {SupplyEvent{core_.deviceIP(), std::move(supplies), FormatISOTime(core_.clock().Now())},
          Error()};
}

void SupplyCollector::run() {
  detail::runReported(
      [this] {
        for (;;) {
          Result<SupplyEvent> ev = checkSupply();
          // A sample cut short by the terminate signal is no failure of the device.
          if (ev.err && core_.terminate().Done()) break;
          // Backoff is zero after a success. After a failure sampleFailed supplies it, and it is
          // added to the period and perturbation of the next wait.
          Duration backoff{};
          if (ev.err) {
            backoff =
                core_.sampleFailed(ev.err, fmt::format("Failed to check supply: device={}, {}",
                                                       core_.deviceIP(), ev.err.Message()));
          } else {
            core_.samplesSettled();
            // A true result from Send ends the loop, as does a true result from wait below.
            if (EventChan.Send(core_.terminate(), std::move(ev.value))) break;
          }
          const Duration period = core_.samplePeriod();
          if (core_.wait(period + core_.samplePerturbation() + backoff)) break;
        }
      },
      [this] {
        // Closing EventChan lets a receiver tell a stopped collector apart; SNMPToner reports that
        // case as stopped without a reading.
        core_.samplesSettled();
        EventChan.Close();
      },
      core_.logger(), "IP: " + core_.deviceIP() + ", deviceDefName: " + deviceDefName_);
}

Result<std::shared_ptr<SupplyCollector>> NewSupplyCollector(
    std::string DeviceIP, std::string Community, Clock::duration Timeout,
    std::shared_ptr<snmp::AgentConnection> mockSnmp, SupplyCollectorConfig settings,
    Channel<SupplyEvent> events, Context terminate, std::shared_ptr<crashLogger> logger) {
  // Order matters: the connection is opened before the catalogue match, and every field that run
  // reads is set before the thread starts.
  validate(settings);
  snmp::DeviceConn dc{std::move(DeviceIP), std::move(Community), Timeout, std::move(mockSnmp)};
  auto c = std::make_shared<SupplyCollector>(std::move(dc), settings, std::move(events),
                                             std::move(terminate), std::move(logger));
  // An open failure returns before any thread exists.
  if (Error e = c->core_.open()) return {nullptr, e};
  Result<std::optional<snmpdeviceinfo::DeviceDef>> def =
      snmpdeviceinfo::getBestMatchDevice(snmpdeviceinfo::collectorCatalogue(), c->core_.conn());
  if (def.err) return {nullptr, def.err};
  if (!def.value) return {nullptr, Error::New("there was no suitable definition")};
  Result<tables::TableDefs> defs = tables::NewTableDefs(tableDefinitions());
  if (defs.err) return {nullptr, defs.err};
  c->tables_ = std::move(defs.value);
  c->core_.initPerturbation();
  c->enhance_ = def.value->EnhanceSupplies;
  c->deviceDefName_ = def.value->Name;
  // The thread holds a raw pointer, not a shared_ptr, so the last owner can drop the collector.
  // Its destructor stops the thread in its body, before any member is destroyed.
  if (Error e = c->thread_.Start(Context(), [p = c.get()](const Context&) { p->run(); })) {
    return {nullptr, e};
  }
  return {c, Error()};
}

Result<PrinterSupplies> SNMPToner(const Context& ctx, std::string DeviceIP, std::string Community,
                                  Clock::duration Timeout,
                                  std::shared_ptr<snmp::AgentConnection> mockSnmp,
                                  std::string printerID) {
  Channel<SupplyEvent> events(0);
  // The collector's terminate comes from this signal, made from ctx.
  std::unique_ptr<detail::checkSignal> signal = detail::newCheckSignal(ctx);
  SupplyCollectorConfig cfg;  // both periods 0, always active
  auto c =
      NewSupplyCollector(std::move(DeviceIP), std::move(Community), Timeout, std::move(mockSnmp),
                         cfg, events, signal->terminate, NewBaseCrashLogger());
  if (c.err) {
    cvlog::Dev("failed to probe the printer for toner levels, err: {}", c.err.Message());
    return {{}, Error::Wrap("error probing device", c.err)};
  }
  cvlog::Dev("Device definition file: {}", c.value->deviceDefName());
  // Failed samples send nothing, so this waits through the retries. If ctx ends first, the error
  // carries the last sample's failure.
  auto got = events.Recv(ctx);
  if (got.err) return {{}, detail::withLastFailure(got.err, c.value->lastFailure())};
  if (!got.value) return {{}, Error::New("the supply collector stopped without a reading")};
  cvlog::Dev("successfully retrieved toner levels");
  // Locals are destroyed in reverse order, so c is released before signal and events.
  return {PrinterSupplies{std::move(printerID), std::move(got.value->Supplies)}, Error()};
}

}  // namespace cv::snmpcollector
