/*
 * Tests the printer status reader and its collector against a fake SNMP agent. getMibData reads
 * device status, printer status and error-state octets and turns them into words, logging values
 * of an odd type and leaving their fields as they were. NewStatusCollector runs a sampling loop
 * whose waits go through a StepWaiter the test releases step by step, with each reading sent as a
 * StatusEvent on a channel. After five failures in a row each further failure sends an
 * "unreachable" reading. SNMPStatus returns the first reading and stops its collector, and ending
 * the context releases the connection in both the success and failure cases.
 */
#include "snmpcollector/status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/json.h"
#include "collector_fakes.h"
#include "fakes/fake_snmp.h"
#include "fakes/log_capture.h"

namespace cv::snmpcollector {
namespace {

using namespace std::chrono_literals;
using fakes::FakeSnmp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MockConn;
using testing::RecordingCrashLogger;
using testing::StepWaiter;

constexpr const char* kSysDescr = ".1.3.6.1.2.1.1.1.0";
constexpr const char* kDeviceDescr = ".1.3.6.1.2.1.25.3.2.1.3.1";
constexpr const char* kDeviceStatus = ".1.3.6.1.2.1.25.3.2.1.5.1";
constexpr const char* kPrinterStatus = ".1.3.6.1.2.1.25.3.5.1.1.1";
constexpr const char* kErrorState = ".1.3.6.1.2.1.25.3.5.1.2.1";

// Builds a fake agent that answers sysDescr and the three status objects. hrDeviceDescr is left
// unset, so lookups of it fail.
std::shared_ptr<FakeSnmp> Printer(int64_t device, int64_t printer, std::string errorState,
                                  std::string sysDescr = "Generic Laser") {
  auto p = std::make_shared<FakeSnmp>();
  p->SetString(kSysDescr, std::move(sysDescr));
  p->SetInt(kDeviceStatus, device);
  p->SetInt(kPrinterStatus, printer);
  p->SetString(kErrorState, std::move(errorState));
  return p;
}

class Status : public fakes::LoggedTest {};

TEST_F(Status, ReadingsFromTheHostResourcesObjects) {
  struct Case {
    const char* what;
    std::function<void(FakeSnmp&)> set;
    MibData want;
  };
  // Each case starts from device 2, printer 3 and no error octets, which read as running and idle,
  // then changes one object. Error words come back sorted by name. A listed model found in
  // sysDescr or hrDeviceDescr, matched regardless of letter case, has its two octets swapped,
  // while other models of the same maker keep the octets in order. Only the first two octets are
  // read.
  const Case cases[] = {
      {"running and idle", [](FakeSnmp&) {}, {"running", "idle", {}}},
      {"unlisted device status",
       [](FakeSnmp& p) { p.SetInt(kDeviceStatus, 9); },
       {"unknown", "idle", {}}},
      {"printer status as two bytes",
       [](FakeSnmp& p) {
         p.SetString(kPrinterStatus, {"\x00\x04", 2});
       },
       {"running", "printing", {}}},
      {"two error octets",
       [](FakeSnmp& p) {
         p.SetString(kErrorState, {"\x05\x00", 2});
       },
       {"running", "idle", {"jammed", "serviceRequested"}}},
      {"second octet",
       [](FakeSnmp& p) {
         p.SetString(kErrorState, {"\x00\x80", 2});
       },
       {"running", "idle", {"inputTrayMissing"}}},
      {"swapped octets of a Samsung SCX-6x45",
       [](FakeSnmp& p) {
         p.SetString(kSysDescr, "Samsung SCX-6x45 Series");
         p.SetString(kErrorState, {"\x00\x80", 2});
       },
       {"running", "idle", {"lowPaper"}}},
      {"model named by hrDeviceDescr, letter case ignored",
       [](FakeSnmp& p) {
         p.SetString(kSysDescr, "SAMSUNG NETWORK PRINTER");
         p.SetString(kDeviceDescr, "scx-5835_5935X");
         p.SetString(kErrorState, {"\x00\x80", 2});
       },
       {"running", "idle", {"lowPaper"}}},
      {"other Samsung models keep the order",
       [](FakeSnmp& p) {
         p.SetString(kSysDescr, "Samsung M4080FX");
         p.SetString(kErrorState, {"\x00\x80", 2});
       },
       {"running", "idle", {"inputTrayMissing"}}},
      {"one octet",
       [](FakeSnmp& p) { p.SetString(kErrorState, "\x02"); },
       {"running", "idle", {"offline"}}},
      {"one octet, noPaper",
       [](FakeSnmp& p) { p.SetString(kErrorState, "\x40"); },
       {"running", "idle", {"noPaper"}}},
      {"bit 15 and later octets unread",
       [](FakeSnmp& p) { p.SetString(kErrorState, std::string("\x00\x01\xff", 3)); },
       {"running", "idle", {}}},
      {"all fifteen bits",
       [](FakeSnmp& p) { p.SetString(kErrorState, "\xff\xfe"); },
       {"running",
        "idle",
        {"doorOpen", "inputTrayEmpty", "inputTrayMissing", "jammed", "lowPaper", "lowToner",
         "markerSupplyMissing", "noPaper", "noToner", "offline", "outputFull", "outputNearFull",
         "outputTrayMissing", "overduePreventMaint", "serviceRequested"}}},
  };
  for (const Case& c : cases) {
    auto p = Printer(2, 3, "");
    c.set(*p);
    // The address passed here is used only in log lines.
    Result<MibData> got = getMibData(*p, "192.0.2.7");
    ASSERT_FALSE(got.err) << c.what;
    EXPECT_EQ(got.value.DeviceStatus, c.want.DeviceStatus) << c.what;
    EXPECT_EQ(got.value.PrinterStatus, c.want.PrinterStatus) << c.what;
    EXPECT_EQ(got.value.PrinterErrorState, c.want.PrinterErrorState) << c.what;
  }
}

TEST_F(Status, OddValuesAreLoggedAndLeaveTheirField) {
  auto p = std::make_shared<FakeSnmp>();
  p->SetString(kDeviceStatus, "abc");
  p->Set({kPrinterStatus, snmp::kObjectIdentifier, std::string(".1.3.6.1")});
  p->Set({kErrorState, snmp::kCounter32, uint64_t{5}});
  // Each wrongly typed value gets an ERROR log line and its field keeps its default, yet the read
  // as a whole still succeeds. An absent object gets only a DEV line.
  Result<MibData> got = getMibData(*p, "192.0.2.7");
  ASSERT_FALSE(got.err);
  EXPECT_EQ(got.value.DeviceStatus, "unknown");
  EXPECT_EQ(got.value.PrinterStatus, "unknown");
  EXPECT_THAT(got.value.PrinterErrorState, IsEmpty());
  EXPECT_TRUE(cap.Has("ERROR: Unexpected length of hrDeviceStatus: []byte{0x61, 0x62, 0x63}"))
      << cap.All();
  EXPECT_TRUE(
      cap.Has("ERROR: Unexpected type of hrPrinterStatus: type=OBJECT IDENTIFIER "
              "val=\".1.3.6.1\""))
      << cap.All();
  EXPECT_TRUE(
      cap.Has("ERROR: Unexpected type of hrPrinterDetectedErrorState: type=Counter32 val=5"))
      << cap.All();
  // sysDescr.0 and hrDeviceDescr.1 are absent.
  EXPECT_TRUE(
      cap.Has("DEV: Failed to get the MIB value: device=192.0.2.7, OID=" + std::string(kSysDescr)))
      << cap.All();

  auto failing = std::make_shared<FakeSnmp>();
  failing->fail = Error::New("request timeout");
  // A failure at the agent fails the whole read, and the agent's message is returned unchanged.
  EXPECT_EQ(getMibData(*failing, "192.0.2.7").err.Message(), "request timeout");
}

TEST(StatusJson, KeysOfTheCheckResult) {
  PrinterStatus s{"10.0.0.5", {"running", "idle", {}}};
  // The outer keys are capitalised and the inner ones are lower camel case. An empty error list is
  // written as [].
  EXPECT_EQ(
      *json::MarshalIndent(s),
      "{\n  \"PrinterID\": \"10.0.0.5\",\n  \"MibData\": {\n    \"deviceStatus\": "
      "\"running\",\n    \"printerStatus\": \"idle\",\n    \"printerErrorState\": []\n  }\n}");
}

// Five failed samples in a row send nothing, every further one an "unreachable" reading, and a
// success the real reading again and a fresh count.
TEST_F(Status, FiveSilentFailuresThenUnreachable) {
  auto p = Printer(2, 3, "");
  auto conn = MockConn(p);
  StepWaiter waiter;
  auto logger = std::make_shared<RecordingCrashLogger>();
  StatusCollectorConfig cfg;
  cfg.SamplePeriodActive = 1min;
  cfg.SamplePeriodInactive = 1min;
  cfg.waiter = &waiter;
  auto [terminate, stop] = WithCancel(Context());
  // With no channel given, the collector makes its own and exposes it as EventChan. Cancelling
  // terminate ends the loop.
  auto c = NewStatusCollector("192.0.2.7", "", 5s, conn, cfg, std::nullopt, terminate, logger);
  ASSERT_FALSE(c.err) << c.err.Message();
  Channel<StatusEvent> events = c.value->EventChan;

  auto next = [&] {
    auto got = events.Recv(Context());
    return got.value;
  };
  // The first sample is taken before any wait, so a reading arrives right away.
  std::optional<StatusEvent> first = next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->IP, "192.0.2.7");
  EXPECT_EQ(first->Data.DeviceStatus, "running");

