// Walks against scripted agents: the end rules, the request and time limits, and the
// version 3 walk's repeats and GETNEXT fallback.
#include <gtest/gtest.h>

#include <thread>

#include "agent_scripts.hpp"
#include "scripted_agent.hpp"
#include "snmp/engine/debug.hpp"
#include "snmp/engine/engine_discovery.hpp"
#include "snmp/engine/request_support.hpp"
#include "snmp/engine/walk.hpp"
#include "test_support.hpp"

namespace snmp {
namespace {

using testing::agentOptions;
using testing::ConsoleCapture;
using testing::hexBytes;
using testing::Reply;
using testing::ScriptedAgent;
using testing::V3Agent;

// Root of every walk below.
const Oid kRoot = parseOid("1.3.6.1.2.1.2.2.1.2");

// Builds rows+2 entries in OID order: a scalar before the root, cells root.1 to root.rows, and one
// cell after the subtree, so a walk must stop by leaving it.
std::vector<VarBind> table(int rows) {
  std::vector<VarBind> mib;
  mib.push_back({parseOid("1.3.6.1.2.1.1.1.0"), newStringValue("sysDescr")});
  for (int i = 1; i <= rows; ++i) {
    Oid oid = kRoot;
    oid.push_back(static_cast<std::uint32_t>(i));
    mib.push_back({oid, newStringValue("if" + std::to_string(i))});
  }
  mib.push_back({parseOid("1.3.6.1.2.1.2.2.1.3.1"), newIntegerValue(6)});
  return mib;
}

class Walk : public ::testing::Test {
 protected:
  // Debug output is turned off so console checks see only the walk's own lines, and the engine
  // cache is cleared for each test.
  void SetUp() override {
    snmpDebugEnabled = false;
    clearEngineCache();
  }
  void TearDown() override {
    // Restores debug output and the default walk time limits for the tests that follow.
    snmpDebugEnabled = true;
    detail::setWalkTimeLimits({});
  }
};

TEST_F(Walk, CollectsTheSubtreeInPagesAndStopsAtItsEnd) {
  ScriptedAgent agent(testing::v2cMib(table(60)));
  // 1000 is the cap on requests; here the walk ends sooner because the subtree ends.
  const SnmpResult r = snmpWalk("127.0.0.1", "public", kRoot, agentOptions(agent), 1000);
  ASSERT_TRUE(r.success) << r.error;
  ASSERT_EQ(r.varBinds.size(), 60u);
  EXPECT_EQ(oidToString(r.varBinds.back().oid), "1.3.6.1.2.1.2.2.1.2.60");
  EXPECT_EQ(agent.receivedCount(), 3);  // 25 + 25 + 10, the third page leaves the subtree
  EXPECT_GT(r.responseTimeMs, 0);
}

TEST_F(Walk, EndRules) {
  const Oid a = parseOid("1.3.6.1.2.1.2.2.1.2.1");
  const Oid b = parseOid("1.3.6.1.2.1.2.2.1.2.2");
  const Oid outside = parseOid("1.3.6.1.2.1.2.2.1.3.1");
  const struct {
    const char* name;
    std::vector<VarBind> answer;
    std::size_t collected;
  } cases[] = {
      {"endOfMibView third", {{a, newIntegerValue(1)}, {b, newIntegerValue(2)}, {b, newExceptionValue(svkEndOfMibView)}}, 2},
      {"leaves the root halfway", {{a, newIntegerValue(1)}, {outside, newIntegerValue(2)}, {b, newIntegerValue(3)}}, 1},
      {"noSuchInstance first", {{a, newExceptionValue(svkNoSuchInstance)}}, 0},
      {"empty answer", {}, 0},
  };
  // Collection stops at endOfMibView, at the first OID outside the root even if later ones are
  // inside, at noSuchInstance and on an empty answer; each is a success.
  for (const auto& c : cases) {
    // Every case answers the first request with its whole list, so each walk sends exactly one
    // request.
    ScriptedAgent agent([&](const Bytes& req, int) { return std::vector<Reply>{{testing::v2cAnswer(req, c.answer)}}; });
    const SnmpResult r = snmpWalk("127.0.0.1", "public", kRoot, agentOptions(agent), 1000);
    EXPECT_TRUE(r.success) << c.name;
    EXPECT_EQ(r.varBinds.size(), c.collected) << c.name;
    EXPECT_EQ(agent.receivedCount(), 1) << c.name;
  }
}

TEST_F(Walk, AgentThatDoesNotAdvance) {
  ScriptedAgent agent([](const Bytes& req, int) {
    // The agent echoes the requested OID, the root itself, so the answer never moves past what was
    // asked.
    const Oid asked = decodeCommunityMessage(req).value.pdu.varBinds.at(0).oid;
    return std::vector<Reply>{{testing::v2cAnswer(req, {{asked, newIntegerValue(1)}})}};
  });
  ConsoleCapture console;
  const SnmpResult r = snmpWalk("127.0.0.1", "public", kRoot, agentOptions(agent), 1000);
  // The single echoed binding is kept, and the walk stops without a second request.
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.varBinds.size(), 1u);
  EXPECT_TRUE(console.contains("[SNMP Walk] OID not advancing, possible device issue. Stopping walk."));
  EXPECT_EQ(agent.receivedCount(), 1);
}

TEST_F(Walk, RequestLimitAndFailures) {
  ScriptedAgent agent(testing::v2cMib(table(60)));
  // A cap of 0 sends nothing and succeeds with no data; a cap of 1 returns just the first page of
  // 25.
  const SnmpResult none = snmpWalk("127.0.0.1", "public", kRoot, agentOptions(agent), 0);
  EXPECT_TRUE(none.success);
  EXPECT_TRUE(none.varBinds.empty());
  EXPECT_EQ(agent.receivedCount(), 0);
  const SnmpResult one = snmpWalk("127.0.0.1", "public", kRoot, agentOptions(agent), 1);
  EXPECT_TRUE(one.success);
  EXPECT_EQ(one.varBinds.size(), 25u);
  EXPECT_EQ(agent.receivedCount(), 1);

  ScriptedAgent silent([](const Bytes&, int) { return std::vector<Reply>{}; });
  // With no answer at all the walk fails and reports the request's own error.
  const SnmpResult failed = snmpWalk("127.0.0.1", "public", kRoot, agentOptions(silent, 1, 100), 1000);
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.error, "Failed after 1 attempts");

