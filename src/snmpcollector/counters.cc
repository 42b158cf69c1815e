/*
 * Turns a device definition's counter expressions into counter readings, and runs the collector
 * that samples them. Reader evaluates one fetch field by field into a CounterEvent and tallies how
 * many counts got a value. checkCounter fetches with the evaluator built at construction and falls
 * back to the marker life-count sum for the total. Two threads run runRegular and runNightly,
 * which share connMu_ for each sample and feed the one EventChan. The channel is closed by
 * whichever loop ends second. NewCounterCollector must open the connection, pick the definition
 * and build the evaluator before it starts the threads, because both loops read those members.
 */
#include "snmpcollector/counters.h"

#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/cvlog.h"
#include "base/regex.h"
#include "base/strfmt.h"
#include "snmp/oids.h"
#include "snmpdeviceinfo/tables.h"

namespace cv::snmpcollector {

namespace {

namespace sd = snmpdeviceinfo;
namespace expression = snmpdeviceinfo::expression;
namespace tables = snmpdeviceinfo::tables;

// Doubles at or beyond these bounds do not fit a 64-bit count.
constexpr double kCountLimit = 9.2e18;

// One expression's number; an error for a failed evaluation, an expression whose objects the
// device sent none of (every placeholder took its default), a text result and a value that is
// not a finite number.
Result<double> number(const expression::FetchedVals& vals, const std::string& expr) {
  // The checks run in order, so a failed evaluation is reported before the fromDevice, text and
  // range checks are tried.
  Result<expression::EvalResult> r = vals.Eval(expr);
  if (r.err) return {0, r.err};
  if (!r.value.fromDevice) {
    return {0, Error::New("no value: the device sent none of the objects of the expression",
                          ErrorKind::kNotFound)};
  }
  if (r.value.IsText()) return {0, Error::New("the expression gives a text, not a number")};
  const double x = r.value.Number();
  if (!std::isfinite(x) || std::fabs(x) >= kCountLimit) {
    return {0, Error::New(fmt::format("the value {} is not a count", x))};
  }
  return {x, Error()};
}

bool wholeNumberType(std::string_view t) {
  return t == "pages" || t == "sheets" || t == "jobs" || t == "times" || t == "percentage";
}

// Evaluates the expressions of one definition against one fetch, and counts the counters that
// got a value.
struct Reader {
  const expression::FetchedVals& vals;
  std::string_view ip;
  int measured = 0;

  // A count without an expression is 0; one whose expression fails has none.
  void count(const std::string& expr, Count& out) {
    // Resetting to 0 first means an empty expression, and a negative result, leave 0 rather than
    // the previous reading's value.
    out = 0;
    if (expr.empty()) return;
    Result<double> x = number(vals, expr);
    if (x.err) {
      cvlog::Dev("Counter evaluation error: {}: expr={} device={}", x.err.Message(), expr, ip);
      out = Count();
      return;
    }
    // measured counts any value the device sent, including one that is rejected below as negative,
    // so a device that answered still counts as having sent a counter.
    ++measured;
    // Rounds half up: 12.5 becomes floor(13.0) = 13, and -0.4 becomes floor(0.1) = 0, which passes
    // the check below.
    const auto rounded = static_cast<int64_t>(std::floor(x.value + 0.5));
    if (rounded < 0) {
      cvlog::Error("Negative counter value: expr={} val={} device={}", expr, rounded, ip);
      return;
    }
    out = rounded;
  }