  // The agent stops answering. The thread is inside its wait while the fake changes.
  ASSERT_TRUE(waiter.AwaitWaits(1));
  // The failure is set while the thread is blocked in wait 1, so every sample after it fails.
  p->fail = Error::New("request timeout");
  waiter.Release(false, 5);
  // Waits 2 to 6 follow five failed samples, and no event has been sent for any of them.
  ASSERT_TRUE(waiter.AwaitWaits(6));
  EXPECT_FALSE(events.TryRecv());
  // Samples six and seven are failures past the fifth, so each sends an "unreachable" reading with
  // an empty error list.
  waiter.Release(false, 2);
  for (int i = 0; i < 2; ++i) {
    std::optional<StatusEvent> u = next();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->Data.DeviceStatus, "unreachable");
    EXPECT_EQ(u->Data.PrinterStatus, "unreachable");
    EXPECT_THAT(u->Data.PrinterErrorState, IsEmpty());
  }
  ASSERT_TRUE(waiter.AwaitWaits(8));
  // All seven failures are logged, and each one also resets the connection.
  EXPECT_EQ(cap.Starting("DEV: Failed to get the device status: device=192.0.2.7: request timeout")
                .size(),
            7u);
  EXPECT_EQ(
      cap.Starting("DEV: Reset the status collector's SNMP connection: device=192.0.2.7").size(),
      7u);