  // Silence after the first page: what was collected is a success.
  ScriptedAgent oneThenSilent([mib = table(60)](const Bytes& req, int index) -> std::vector<Reply> {
    if (index > 0) return {};
    return {{testing::v2cAnswer(req, testing::mibAnswer(mib, decodeCommunityMessage(req).value.pdu))}};
  });
  // The first page succeeds and the second request times out; the 25 rows already collected make
  // this a success.
  const SnmpResult partial = snmpWalk("127.0.0.1", "public", kRoot, agentOptions(oneThenSilent, 1, 100), 1000);
  EXPECT_TRUE(partial.success);
  EXPECT_EQ(partial.varBinds.size(), 25u);
}

TEST_F(Walk, TimeLimitIsTestedBeforeEachRequest) {
  // The first limit applies to this walk: with 100 ms per one-row answer, requests start near 0,
  // 100 and 200 ms and the next is not sent, about 3 rows.
  detail::setWalkTimeLimits({std::chrono::milliseconds(250), std::chrono::milliseconds(60000)});
  ScriptedAgent slow([mib = table(200)](const Bytes& req, int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Pdu pdu = decodeCommunityMessage(req).value.pdu;
    pdu.maxRepetitions = 1;
    return std::vector<Reply>{{testing::v2cAnswer(req, testing::mibAnswer(mib, pdu))}};
  });
  ConsoleCapture console;
  const SnmpResult r = snmpWalk("127.0.0.1", "public", kRoot, agentOptions(slow, 1, 2000), 1000);
  EXPECT_TRUE(r.success);
  EXPECT_GE(r.varBinds.size(), 1u);
  EXPECT_LE(r.varBinds.size(), 4u);  // 200 rows were there to take
  EXPECT_TRUE(console.contains("[SNMP Walk] Time limit reached ("));
  // The closing line's count must match the rows actually returned.
  EXPECT_TRUE(console.contains("s), returning " + std::to_string(r.varBinds.size()) + " results"));
}