  std::vector<VendorCount> vendor(const std::vector<sd::counterDefVendor>& defs) {
    std::vector<VendorCount> out;
    for (const sd::counterDefVendor& d : defs) {
      // The type is checked before evaluation, so a counter of unknown type is never evaluated and
      // never adds to measured.
      if (!wholeNumberType(d.Type) && d.Type != "float") {
        cvlog::Dev(
            "The vendor counter {} will not be reported. reason: unknown counter type {} "
            "device: {}",
            strfmt::Quote(d.Name), d.Type, ip);
        continue;
      }
      Result<double> x = number(vals, d.Expression);
      if (x.err) {
        cvlog::Dev("The vendor counter {} will not be reported. reason: {} device: {}",
                   strfmt::Quote(d.Name), x.err.Message(), ip);
        continue;
      }
      ++measured;
      // A "float" keeps one decimal (3.75 gives "3.8"); the whole-number types cut toward zero, so
      // 3.7 gives "3" and -3.7 gives "-3".
      std::string value = d.Type == "float"
                              ? fmt::format("{:.1f}", x.value)
                              : fmt::format("{}", static_cast<int64_t>(std::trunc(x.value)));
      // The ID is the normalised expression, so two spellings that differ only in white space get
      // the same ID.
      out.push_back(VendorCount{vendorCounterID(d.Expression), d.Name, d.Type, std::move(value)});
    }
    return out;
  }

  // The fields are read in the same order that addGroup7 lists their expressions.
  template <typename Counts>
  void group7(const sd::counterDefTotalOutput& d, Counts& c) {
    count(d.Total, c.Total);
    count(d.Color, c.Color);
    count(d.Grayscale, c.Grayscale);
    count(d.Duplex, c.Duplex);
    count(d.Large, c.Large);
    count(d.Sheets, c.Sheets);
    count(d.Jobs, c.Jobs);
    c.Vendor = vendor(d.Vendor);
  }
};

// The sum of prtMarkerLifeCount over the device's markers; none when the device publishes no
// such column. A walk cut short fails.
Result<std::optional<int64_t>> markerLifeCount(const snmp::AgentConnection& conn) {
  // Built once, on the first call, and shared by every later call.
  static const tables::TableDefs defs = [] {
    tables::TableDefs d;
    d.tables["prtMarkerTable"] = {
        {"prtMarkerLifeCount", std::string(snmp::oid::kPrtMarkerLifeCount)}};
    return d;
  }();
  Result<tables::TableValues> t = defs.Fetch(conn);
  if (t.err) return {std::nullopt, t.err};
  Result<std::vector<std::string>> col = t.value.GetColumn("prtMarkerTable", "prtMarkerLifeCount");
  // A missing column is not an error: the result is "none", and the caller keeps the total it
  // already has.
  if (col.err) return {std::nullopt, Error()};
  std::optional<int64_t> sum;
  for (const std::string& v : col.value) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // Entries that are not a whole non-negative number are skipped. For "12", "abc" and "30" the
    // sum is 42; if no entry parses, the sum stays none.
    if (ec != std::errc() || end != v.data() + v.size() || n < 0) continue;
    int64_t s = sum.value_or(0);
    // On overflow the sum is dropped with no error, so the caller treats it as a device without a
    // life count.
    if (__builtin_add_overflow(s, n, &s)) return {std::nullopt, Error()};
    sum = s;
  }
  return {sum, Error()};
}

void add(std::vector<std::string>& out, const std::string& expr) {
  // Empty expressions are skipped, so the list holds only expressions the evaluator must fetch.
  // Duplicates are kept.
  if (!expr.empty()) out.push_back(expr);
}
void add(std::vector<std::string>& out, const std::vector<sd::counterDefVendor>& vendor) {
  for (const auto& v : vendor) add(out, v.Expression);
}
void addGroup7(std::vector<std::string>& out, const sd::counterDefTotalOutput& d) {
  for (const std::string* e :
       {&d.Total, &d.Color, &d.Grayscale, &d.Duplex, &d.Large, &d.Sheets, &d.Jobs}) {
    add(out, *e);
  }
  add(out, d.Vendor);
}

}  // namespace

void Count::WriteJson(json::Writer& w) const {
  // A count of none is written as JSON null, not 0, so "not published" stays distinct from a zero
  // count.
  if (value) {
    w.Int(*value);
  } else {
    w.Null();
  }
}

std::string Count::DumpText() const { return value ? std::to_string(*value) : "n/a"; }

