/*
 * Tests the SNMP client against a ScriptedAgent on loopback, whose handler is called with each
 * received request and its index and returns the datagrams to send back. Get and GetNext are
 * checked for values and type tags. WalkAll is checked for where it stops: the subtree's end,
 * endOfMibView or noSuchName, agents that loop or never end, and agent errors. Other tests send
 * stray, late, duplicate and malformed datagrams, silence, cancellation and concurrent callers,
 * and check that each request gets its own answer or a named error.
 */
#include "snmp/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "fakes/fake_snmp.h"

namespace cv::snmp {
namespace {

using namespace std::chrono_literals;
using fakes::ScriptedAgent;
using Reply = ScriptedAgent::Reply;
using ber::Message;

std::shared_ptr<Client> OpenTo(const ScriptedAgent& agent, Clock::duration timeout = 2s,
                               const std::string& host = "127.0.0.1") {
  // Builds a client aimed at the agent's port with the given per-attempt timeout. A failed open is
  // only a non-fatal expectation here, so the result is returned either way.
  ClientOptions o;
  o.host = host;
  o.port = agent.Port();
  o.timeout = timeout;
  auto c = Client::Open(o);
  EXPECT_FALSE(c.err) << c.err.Message();
  return c.value;
}

// An agent that answers from a table, as a v2c agent (exceptions) or a v1 agent (noSuchName).
ScriptedAgent::Handler TableAgent(std::map<std::vector<uint32_t>, SnmpVariable> table) {
  // The table is captured by value, so each handler call reads its own copy and the caller's map
  // may go away.
  return [table](const Message& req, int) -> std::vector<Reply> {
    std::vector<SnmpVariable> out;
    int64_t status = 0;
    for (const SnmpVariable& v : req.variables) {
      auto key = ber::ParseOid(v.Name).value;
      // A get needs an exact key, while a get-next takes the first key strictly greater in numeric
      // component order. For example, a get-next of ...9.1.1 finds ...9.1.2, the value the GetNext
      // check below expects.
      auto it = req.pduType == ber::kGetRequest ? table.find(key) : table.upper_bound(key);
      if (it != table.end()) {
        out.push_back(it->second);
      } else if (req.version == ber::Version::kV1) {
        // A v1 agent fails the whole PDU with noSuchName and echoes the asked variable unchanged.
        status = ber::kNoSuchName;
        out.push_back(v);
      } else {
        // A v2c agent answers each missing variable with an exception tag and no value:
        // noSuchObject for a get, endOfMibView for a get-next.
        out.push_back({v.Name, req.pduType == ber::kGetRequest ? kNoSuchObject : kEndOfMibView,
                       std::monostate{}});
      }
    }
    // The edit lambda captures status by reference, so it sets errorStatus to whatever the loop
    // ended with: noSuchName if any variable was missing under v1, otherwise 0.
    return {{ScriptedAgent::Answer(req, out, [&](Message& m) { m.errorStatus = status; })}};
  };
}

std::map<std::vector<uint32_t>, SnmpVariable> Table(const std::vector<SnmpVariable>& vars) {
  std::map<std::vector<uint32_t>, SnmpVariable> t;
  // ParseOid takes names with or without a leading dot, so both spellings map to the same key. A
  // repeated name keeps its last variable.
  for (const auto& v : vars) t[ber::ParseOid(v.Name).value] = v;
  return t;
}

const std::vector<SnmpVariable> kPrinter = {
    {".1.3.6.1.2.1.1.1.0", kOctetString, std::string("Printer 1")},
    {".1.3.6.1.2.1.1.3.0", kTimeTicks, uint64_t{123}},
    {".1.3.6.1.2.1.43.11.1.1.9.1.1", kInteger, int64_t{40}},
    {".1.3.6.1.2.1.43.11.1.1.9.1.2", kInteger, int64_t{-3}},
    {".1.3.6.1.2.1.43.11.1.1.9.1.3", kCounter32, uint64_t{7}},
    {".1.3.6.1.2.1.43.12.1.1.4.1.1", kOctetString, std::string("black")},
};

std::vector<std::string> Names(const std::vector<SnmpVariable>& vars) {
  std::vector<std::string> n;
  for (const auto& v : vars) n.push_back(v.Name);
  return n;
}

TEST(ClientTest, GetAndGetNextDeliverValuesWithTheirTags) {
  ScriptedAgent agent(TableAgent(Table(kPrinter)));
  ASSERT_FALSE(agent.bindErr);
  auto c = OpenTo(agent);
  // The first name has no leading dot, and the third (.1.5.0) is not in the table, so it comes
  // back as a noSuchObject exception instead of an error.
  auto r = c->Get({"1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.3.0", ".1.3.6.1.2.1.1.5.0"});
  ASSERT_FALSE(r.err) << r.err.Message();
  ASSERT_EQ(r.value.Variables.size(), 3u);
  EXPECT_EQ(r.value.Variables[0].Value, (decltype(r.value.Variables[0].Value){"Printer 1"}));
  EXPECT_EQ(r.value.Variables[1].Type, kTimeTicks);
  EXPECT_EQ(r.value.Variables[1].Value, (decltype(r.value.Variables[1].Value){uint64_t{123}}));
  EXPECT_EQ(r.value.Variables[2].Type, kNoSuchObject);

  auto n = c->GetNext({".1.3.6.1.2.1.43.11.1.1.9.1.1"});
  ASSERT_FALSE(n.err);
  EXPECT_EQ(n.value.Variables[0].Name, ".1.3.6.1.2.1.43.11.1.1.9.1.2");
  EXPECT_EQ(n.value.Variables[0].Value, (decltype(n.value.Variables[0].Value){int64_t{-3}}));

  auto reqs = agent.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].community, "public");
  EXPECT_EQ(reqs[0].version, ber::Version::kV2c);
  // Each new request carries a fresh request-id, so answers can be matched to their request.
  EXPECT_NE(reqs[0].requestId, reqs[1].requestId);
  // A malformed OID is rejected as an error.
  EXPECT_TRUE(c->Get({"1.3.bad"}).err);
}