// Each answer sent twice: the copy reaches the walk's kept socket while it waits for the next
// page, and must not be taken for it.
TEST_F(Walk, DuplicatedAnswersAreDroppedOnTheWalksOneSocket) {
  // The MIB script is shared so the wrapping lambda can call it and append a copy of its first
  // reply.
  const auto mib = std::make_shared<ScriptedAgent::Script>(testing::v2cMib(table(60)));
  ScriptedAgent agent([mib](const Bytes& request, int index) {
    std::vector<Reply> replies = (*mib)(request, index);
    if (!replies.empty()) replies.push_back(replies.front());
    return replies;
  });
  // Debug output is turned on here so the dropped-answer line is printed.
  snmpDebugEnabled = true;
  ConsoleCapture console;
  const SnmpResult r = snmpWalk("127.0.0.1", "public", kRoot, agentOptions(agent), 1000);
  ASSERT_TRUE(r.success) << r.error;
  ASSERT_EQ(r.varBinds.size(), 60u);
  // Every row appears once and in order, so no duplicate was taken for the next page.
  for (std::size_t i = 0; i < r.varBinds.size(); ++i)
    EXPECT_EQ(oidToString(r.varBinds[i].oid), "1.3.6.1.2.1.2.2.1.2." + std::to_string(i + 1));
  EXPECT_EQ(agent.receivedCount(), 3);
  // All requests leave from one sender port, the walk's single socket.
  EXPECT_EQ(agent.senderPortCount(), 1u);
  EXPECT_TRUE(console.contains("<<< DROPPED a late answer from 127.0.0.1"));
}

class V3Walk : public Walk {
 protected:
  // The agent's side of user walker, with MD5 authentication and no privacy.
  V3Agent agentState{hexBytes("80 00 1F 88 04 74 65 73 74"), 1, 100, {"walker", apMd5, "auth-pass-1", ppNone, "", slAuthNoPriv}};
  std::vector<VarBind> mib = table(30);

  // Discovery, then `serve(request, bulkIndex)` decides whether a request is answered.
  ScriptedAgent::Script script(std::function<bool(const SnmpV3Message&, int)> serve) {
    // The GETBULK counter sits behind a shared_ptr so every copy of the returned lambda counts the
    // same requests; other requests get index -1.
    auto bulkCount = std::make_shared<int>(0);
    // Sorts the MIB by OID before any answer is built from it.
    std::sort(mib.begin(), mib.end(), [](const VarBind& a, const VarBind& b) { return a.oid < b.oid; });
    return [this, serve, bulkCount](const Bytes& request, int) -> std::vector<Reply> {
      // Discovery requests are always answered; a message that cannot be read gets no reply.
      if (agentState.isDiscovery(request)) return {{agentState.discoveryReport(request)}};
      const auto m = agentState.read(request);
      if (!m) return {};
      const int index = m->scopedPdu.pdu.pduType == kPduGetBulkRequest ? (*bulkCount)++ : -1;
      // A refused request gets no reply, which the walk sees as a timeout.
      if (!serve(*m, index)) return {};
      return {{agentState.answerAtUserLevel(*m, testing::responsePdu(testing::mibAnswer(mib, m->scopedPdu.pdu)))}};
    };
  }
};