std::string vendorCounterID(std::string_view expr) {
  // The first alternative matches a whole expression that is a brace-wrapped OID; the second
  // matches one operator or bracket with the space around it; the last two match the leading and
  // trailing space.
  static const regex::Regex re(R"(^\s*{\s*([.\d]+)\s*}\s*$|\s*([-+*/<>(){}[\]=,|])\s*|^\s*|\s*$)");
  std::string out;
  size_t at = 0;
  // Text between matches is copied as is, and each match is replaced by its captured group, or by
  // nothing for the space-only alternatives. For example, "a * ( b )" becomes "a*(b)".
  for (const regex::Match& m : re.FindAll(expr)) {
    out.append(expr.substr(at, m[0].begin - at));
    if (m[1].matched) out += m[1].text;
    if (m[2].matched) out += m[2].text;
    at = m[0].end;
  }
  out.append(expr.substr(at));
  return out;
}

std::vector<std::string> extractExpressionSet(const sd::CounterDef& def) {
  std::vector<std::string> out;
  addGroup7(out, def.TotalOutput);
  addGroup7(out, def.Print);
  addGroup7(out, def.Copy);
  for (const std::string* e :
       {&def.Scan.Total, &def.Scan.Color, &def.Scan.Grayscale, &def.Scan.Jobs}) {
    add(out, *e);
  }
  add(out, def.Scan.Vendor);
  add(out, def.FaxSent.Total);
  add(out, def.FaxSent.Jobs);
  add(out, def.FaxSent.Vendor);
  add(out, def.Vendor);
  return out;
}

CounterEvent evaluateWithDefinition(const sd::CounterDef& def, const expression::FetchedVals& vals,
                                    std::string_view ip, int* measured) {
  // Reader keeps a reference to vals, so vals must outlive r. That holds here because r never
  // leaves this call.
  Reader r{vals, ip};
  CounterEvent e;
  r.group7(def.TotalOutput, e.TotalOutput);
  r.group7(def.Print, e.Print);
  r.group7(def.Copy, e.Copy);
  r.count(def.Scan.Total, e.Scan.Total);
  r.count(def.Scan.Color, e.Scan.Color);
  r.count(def.Scan.Grayscale, e.Scan.Grayscale);
  r.count(def.Scan.Jobs, e.Scan.Jobs);
  e.Scan.Vendor = r.vendor(def.Scan.Vendor);
  r.count(def.FaxSent.Total, e.FaxSent.Total);
  r.count(def.FaxSent.Jobs, e.FaxSent.Jobs);
  e.FaxSent.Vendor = r.vendor(def.FaxSent.Vendor);
  e.Vendor = r.vendor(def.Vendor);
  if (measured) *measured = r.measured;
  return e;
}

CounterCollector::CounterCollector(snmp::DeviceConn dc, const CounterCollectorConfig& cfg,
                                   Context terminate, std::shared_ptr<crashLogger> logger)
    : core_("counters", std::move(dc), cfg, std::move(terminate), std::move(logger)) {}

CounterCollector::~CounterCollector() {
  // Ending the core first lets each loop's wait or Send return, so the Stop calls below do not
  // block for a whole sample period.
  core_.end();
  regular_.Stop();
  nightly_.Stop();
}

CounterEvent CounterCollector::evaluateMIBExpressions(const expression::FetchedVals& vals) const {
  return evaluateWithDefinition(def_, vals, core_.deviceIP());
}

