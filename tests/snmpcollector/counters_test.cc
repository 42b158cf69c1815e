#include "snmpcollector/counters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "base/dump.h"
#include "base/json.h"
#include "collector_fakes.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_snmp.h"
#include "fakes/log_capture.h"

namespace cv::snmpcollector {

void PrintTo(const Count& c, std::ostream* os) { *os << c.DumpText(); }

namespace {

using namespace std::chrono_literals;
using fakes::FakeSnmp;
using testing::RecordingCrashLogger;
using testing::StepWaiter;
namespace sd = snmpdeviceinfo;
namespace expression = snmpdeviceinfo::expression;

TEST(VendorCounterID, NormalisedExpressions) {
  EXPECT_EQ(vendorCounterID("{.1.3.6.1.4.1.641.2.1.5.1.0}"), ".1.3.6.1.4.1.641.2.1.5.1.0");
  EXPECT_EQ(vendorCounterID("[CounterTable/Type=644/Value] +[CounterTable/Type=812/Value | 0]"),
            "[CounterTable/Type=644/Value]+[CounterTable/Type=812/Value|0]");
  EXPECT_EQ(vendorCounterID("  { .1.3.6 }  "), ".1.3.6");
  EXPECT_EQ(vendorCounterID(" {.1.2} * 2 - ( {.1.3} , 4 ) "), "{.1.2}*2-({.1.3},4)");
}

// Values fetched for OIDs .1.1 to .1.n, as the evaluator keeps them.
expression::FetchedVals Vals(std::map<std::string, std::string> v) {
  expression::FetchedVals f;
  f.standardMIBValues = std::move(v);
  return f;
}

class Counters : public fakes::LoggedTest {};

TEST_F(Counters, RoundingAndVendorValues) {
  sd::CounterDef d;
  d.TotalOutput.Total = "{.1.1} + 0.5";    // 10.5
  d.TotalOutput.Color = "{.1.1} + 0.49";   // 10.49
  d.TotalOutput.Grayscale = "0 - {.1.2}";  // -3
  d.TotalOutput.Jobs = "{.1.9}";           // not fetched
  d.Print.Total = "{.1.1} / 0";
  d.Vendor = {{"Pages", "pages", "{.1.3}"},
              {"Toner used", "float", "{.1.4}"},
              {"Odd", "decibels", "{.1.1}"},
              {"Broken", "jobs", "{.1.9}"},
              {"Negative", "times", "0 - {.1.3}"}};
  auto vals = Vals({{".1.1", "10"}, {".1.2", "3"}, {".1.3", "7.9"}, {".1.4", "7.96"}});
  CounterEvent e = evaluateWithDefinition(d, vals, "192.0.2.1");
  EXPECT_EQ(e.TotalOutput.Total, 11);
  EXPECT_EQ(e.TotalOutput.Color, 10);
  EXPECT_EQ(e.TotalOutput.Grayscale, 0);
  EXPECT_EQ(e.TotalOutput.Jobs, Count());  // the device did not send .1.9
  EXPECT_EQ(e.Print.Total, Count());
  EXPECT_EQ(e.TotalOutput.Sheets, 0);  // no expression
  EXPECT_TRUE(cap.Has("ERROR: Negative counter value: expr=0 - {.1.2} val=-3 device=192.0.2.1"))
      << cap.All();
  EXPECT_EQ(cap.Starting("DEV: Counter evaluation error: ").size(), 2u) << cap.All();
  ASSERT_EQ(e.Vendor.size(), 3u);
  EXPECT_EQ(e.Vendor[0], (VendorCount{".1.3", "Pages", "pages", "7"}));
  EXPECT_EQ(e.Vendor[1].Value, "8.0");
  EXPECT_EQ(e.Vendor[2].Value, "-7");
  EXPECT_TRUE(
      cap.Has("DEV: The vendor counter \"Odd\" will not be reported. reason: unknown "
              "counter type decibels device: 192.0.2.1"));
  EXPECT_EQ(
      cap.Starting("DEV: The vendor counter \"Broken\" will not be reported. reason: ").size(), 1u);
}

TEST_F(Counters, DefaultDefinitionShape) {
  const sd::DeviceDef* def = sd::collectorCatalogue().Find("device_def_default");
  ASSERT_NE(def, nullptr);
  std::vector<std::string> exprs = extractExpressionSet(def->Counters);
  ASSERT_EQ(exprs.size(), 1u);
  Result<expression::ExtractedMIBs> x = expression::ExtractMIBs(exprs, {});
  ASSERT_EQ(x.value.oids.size(), 1u);
  CounterEvent e = evaluateWithDefinition(def->Counters, Vals({{x.value.oids[0], "1234"}}), "h");
  EXPECT_EQ(
      *json::MarshalIndent(e, 0),
      R"({"totalOutput":{"total":1234,"grayscale":0,"large":0,"jobs":0,"vendor":[]},)"
      R"("print":{"total":0,"color":0,"grayscale":0,"duplex":0,"large":0,"sheets":0,"jobs":0,"vendor":[]},)"
      R"("copy":{"total":0,"color":0,"grayscale":0,"duplex":0,"large":0,"sheets":0,"jobs":0,"vendor":[]},)"
      R"("scan":{"total":0,"color":0,"grayscale":0,"jobs":0,"vendor":[]},)"
      R"("faxSent":{"total":0,"jobs":0,"vendor":[]},"vendor":[]})");
}

// An expression whose objects the device sent none of has no count, even when each of them has a
// default; one that the device sent at least one object of is a reading.
TEST_F(Counters, AbsentObjectsAreNoCount) {
  sd::CounterDef d;
  d.TotalOutput.Total = "{.1.9}";
  d.TotalOutput.Color = "{.1.8 | 0} + {.1.9 | 0}";
  d.TotalOutput.Grayscale = "{.1.1 | 0} + {.1.9 | 0}";
  d.Print.Total = "[CounterTable/Index=5/Value | 0]";  // a table the device does not publish
  d.Print.Color = "[Fetched/Index=7/Value | 0]";       // a table it publishes, without that row
  d.Print.Grayscale = "[Fetched/Index=1/Value | 0] + [Fetched/Index=7/Value | 0]";
  d.Vendor = {{"Defaults only", "pages", "{.1.8 | 0}"}, {"Read", "pages", "{.1.1 | 0}"}};
  expression::FetchedVals vals = Vals({{".1.1", "10"}});
  vals.tableValues.tables["Fetched"] = {{"Index", {"1", "2"}}, {"Value", {"40", "50"}}};
  int measured = -1;
  CounterEvent e = evaluateWithDefinition(d, vals, "h", &measured);
  EXPECT_EQ(e.TotalOutput.Total, Count());
  EXPECT_EQ(e.TotalOutput.Color, Count());
  EXPECT_EQ(e.TotalOutput.Grayscale, 10);
  EXPECT_EQ(e.Print.Total, Count());
  EXPECT_EQ(e.Print.Color, Count());
  EXPECT_EQ(e.Print.Grayscale, 40);
  ASSERT_EQ(e.Vendor.size(), 1u);
  EXPECT_EQ(e.Vendor[0].Name, "Read");
  EXPECT_EQ(measured, 3);
  EXPECT_TRUE(
      cap.Has("DEV: The vendor counter \"Defaults only\" will not be reported. reason: no "
              "value: the device sent none of the objects of the expression device: h"))
      << cap.All();
  // None is null in JSON (and left out where a 0 would be), "n/a" in text.
  EXPECT_EQ(*json::MarshalIndent(e.TotalOutput, 0),
            R"({"total":null,"grayscale":10,"large":0,"jobs":0,"vendor":[]})");
  EXPECT_THAT(dump::Dump(e.Print), ::testing::HasSubstr("Total:     n/a,\n"));
}

TEST(CounterExpressions, InDefinitionOrder) {
  sd::CounterDef d;
  d.TotalOutput.Total = "{.1}";
  d.TotalOutput.Jobs = "{.2}";
  d.TotalOutput.Vendor = {{"a", "pages", "{.3}"}};
  d.Copy.Color = "{.4}";
  d.Scan.Vendor = {{"b", "pages", "{.5}"}};
  d.FaxSent.Jobs = "{.6}";
  d.Vendor = {{"c", "pages", "{.7}"}};
  EXPECT_EQ(extractExpressionSet(d),
            (std::vector<std::string>{"{.1}", "{.2}", "{.3}", "{.4}", "{.5}", "{.6}", "{.7}"}));
}

// SNMP operations that fail the test's expectation when two calls overlap.
class OverlapDetector : public snmp::SnmpOperations {
 public:
  explicit OverlapDetector(std::shared_ptr<FakeSnmp> inner) : inner_(std::move(inner)) {}
  Result<snmp::SnmpResponse> Get(const std::vector<std::string>& o) override {
    Guard g(*this);
    return inner_->Get(o);
  }
  Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& o) override {
    Guard g(*this);
    return inner_->GetNext(o);
  }
  Result<std::vector<snmp::SnmpVariable>> WalkAll(std::string_view r) override {
    Guard g(*this);
    return inner_->WalkAll(r);
  }
  std::atomic<bool> overlapped{false};