TEST(ClientTest, WalkEndsAtTheEndOfTheSubtreeInBothVersions) {
  for (ber::Version v : {ber::Version::kV2c, ber::Version::kV1}) {
    // Each version runs against a fresh agent and client, so recorded requests never mix.
    SCOPED_TRACE(static_cast<int>(v));
    ScriptedAgent agent(TableAgent(Table(kPrinter)));
    auto c = OpenTo(agent);
    c->SetVersion(v);
    auto w = c->WalkAll("1.3.6.1.2.1.43.11");
    ASSERT_FALSE(w.err) << w.err.Message();
    // The root has no leading dot, but the names come back with one. After ...9.1.3 the table's
    // next key, .43.12..., lies outside the root, so the walk stops there.
    EXPECT_THAT(Names(w.value),
                testing::ElementsAre(".1.3.6.1.2.1.43.11.1.1.9.1.1", ".1.3.6.1.2.1.43.11.1.1.9.1.2",
                                     ".1.3.6.1.2.1.43.11.1.1.9.1.3"));
    EXPECT_EQ(w.value[2].Type, kCounter32);
    // The last table: the walk runs into endOfMibView (v2c) or noSuchName (v1).
    auto last = c->WalkAll(".1.3.6.1.2.1.43.12");
    ASSERT_FALSE(last.err) << last.err.Message();
    // After the last key, upper_bound reaches the table's end, so the agent answers endOfMibView
    // (v2c) or noSuchName (v1). Either must end the walk without error.
    EXPECT_THAT(Names(last.value), testing::ElementsAre(".1.3.6.1.2.1.43.12.1.1.4.1.1"));
    // Nothing under the root, and a leaf as the root.
    auto none = c->WalkAll(".1.3.6.1.2.1.2");
    EXPECT_FALSE(none.err);
    // The first key after .1.3.6.1.2.1.2 is .43.11..., because 43 is greater than 2, and that key
    // is outside the root, so the walk yields nothing.
    EXPECT_TRUE(none.value.empty());
    auto leaf = c->WalkAll(".1.3.6.1.2.1.1.1.0");
    EXPECT_FALSE(leaf.err);
    // A get-next of the leaf returns .1.1.3.0, which is not below .1.1.1.0, so the walk is empty.
    EXPECT_TRUE(leaf.value.empty());
  }
}