Result<CounterEvent> CounterCollector::checkCounter() {
  Result<expression::FetchedVals> vals = evaluator_.Fetch(core_.conn());
  if (vals.err) return {{}, vals.err};
  int measured = 0;
  // The reading is built before the fallback is considered, so measured already includes every
  // counter the definition computed.
  CounterEvent e = evaluateWithDefinition(def_, vals.value, core_.deviceIP(), &measured);
  // A total that the definition cannot compute from what the device sent is the sum of the
  // markers' life counts, which the Printer MIB keeps on every device that has one.
  if (!e.TotalOutput.Total.has_value() || def_.TotalOutput.Total.empty()) {
    Result<std::optional<int64_t>> life = markerLifeCount(core_.conn());
    // A marker walk that is cut short fails the whole sample, even if the definition's own
    // counters succeeded.
    if (life.err) return {{}, life.err};
    if (life.value) {
      cvlog::Dev("The total is the sum of prtMarkerLifeCount: {} device={}", *life.value,
                 core_.deviceIP());
      e.TotalOutput.Total = *life.value;
      ++measured;
    }
  }
  // Zero means that no expression and no life count gave a value. Counters whose value was 0 still
  // add to measured, so this is not a test for all-zero readings.
  if (measured == 0) {
    return {{},
            Error::New("no page counter: the device sent none of the counter objects of " +
                           deviceDefName_ + " and no prtMarkerLifeCount",
                       ErrorKind::kNotFound)};
  }
  return {std::move(e), Error()};
}

std::string CounterCollector::where() const {
  return "IP: " + core_.deviceIP() + ", deviceDefName: " + deviceDefName_;
}

void CounterCollector::loopEnded() {
  // running_ starts at 2 and fetch_sub returns the value before the decrement, so only the second
  // loop to finish settles the core and closes EventChan.
  if (running_.fetch_sub(1) == 1) {
    core_.samplesSettled();
    EventChan.Close();
  }
}

void CounterCollector::runRegular() {
  detail::runReported(
      [this] {
        std::optional<CounterEvent> lastSent;
        for (;;) {
          // The period is read again on each pass, so a change between the active and inactive
          // periods takes effect from the next wait.
          const Duration period = core_.samplePeriod();
          const Duration perturbation = core_.samplePerturbation();
          Duration backoff{};
          Result<CounterEvent> r;
          {
            // The lock covers only the sample and its failure handling. It is released before Send
            // and wait, so the nightly loop can sample while this loop sleeps.
            std::lock_guard lk(connMu_);
            r = checkCounter();
            // A sample cut short by the terminate signal is no failure of the device.
            if (r.err && core_.terminate().Done()) break;
            if (r.err) {
              // sampleFailed returns an extra delay that is added to the next wait.
              backoff =
                  core_.sampleFailed(r.err, fmt::format("Fail to get counter values: device={}: {}",
                                                        core_.deviceIP(), r.err.Message()));
            } else {
              core_.samplesSettled();
            }
          }
          // Only a successful reading that differs from the last one sent is posted. Failures
          // never update lastSent.
          if (!r.err && (!lastSent || *lastSent != r.value)) {
            if (cvlog::Enabled(cvlog::Level::kSupport)) {
              cvlog::Support("[event] Posting snmp counters event to channel: {}",
                             json::MarshalIndent(r.value, 0).value_or(""));
            }
            lastSent = r.value;
            // Send returning true means the terminate signal ended the send, so the loop stops.
            if (EventChan.Send(core_.terminate(), std::move(r.value))) break;
          }
          if (core_.wait(period + perturbation + backoff)) break;
        }
      },
      [this] { loopEnded(); }, core_.logger(), where());
}

void CounterCollector::runNightly() {
  detail::runReported(
      [this] {
        for (;;) {
          // The loop waits first, so the nightly sample is never taken at start-up, only after the
          // next local midnight.
          if (core_.wait(timeToNewDay(core_.clock().Now(), core_.clock()))) break;
          Result<CounterEvent> r;
          {
            std::lock_guard lk(connMu_);
            r = checkCounter();
            // A sample cut short by the terminate signal is no failure of the device.
            if (r.err && core_.terminate().Done()) break;
            if (r.err) {
              cvlog::Error("Fail to get counter values: {}: {}", core_.deviceIP(), r.err.Message());
              // Unlike the regular loop, a nightly failure resets the connection. This runs under
              // connMu_, so the regular loop cannot be using the connection at that moment.
              core_.resetConnection();
            }
          }
          // Every successful nightly reading is sent, even one equal to the last reading the
          // regular loop sent.
          if (!r.err && EventChan.Send(core_.terminate(), std::move(r.value))) break;
        }
      },
      [this] { loopEnded(); }, core_.logger(), where());
}