 private:
  struct Guard {
    explicit Guard(OverlapDetector& owner) : d(owner) {
      if (d.inFlight.fetch_add(1) != 0) d.overlapped = true;
      std::this_thread::sleep_for(1ms);
    }
    ~Guard() { d.inFlight.fetch_sub(1); }
    OverlapDetector& d;
  };
  std::atomic<int> inFlight{0};
  std::shared_ptr<FakeSnmp> inner_;
};

constexpr const char* kLifeCount = ".1.3.6.1.2.1.43.10.2.1.4.1.1";

std::shared_ptr<FakeSnmp> GenericPrinter(int64_t pages) {
  auto p = std::make_shared<FakeSnmp>();
  p->SetString(".1.3.6.1.2.1.1.1.0", "Generic Laser");
  p->SetInt(kLifeCount, pages);
  return p;
}

// The regular loop sends only changed readings, the nightly one every reading, with the clock and
// the waits under the test's control.
TEST_F(Counters, RegularAndNightlyLoops) {
  auto p = GenericPrinter(100);
  auto conn = FakeSnmp::Connection(p);
  fakes::FakeClock clock({}, 3600);
  clock.SetLocal(2026, 3, 14, 12, 0, 0);
  StepWaiter waiter;
  auto logger = std::make_shared<RecordingCrashLogger>();
  CounterCollectorConfig cfg;
  cfg.SamplePeriodActive = 10min;
  cfg.SamplePeriodInactive = 10min;
  cfg.getTimeNow = &clock;
  cfg.waiter = &waiter;
  auto [terminate, stop] = WithCancel(Context());
  auto c = NewCounterCollector("192.0.2.1", "", 5s, conn, cfg, logger, terminate);
  ASSERT_FALSE(c.err) << c.err.Message();
  EXPECT_EQ(c.value->deviceDefName(), "device_def_default");
  Channel<CounterEvent> events = c.value->EventChan;
  auto next = [&] { return events.Recv(Context()).value; };

  std::optional<CounterEvent> e = next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->TotalOutput.Total, 100);
  ASSERT_TRUE(waiter.AwaitWaits(1));
  waiter.Release();  // same count: nothing is sent
  ASSERT_TRUE(waiter.AwaitWaits(2));
  EXPECT_FALSE(events.TryRecv());
  p->SetInt(kLifeCount, 150);
  waiter.Release();
  e = next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->TotalOutput.Total, 150);

  // The nightly loop waits until shortly after the next local midnight (12 to 13 hours here) and
  // sends every reading, changed or not.
  ASSERT_TRUE(waiter.AwaitWaits(1, true));
  const Duration night = waiter.Asked(true)[0];
  EXPECT_GE(night, Duration(12h));
  EXPECT_LT(night, Duration(13h));
  for (int i = 0; i < 2; ++i) {
    waiter.Release(true);
    e = next();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->TotalOutput.Total, 150);
  }
  EXPECT_EQ(cap.Starting("SUPPORT: [event] Posting snmp counters event to channel: ").size(), 2u);

  // Failed samples are logged by each loop and followed by a connection reset.
  ASSERT_TRUE(waiter.AwaitWaits(3, true));
  ASSERT_TRUE(waiter.AwaitWaits(3));
  p->fail = Error::New("request timeout");
  waiter.Release(true);
  waiter.Release();
  ASSERT_TRUE(waiter.AwaitWaits(4, true));
  ASSERT_TRUE(waiter.AwaitWaits(4));
  EXPECT_EQ(cap.Starting("ERROR: Fail to get counter values: 192.0.2.1: ").size(), 1u) << cap.All();
  EXPECT_EQ(cap.Starting("ERROR: Fail to get counter values: device=192.0.2.1: ").size(), 1u);
  EXPECT_EQ(
      cap.Starting("DEV: Reset the counters collector's SNMP connection: device=192.0.2.1").size(),
      2u);

  stop();
  EXPECT_FALSE(next());  // closed once both loops ended
  ASSERT_TRUE(logger->Await(2));
  for (const auto& call : logger->Calls()) {
    EXPECT_FALSE(call[0]);
    EXPECT_EQ(call[1], "IP: 192.0.2.1, deviceDefName: device_def_default");
  }
}