TEST(ClientTest, WalkStopsWhenTheAgentLoops) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // names answered to successive get-next requests
    size_t want;
  };
  const Case cases[] = {
      {"same OID again", {".1.3.6.1.2.1.43.1.1", ".1.3.6.1.2.1.43.1.2", ".1.3.6.1.2.1.43.1.2"}, 2},
      {"back to an earlier OID", {".1.3.6.1.2.1.43.1.5", ".1.3.6.1.2.1.43.1.2"}, 1},
      {"the root itself", {".1.3.6.1.2.1.43"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedAgent agent([&](const Message& req, int i) -> std::vector<Reply> {
      // The request index is clamped to the last answer, so any further request would get the
      // repeated name again.
      const std::string& name = c.answers[std::min<size_t>(i, c.answers.size() - 1)];
      return {{ScriptedAgent::Answer(req, {{name, kInteger, int64_t{i}}})}};
    });
    auto client = OpenTo(agent);
    auto w = client->WalkAll(".1.3.6.1.2.1.43");
    EXPECT_FALSE(w.err) << w.err.Message();
    EXPECT_EQ(w.value.size(), c.want);
    // The walk must stop at the first bad answer and not send more requests than there are
    // answers.
    EXPECT_LE(agent.Requests().size(), c.answers.size());
  }
}

TEST(ClientTest, AWalkThatNeverEndsIsCutOff) {
  ScriptedAgent agent([](const Message& req, int i) -> std::vector<Reply> {
    return {{ScriptedAgent::Answer(
        req, {{fmt::format(".1.3.6.1.2.1.43.{}", i + 1), kInteger, int64_t{i}}})}};
  });
  ClientOptions o;
  o.host = "127.0.0.1";
  o.port = agent.Port();
  o.maxWalkVariables = 20;
  auto w = Client::Open(o).value->WalkAll(".1.3.6.1.2.1.43");
  ASSERT_TRUE(w.err);
  // The cap yields an error naming the root, and the 20 variables collected so far are still
  // returned.
  EXPECT_EQ(w.err.Message(), "walk of .1.3.6.1.2.1.43: stopped after 20 variables");
  EXPECT_EQ(w.value.size(), 20u);
}

TEST(ClientTest, WalkReportsAgentErrorsWithWhatItHas) {
  ScriptedAgent agent([](const Message& req, int i) -> std::vector<Reply> {
    if (i == 0)
      return {{ScriptedAgent::Answer(req, {{".1.3.6.1.2.1.43.1", kInteger, int64_t{1}}})}};
    // The second request's answer echoes the request's variables with error-status 5. The walk
    // reports that status at index 0 and keeps the one variable it already had.
    return {{ScriptedAgent::Answer(req, req.variables, [](Message& m) { m.errorStatus = 5; })}};
  });
  auto w = OpenTo(agent)->WalkAll(".1.3.6.1.2.1.43");
  ASSERT_TRUE(w.err);
  EXPECT_EQ(w.err.Message(),
            "walk of .1.3.6.1.2.1.43: agent answered with error-status 5 at index 0");
  EXPECT_EQ(w.value.size(), 1u);
}

TEST(ClientTest, StrayDatagramsAreDroppedAndTheRightAnswerTaken) {
  ScriptedAgent agent([](const Message& req, int) -> std::vector<Reply> {
    auto answer = [&](const char* text, std::function<void(Message&)> edit = {}) {
      return ScriptedAgent::Answer(req, {{".1.3.6.1.2.1.1.1.0", kOctetString, std::string(text)}},
                                   edit);
    };
    // All six datagrams answer the same request, but only the last matches it in every field. The
    // others have a flagged first reply, a request-id with its low bit flipped, the v1 version, a
    // get-request PDU type, or a report PDU type. Each must be dropped while the client keeps
    // waiting.
    return {
        {answer("other port"), true},
        {answer("old request", [](Message& m) { m.requestId ^= 1; })},
        {answer("v1", [](Message& m) { m.version = ber::Version::kV1; })},
        {answer("a request", [](Message& m) { m.pduType = ber::kGetRequest; })},
        {answer("a report", [](Message& m) { m.pduType = ber::kReport; })},
        {answer("right")},
    };
  });
  auto c = OpenTo(agent);
  auto r = c->Get({".1.3.6.1.2.1.1.1.0"});
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value.Variables[0].Value, (decltype(r.value.Variables[0].Value){"right"}));
}