Result<std::shared_ptr<CounterCollector>> NewCounterCollector(
    std::string DeviceIP, std::string Community, Clock::duration Timeout,
    std::shared_ptr<snmp::AgentConnection> mockSnmp, CounterCollectorConfig settings,
    std::shared_ptr<crashLogger> logger, Context terminate) {
  validate(settings);
  snmp::DeviceConn dc{std::move(DeviceIP), std::move(Community), Timeout, std::move(mockSnmp)};
  auto c = std::make_shared<CounterCollector>(std::move(dc), settings, std::move(terminate),
                                              std::move(logger));
  // The connection must be open before the definition is matched, because matching queries the
  // device through it.
  if (Error e = c->core_.open()) return {nullptr, e};
  Result<std::optional<sd::DeviceDef>> def =
      sd::getBestMatchDevice(sd::collectorCatalogue(), c->core_.conn());
  if (def.err) return {nullptr, def.err};
  if (!def.value) return {nullptr, Error::New("There was no suitable definition")};
  // One evaluator covers every expression of the definition, so each sample fetches them all at
  // once.
  Result<expression::MibEvaluator> ev = expression::NewMibEvaluatorFromExpressions(
      extractExpressionSet(def.value->Counters), def.value->Counters.SNMPTable);
  if (ev.err) return {nullptr, ev.err};
  c->evaluator_ = std::move(ev.value);
  c->def_ = def.value->Counters;
  c->deviceDefName_ = def.value->Name;
  c->core_.initPerturbation();
  // The loops capture a raw pointer. It stays valid because the destructor stops both threads
  // before the members go away.
  CounterCollector* p = c.get();
  // If either start fails, c is dropped on return, and its destructor ends the core and stops any
  // thread that did start.
  if (Error e = c->regular_.Start(Context(), [p](const Context&) { p->runRegular(); })) {
    return {nullptr, e};
  }
  if (Error e = c->nightly_.Start(Context(), [p](const Context&) { p->runNightly(); })) {
    return {nullptr, e};
  }
  return {c, Error()};
}

Result<PrinterCounters> SNMPCounters(const Context& ctx, std::string DeviceIP,
                                     std::string Community, Clock::duration Timeout,
                                     std::shared_ptr<snmp::AgentConnection> mockSnmp,
                                     std::string printerID) {
  std::unique_ptr<detail::checkSignal> signal = detail::newCheckSignal(ctx);
  // Zero periods mean the regular loop samples again without delay after each failure, apart from
  // any backoff, until a reading arrives or ctx ends.
  CounterCollectorConfig cfg;  // both periods 0, always active
  auto c = NewCounterCollector(std::move(DeviceIP), std::move(Community), Timeout,
                               std::move(mockSnmp), cfg, NewBaseCrashLogger(), signal->terminate);
  if (c.err) {
    cvlog::Dev("failed to probe the printer for hardware counters, err: {}", c.err.Message());
    return {{}, Error::Wrap("error probing device", c.err)};
  }
  cvlog::Dev("Device definition file: {}", c.value->deviceDefName());
  // The first reading is the regular loop's first successful sample. When this function returns,
  // the last reference to the collector is dropped and both loops stop.
  auto got = c.value->EventChan.Recv(ctx);
  // The collector's last sample error is attached, so a timeout shows why no reading came.
  if (got.err) return {{}, detail::withLastFailure(got.err, c.value->lastFailure())};
  // A received value of none means the channel was closed, that is, both loops ended before any
  // reading was sent.
  if (!got.value) return {{}, Error::New("the counter collector stopped without a reading")};
  cvlog::Dev("successfully retrieved printer hardware counters");
  return {PrinterCounters{std::move(printerID), std::move(*got.value)}, Error()};
}

}  // namespace cv::snmpcollector
