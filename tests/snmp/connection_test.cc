/*
 * Tests how a device connection is set up. clientOptionsFor fills in client defaults, and
 * openAgentConnection probes sysDescr.0, first in v2c and then in v1, and keeps the version that
 * answered. A silent device gives a wrapped timeout after both probes, and a ready-made connection
 * is returned untouched. A resolver error is passed through unwrapped. The last test checks
 * FakeSnmp's OID ordering and its exception answers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_snmp.h"
#include "snmp/client.h"
#include "snmp/snmp.h"

namespace cv::snmp {
namespace {

using namespace std::chrono_literals;
using fakes::ScriptedAgent;
using Reply = ScriptedAgent::Reply;
using ber::Message;

// Answers sysDescr.0 to the versions it speaks.
ScriptedAgent::Handler AgentSpeaking(std::vector<ber::Version> versions) {
  return [versions](const Message& req, int) -> std::vector<Reply> {
    // A request in a version not in the list gets no reply at all, so the client sees only
    // timeouts.
    if (std::find(versions.begin(), versions.end(), req.version) == versions.end()) return {};
    return {{ScriptedAgent::Answer(req,
                                   {{req.variables[0].Name, kOctetString, std::string("agent")}})}};
  };
}

TEST(ConnectionTest, SettingsFromDeviceConn) {
  DeviceConn conn;
  conn.DeviceIP = "printer.example";
  ClientOptions o = clientOptionsFor(conn);
  // Defaults are port 161, community "public", a 30 s timeout, three retries and v2c.
  EXPECT_EQ(o.host, "printer.example");  // resolved by the client, unchanged
  EXPECT_EQ(o.port, 161);
  EXPECT_EQ(o.community, "public");
  EXPECT_EQ(o.timeout, std::chrono::seconds(30));
  EXPECT_EQ(o.retries, 3);
  EXPECT_EQ(o.version, ber::Version::kV2c);

  conn.Community = "s3cret";
  conn.Timeout = 1500ms;
  // The second argument replaces the port, while the community and timeout come from the
  // connection.
  o = clientOptionsFor(conn, 16161);
  EXPECT_EQ(o.community, "s3cret");
  EXPECT_EQ(o.timeout, 1500ms);
  EXPECT_EQ(o.port, 16161);
}

TEST(ConnectionTest, AV2cAgentIsSpokenToInV2c) {
  ScriptedAgent agent(AgentSpeaking({ber::Version::kV2c, ber::Version::kV1}));
  DeviceConn conn{"127.0.0.1", "", 1s, nullptr};
  auto c = openAgentConnection(conn, agent.Port());
  ASSERT_FALSE(c.err) << c.err.Message();
  EXPECT_EQ(c.value->IP, "127.0.0.1");
  ASSERT_FALSE(c.value->Get({".1.3.6.1.2.1.1.5.0"}).err);
  auto reqs = agent.Requests();
  // Two requests are expected: the sysDescr.0 get-request probe, then the caller's Get. An empty
  // community is sent as "public".
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.version, ber::Version::kV2c);
    EXPECT_EQ(r.community, "public");
  }
  EXPECT_EQ(reqs[0].variables[0].Name, ".1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(reqs[0].pduType, ber::kGetRequest);
}

TEST(ConnectionTest, AV1OnlyAgentIsSpokenToInV1FromThenOn) {
  ScriptedAgent agent(AgentSpeaking({ber::Version::kV1}));
  DeviceConn conn{"127.0.0.1", "private", 50ms, nullptr};
  auto c = openAgentConnection(conn, agent.Port());
  ASSERT_FALSE(c.err) << c.err.Message();
  ASSERT_FALSE(c.value->Get({".1.3.6.1.2.1.1.5.0"}).err);
  auto reqs = agent.Requests();
  // Under v2c the 50 ms probe is sent once and retried three times with no answer. The connection
  // then probes in v1 and keeps v1 for later requests, always with the given community.
  ASSERT_EQ(reqs.size(), 6u);  // four v2c attempts, the v1 probe, the request
  for (size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].version, i < 4 ? ber::Version::kV2c : ber::Version::kV1) << i;
    EXPECT_EQ(reqs[i].community, "private");
  }
}

TEST(ConnectionTest, ASilentDeviceIsReportedAtOnce) {
  ScriptedAgent agent(AgentSpeaking({}));
  DeviceConn conn{"127.0.0.1", "", 20ms, nullptr};
  auto start = Clock::now();
  auto c = openAgentConnection(conn, agent.Port());
  EXPECT_LT(Clock::now() - start, 2s);
  ASSERT_TRUE(c.err);
  EXPECT_EQ(c.value, nullptr);
  // The probe's timeout is wrapped with the device address but keeps its kTimeout kind, and no
  // connection is returned.
  EXPECT_EQ(c.err.Message(),
            "unable to perform SNMP request on 127.0.0.1: request timeout (after 3 retries)");
  EXPECT_TRUE(c.err.Is(ErrorKind::kTimeout));
  // Eight requests are four v2c attempts and four v1 attempts, each 20 ms, well inside the 2 s
  // bound.
  EXPECT_EQ(agent.Requests().size(), 8u);
}

TEST(ConnectionTest, AReadyMadeConnectionIsUsedUnchanged) {
  auto fake = std::make_shared<fakes::FakeSnmp>();
  fake->SetString(".1.3.6.1.2.1.1.1.0", "fake");
  auto mock = fakes::FakeSnmp::Connection(fake, "10.9.9.9");
  ScriptedAgent agent(AgentSpeaking({ber::Version::kV2c}));
  DeviceConn conn{"127.0.0.1", "", 1s, mock};
  auto c = openAgentConnection(conn, agent.Port());
  ASSERT_FALSE(c.err);
  // A connection already set in the DeviceConn is returned as the same pointer, with no probe to
  // the fake or the agent.
  EXPECT_EQ(c.value, mock);
  EXPECT_TRUE(fake->Calls().empty());  // not even the probe
  EXPECT_TRUE(agent.Requests().empty());
}

TEST(ConnectionTest, AnUnusableAddressIsTheTransportsErrorUnchanged) {
  // An empty address fails in the resolver, before any packet.
  DeviceConn conn;
  // A default DeviceConn has an empty address, and port 1 is never reached.
  auto c = openAgentConnection(conn, 1);
  ASSERT_TRUE(c.err);
  EXPECT_TRUE(c.err.Is(ErrorKind::kDNS));
  EXPECT_THAT(c.err.Message(), testing::Not(testing::HasSubstr("unable to perform")));
}

TEST(FakeSnmpTest, FollowsOidOrder) {
  fakes::FakeSnmp f;
  f.SetInt(".1.3.6.1.2.1.43.5.1.1.1.1", 1).SetInt(".1.3.6.1.2.1.43.5.1.1.1.10", 10);
  f.SetInt(".1.3.6.1.2.1.43.5.1.1.1.2", 2).SetInt(".1.3.6.1.2.1.44.1", 44);
  auto w = f.WalkAll("1.3.6.1.2.1.43");
  ASSERT_EQ(w.value.size(), 3u);
  // Components compare as numbers, so .1 < .2 < .10, and .44.1 falls outside the walked root.
  EXPECT_EQ(w.value[1].Name, ".1.3.6.1.2.1.43.5.1.1.1.2");  // numeric, not text, order
  EXPECT_EQ(f.GetNext({".1.3.6.1.2.1.44.1"}).value.Variables[0].Type, kEndOfMibView);
  EXPECT_EQ(f.Get({"1.3.6.1.2.1.1.1.0"}).value.Variables[0].Type, kNoSuchObject);
  // The walk, the get-next and the get count as one recorded call each.
  EXPECT_EQ(f.Calls().size(), 3u);
}

}  // namespace
}  // namespace cv::snmp