  // Back again.
  p->fail = Error();
  // One successful sample sends the real reading again and resets the count, so the next five
  // failures send nothing, as after wait 14.
  waiter.Release();
  std::optional<StatusEvent> back = next();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Data.DeviceStatus, "running");
  ASSERT_TRUE(waiter.AwaitWaits(9));
  p->fail = Error::New("request timeout");
  waiter.Release(false, 5);
  ASSERT_TRUE(waiter.AwaitWaits(14));
  EXPECT_FALSE(events.TryRecv());

  // The first wait is a minute off by up to half a minute, the later ones by up to three seconds.
  std::vector<Duration> asked = waiter.Asked();
  // The first wait is the one-minute period plus the wide first perturbation. Later waits use the
  // fixed narrow one, ±3 s, so they are all equal.
  EXPECT_GE(asked[0], Duration(30s));
  EXPECT_LE(asked[0], Duration(90s));
  for (size_t i = 1; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i], asked[1]);
    EXPECT_GE(asked[i], Duration(57s));
    EXPECT_LE(asked[i], Duration(63s));
  }

  // Stopping closes the channel. The crash logger receives one call, and the test checks both of
  // its fields.
  stop();
  EXPECT_FALSE(next());  // closed
  ASSERT_TRUE(logger->Await(1));
  auto calls = logger->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0][0]);
  EXPECT_EQ(calls[0][1], "IP: 192.0.2.7");
}