// Both loops sampling at full speed never use the connection at the same time.
TEST(CounterCollector, LoopsTakeTurnsOnTheConnection) {
  auto p = GenericPrinter(5);
  auto ops = std::make_shared<OverlapDetector>(p);
  auto conn = testing::MockConn(ops);
  StepWaiter waiter;
  // At noon the wait for the next night (midnight plus up to an hour) is a long one; on the
  // system clock, late in the evening, it would be taken for a short one.
  fakes::FakeClock clock;
  clock.SetLocal(2024, 5, 6, 12, 0, 0);
  CounterCollectorConfig cfg;
  cfg.waiter = &waiter;
  cfg.getTimeNow = &clock;
  auto [terminate, stop] = WithCancel(Context());
  auto c = NewCounterCollector("192.0.2.1", "", 5s, conn, cfg, nullptr, terminate);
  ASSERT_FALSE(c.err) << c.err.Message();
  Channel<CounterEvent> events = c.value->EventChan;
  ASSERT_TRUE(events.Recv(Context()).value);
  waiter.Release(false, 200);
  waiter.Release(true, 200);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(events.Recv(Context()).value);  // nightly readings
  stop();
  c.value.reset();
  EXPECT_FALSE(ops->overlapped);
}

TEST_F(Counters, CounterCheck) {
  auto conn = FakeSnmp::Connection(GenericPrinter(4321));
  auto [ctx, cancel] = WithTimeout(Context(), 10s);
  Result<PrinterCounters> r = SNMPCounters(ctx, "192.0.2.1", "", 5s, conn, "printer-2");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value.PrinterID, "printer-2");
  EXPECT_EQ(r.value.Counters.TotalOutput.Total, 4321);
  EXPECT_TRUE(cap.Has("DEV: Device definition file: device_def_default"));
  EXPECT_TRUE(cap.Has("DEV: successfully retrieved printer hardware counters"));
  EXPECT_EQ(conn.use_count(), 1);

  auto bare = std::make_shared<FakeSnmp>();
  bare->SetString(".1.3.6.1.2.1.1.1.0", "Some Router");
  r = SNMPCounters(ctx, "192.0.2.1", "", 5s, FakeSnmp::Connection(bare), "x");
  EXPECT_EQ(r.err.Message(), "error probing device: There was no suitable definition");
  EXPECT_TRUE(
      cap.Has("DEV: failed to probe the printer for hardware counters, err: There was no "
              "suitable definition"));
  cancel();
}