TEST_F(V3Walk, WalksAndReportsAnEmptySubtreeAsNoData) {
  ScriptedAgent agent(script([](const SnmpV3Message&, int) { return true; }));
  const SnmpResult r = snmpV3Walk("127.0.0.1", agentState.user, kRoot, agentOptions(agent), 1000);
  ASSERT_TRUE(r.success) << r.error;
  EXPECT_EQ(r.varBinds.size(), 30u);
  // A scalar OID has no subtree, and this walk reports that as a failure, unlike the community
  // walk's empty success; a cap of 0 gives the same error.
  const SnmpResult scalar = snmpV3Walk("127.0.0.1", agentState.user, parseOid("1.3.6.1.2.1.1.1.0"), agentOptions(agent), 1000);
  EXPECT_FALSE(scalar.success);
  EXPECT_EQ(scalar.error, "No data returned");
  EXPECT_EQ(snmpV3Walk("127.0.0.1", agentState.user, kRoot, agentOptions(agent), 0).error, "No data returned");
}

TEST_F(V3Walk, DuplicatedAnswersAreDroppedOnTheWalksOneSocket) {
  const auto inner = std::make_shared<ScriptedAgent::Script>(script([](const SnmpV3Message&, int) { return true; }));
  ScriptedAgent agent([inner](const Bytes& request, int index) {
    std::vector<Reply> replies = (*inner)(request, index);
    if (!replies.empty()) replies.push_back(replies.front());
    return replies;
  });
  const SnmpResult r = snmpV3Walk("127.0.0.1", agentState.user, kRoot, agentOptions(agent), 1000);
  ASSERT_TRUE(r.success) << r.error;
  ASSERT_EQ(r.varBinds.size(), 30u);
  EXPECT_EQ(oidToString(r.varBinds.back().oid), "1.3.6.1.2.1.2.2.1.2.30");
  EXPECT_EQ(agent.receivedCount(), 3);  // discovery and two pages
  EXPECT_EQ(agent.senderPortCount(), 1u);
}

TEST_F(V3Walk, TwoFailedRequestsAreRepeatedFromTheSameOid) {
  // The first two GETBULK requests go unanswered; the third succeeds and all 30 rows arrive, so
  // the repeats restarted from the same OID.
  ScriptedAgent agent(script([](const SnmpV3Message&, int bulkIndex) { return bulkIndex != 0 && bulkIndex != 1; }));
  const SnmpResult r = snmpV3Walk("127.0.0.1", agentState.user, kRoot, agentOptions(agent, 1, 150), 1000);
  ASSERT_TRUE(r.success) << r.error;
  EXPECT_EQ(r.varBinds.size(), 30u);
}

TEST_F(V3Walk, ThreeFailedBulkRequestsFallBackToGetNext) {
  // Only GETNEXT is served, so every GETBULK fails until the walk switches.
  ScriptedAgent agent(script([](const SnmpV3Message& m, int) { return m.scopedPdu.pdu.pduType == kPduGetNextRequest; }));
  ConsoleCapture console;
  const SnmpResult r = snmpV3Walk("127.0.0.1", agentState.user, kRoot, agentOptions(agent, 1, 150), 1000);
  ASSERT_TRUE(r.success) << r.error;
  EXPECT_EQ(r.varBinds.size(), 30u);
  EXPECT_TRUE(console.contains("[SNMPv3 Walk] GETBULK failed, falling back to GETNEXT: Failed after 1 attempts"));

  // Past the GETNEXT walk's own limit it ends at once.
  detail::setWalkTimeLimits({std::chrono::milliseconds(120000), std::chrono::milliseconds(1)});
  const SnmpResult late = snmpV3Walk("127.0.0.1", agentState.user, kRoot, agentOptions(agent, 1, 150), 1000);
  EXPECT_FALSE(late.success);
  EXPECT_EQ(late.error, "No data returned");
}

}  // namespace
}  // namespace snmp