// A collector whose reader has gone does not stay blocked on its send.
TEST(StatusCollector, TerminateEndsAPendingSend) {
  auto conn = MockConn(Printer(2, 3, ""));
  auto logger = std::make_shared<RecordingCrashLogger>();
  StatusCollectorConfig cfg;
  auto [terminate, stop] = WithCancel(Context());
  // A channel of capacity zero, so each send blocks until a reader takes the value.
  Channel<StatusEvent> events(0);
  auto c = NewStatusCollector("192.0.2.7", "", 5s, conn, cfg, events, terminate, logger);
  ASSERT_FALSE(c.err);
  // A rendezvous send holds its value in the channel until a reader takes it: the collector is
  // in its first send once the channel holds one.
  bool sending = false;
  // Polls every 10 ms for up to about ten seconds.
  for (int i = 0; i < 1000 && !(sending = events.Size() == 1); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(sending);
  stop();
  EXPECT_TRUE(logger->Await(1));
  // Once the collector is dropped, its connection is released, which shows the cancelled send did
  // not keep the thread blocked.
  c.value.reset();
  EXPECT_TRUE(testing::ReleasedBy(conn));
}

TEST(StatusCollector, CreationFailsWithTheConnectionError) {
  StatusCollectorConfig cfg;
  // No agent at a documentation address in a black hole would take the retries; an invalid
  // name fails at once.
  auto c = NewStatusCollector("no such host name.invalid", "", 100ms, nullptr, cfg, std::nullopt,
                              Context(), nullptr);
  EXPECT_TRUE(c.err);
  EXPECT_FALSE(c.value);
}

TEST(SNMPStatus, TakesTheFirstReadingAndStopsItsCollector) {
  auto conn = MockConn(Printer(3, 5, "\x10"));
  auto [ctx, cancel] = WithTimeout(Context(), 10s);
  // Device 3, printer 5 and the one error octet give the words asserted below. The connection is
  // released before cancel is called, so SNMPStatus stops its collector after the first reading.
  Result<PrinterStatus> r = SNMPStatus(ctx, "10.0.0.5", "", 5s, conn, 60s, "10.0.0.5", 30min);
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value.PrinterID, "10.0.0.5");
  EXPECT_EQ(r.value.MibData.DeviceStatus, "warning");
  EXPECT_EQ(r.value.MibData.PrinterStatus, "warmup");
  EXPECT_THAT(r.value.MibData.PrinterErrorState, ElementsAre("noToner"));
  // The context still runs, yet the collector has stopped.
  EXPECT_TRUE(testing::ReleasedBy(conn));
  cancel();
}

TEST(SNMPStatus, ContextEndWithoutAReading) {
  auto p = Printer(2, 3, "");
  p->fail = Error::New("request timeout");
  auto conn = MockConn(p);
  // Every sample fails until the 300 ms deadline, so the context's own error is returned and the
  // connection is still released.
  auto [ctx, cancel] = WithTimeout(Context(), 300ms);
  Result<PrinterStatus> r = SNMPStatus(ctx, "10.0.0.5", "", 5s, conn, 60s, "10.0.0.5", 30min);
  EXPECT_EQ(r.err.Message(), "context deadline exceeded");
  EXPECT_TRUE(testing::ReleasedBy(conn));
  cancel();
}

}  // namespace
}  // namespace cv::snmpcollector