TEST(ClientTest, EachAttemptWaitsItsTimeoutAndThreeRetriesFollow) {
  ScriptedAgent silent([](const Message&, int) { return std::vector<Reply>{}; });
  auto c = OpenTo(silent, 100ms);
  auto start = Clock::now();
  auto r = c->Get({".1.3.6.1.2.1.1.1.0"});
  auto took = Clock::now() - start;
  // With a 100 ms timeout and the default three retries, four attempts of at least 100 ms each
  // give the 400 ms lower bound.
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err.Is(ErrorKind::kTimeout));
  EXPECT_EQ(r.err.Message(), "request timeout (after 3 retries)");
  EXPECT_GE(took, 400ms);
  EXPECT_LT(took, 1500ms);
  auto reqs = silent.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  // Retries resend the same request with the same request-id, so a late answer to any attempt can
  // still match.
  for (const auto& q : reqs) EXPECT_EQ(q.requestId, reqs[0].requestId);  // one request, resent

  // An agent that wakes up on the fourth attempt still gets its answer taken.
  ScriptedAgent sleepy([](const Message& req, int i) -> std::vector<Reply> {
    // Indexes 0 to 2 get no answer, and index 3 is the fourth and last attempt allowed by three
    // retries.
    if (i < 3) return {};
    return {{ScriptedAgent::Answer(req, {{".1.3.6.1.2.1.1.1.0", kInteger, int64_t{1}}})}};
  });
  auto r2 = OpenTo(sleepy, 100ms)->Get({".1.3.6.1.2.1.1.1.0"});
  EXPECT_FALSE(r2.err);
}

TEST(ClientTest, LateAndDuplicateAnswersAreNotTakenForTheNextRequest) {
  // The first request's answers arrive late (after the first attempt's time-out) and twice; the
  // second request must get its own answer, not one of those.
  ScriptedAgent agent([](const Message& req, int i) -> std::vector<Reply> {
    auto a = ScriptedAgent::Answer(
        req, {{req.variables[0].Name, kOctetString, std::string(req.variables[0].Name)}});
    // The first request gets a reply delayed 150 ms, past its 100 ms timeout, plus two more
    // copies. The copies the first Get does not take are left for the second Get to reject.
    if (i == 0) return {{a, false, 150ms}, {a}, {a}};
    return {{a}};
  });
  auto c = OpenTo(agent, 100ms);
  auto first = c->Get({".1.3.6.1.2.1.1.1.0"});
  ASSERT_FALSE(first.err) << first.err.Message();
  auto second = c->Get({".1.3.6.1.2.1.1.2.0"});
  ASSERT_FALSE(second.err) << second.err.Message();
  // The agent echoes the asked name as both name and value, so a matching name proves the second
  // Get took its own answer.
  EXPECT_EQ(second.value.Variables[0].Name, ".1.3.6.1.2.1.1.2.0");
}