// A device whose definition's counter objects are absent: the total is the sum of the markers'
// life counts, and the other counts have none. A device with no counter at all fails every
// sample, and the deadline names why.
TEST_F(Counters, TotalFromMarkerLifeCounts) {
  auto konica = std::make_shared<FakeSnmp>();
  konica->SetString(".1.3.6.1.2.1.1.1.0", "KONICA MINOLTA bizhub C360");
  konica->SetInt(".1.3.6.1.2.1.43.5.1.1.1.1", 1);
  konica->SetInt(".1.3.6.1.2.1.43.10.2.1.4.1.1", 21588);
  konica->SetInt(".1.3.6.1.2.1.43.10.2.1.4.1.2", 580249);
  auto [ctx, cancel] = WithTimeout(Context(), 10s);
  Result<PrinterCounters> r =
      SNMPCounters(ctx, "192.0.2.1", "", 5s, FakeSnmp::Connection(konica), "p");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_TRUE(cap.Has("DEV: Device definition file: device_def_konica")) << cap.All();
  EXPECT_EQ(r.value.Counters.TotalOutput.Total, 21588 + 580249);
  EXPECT_EQ(r.value.Counters.TotalOutput.Color, Count());
  EXPECT_EQ(r.value.Counters.Print.Total, Count());
  EXPECT_TRUE(r.value.Counters.Print.Vendor.empty());

  auto bare = std::make_shared<FakeSnmp>();
  bare->SetString(".1.3.6.1.2.1.1.1.0", "KONICA MINOLTA bizhub C360");
  bare->SetInt(".1.3.6.1.2.1.43.5.1.1.1.1", 1);
  auto [short_ctx, cancel_short] = WithTimeout(Context(), 600ms);
  r = SNMPCounters(short_ctx, "192.0.2.1", "", 5s, FakeSnmp::Connection(bare), "p");
  EXPECT_EQ(r.err.Message(),
            "no page counter: the device sent none of the counter objects of device_def_konica "
            "and no prtMarkerLifeCount: context deadline exceeded");
  cancel_short();
  cancel();
}

}  // namespace
}  // namespace cv::snmpcollector