TEST(ClientTest, HostileAnswersEndInAnErrorNotACrash) {
  const std::vector<std::vector<uint8_t>> garbage = {
      {},
      {0x30},
      {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF},
      {0x30, 0x03, 0x30, 0x03, 0x30},
      std::vector<uint8_t>(3000, 0x30),  // deep nesting of sequences that never close
      {0x30, 0x0B, 0x02, 0x01, 0x03, 0x04, 0x00, 0xA2, 0x04, 0x02, 0x02, 0x00, 0x01},
  };
  // Each malformed datagram must end the Get with an "invalid answer" error naming the peer. The
  // 300 ms timeout keeps any attempt that does not end early short.
  for (size_t g = 0; g < garbage.size(); ++g) {
    SCOPED_TRACE(g);
    ScriptedAgent agent([&](const Message&, int) -> std::vector<Reply> { return {{garbage[g]}}; });
    auto r = OpenTo(agent, 300ms)->Get({".1.3.6.1.2.1.1.1.0"});
    ASSERT_TRUE(r.err);
    EXPECT_THAT(r.err.Message(), testing::StartsWith("invalid answer from 127.0.0.1:"));
  }
  // A datagram larger than any SNMP message is dropped; the wait then ends in the time-out.
  ScriptedAgent big([](const Message&, int) -> std::vector<Reply> {
    return {{std::vector<uint8_t>(ber::kMaxMessageSize, 0x30)}};
  });
  // Since the oversized datagram is dropped, the only answer left is the time-out, and the short
  // 50 ms wait keeps its four attempts brief.
  auto r = OpenTo(big, 50ms)->Get({".1.3.6.1.2.1.1.1.0"});
  ASSERT_TRUE(r.err);
}

TEST(ClientTest, HostNamesAndIPv6Literals) {
  for (const char* host : {"localhost", "::1", "[::1]"}) {
    SCOPED_TRACE(host);
    // A colon marks the IPv6 forms, bare or bracketed, so those cases bind the agent on ::1 and
    // the others on 127.0.0.1.
    bool v6 = std::string(host).find(':') != std::string::npos;
    ScriptedAgent agent(TableAgent(Table(kPrinter)), v6 ? "::1" : "127.0.0.1");
    if (agent.bindErr)
      GTEST_SKIP() << "no loopback for " << host << ": " << agent.bindErr.Message();
    ClientOptions o;
    o.host = host;
    o.port = agent.Port();
    o.timeout = 1s;
    // With no retries, a wrong address family fails after one 1 s attempt.
    o.retries = 0;
    auto c = Client::Open(o);
    ASSERT_FALSE(c.err) << c.err.Message();
    // The agent is bound to IPv4 here, so a localhost that resolved to IPv6 could not reach it.
    if (!v6 && c.value->Peer().IsIPv6()) GTEST_SKIP() << "localhost resolves to IPv6 first";
    auto r = c.value->Get({".1.3.6.1.2.1.1.1.0"});
    EXPECT_FALSE(r.err) << r.err.Message();
  }
}

TEST(ClientTest, TheContextEndsAWaitAtOnce) {
  ScriptedAgent silent([](const Message&, int) { return std::vector<Reply>{}; });
  auto [ctx, cancel] = WithCancel(Background());
  ClientOptions o;
  o.host = "127.0.0.1";
  o.port = silent.Port();
  o.timeout = 10s;
  o.ctx = ctx;
  auto c = Client::Open(o).value;
  // The cancel function is copied in by an init-capture, because structured bindings cannot be
  // captured by name before C++20.
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  auto start = Clock::now();
  auto r = c->Get({".1.3.6.1.2.1.1.1.0"});
  t.join();
  // Cancellation after 50 ms must end the wait as kCanceled, long before the 10 s timeout.
  EXPECT_TRUE(r.err.Is(ErrorKind::kCanceled));
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(ClientTest, ThreadsSharingAClientEachGetTheirOwnAnswer) {
  ScriptedAgent agent([](const Message& req, int) -> std::vector<Reply> {
    return {{ScriptedAgent::Answer(
        req, {{req.variables[0].Name, kOctetString, std::string(req.variables[0].Name)}})}};
  });
  auto c = OpenTo(agent);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Each thread asks for its own distinct OIDs, and the agent echoes the name back. Any
        // answer carrying another thread's OID counts as wrong.
        std::string oid = fmt::format(".1.3.6.1.4.1.{}.{}", t, i);
        auto r = c->Get({oid});
        if (r.err || r.value.Variables.size() != 1 || r.value.Variables[0].Name != oid) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace cv::snmp
