// The UDP exchange, engine discovery and the requests against a scripted agent that
// misbehaves on purpose: silence, wrong ids, error statuses, reports, forged or
// unprotected answers, answers from another port, garbage.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include "agent_scripts.hpp"
#include "scripted_agent.hpp"
#include "snmp/engine/debug.hpp"
#include "snmp/engine/engine_discovery.hpp"
#include "snmp/engine/requests.hpp"
#include "snmp/engine/udp_exchange.hpp"
#include "snmp/engine/usm_keys.hpp"
#include "test_support.hpp"

namespace snmp {
namespace {

using testing::agentOptions;
using testing::ConsoleCapture;
using testing::hexBytes;
using testing::Reply;
using testing::ScriptedAgent;
using testing::V3Agent;

const Oid kSysName = parseOid("1.3.6.1.2.1.1.5.0");

// Each test starts with debug output off and an empty engine cache so that v3 calls discover
// afresh; TearDown sets debug back on.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    snmpDebugEnabled = false;
    clearEngineCache();
  }
  void TearDown() override { snmpDebugEnabled = true; }
};

// The client sees only time-outs from this agent.
ScriptedAgent::Script silent() {
  return [](const Bytes&, int) { return std::vector<Reply>{}; };
}

// The captures are copies because the script outlives this call; errorStatus and idDelta each make
// the answer wrong in one way.
ScriptedAgent::Script answerWith(std::vector<VarBind> vbs, int errorStatus = 0, int idDelta = 0) {
  return [=](const Bytes& request, int) { return std::vector<Reply>{{testing::v2cAnswer(request, vbs, errorStatus, idDelta)}}; };
}

// hexDump shows at most the given number of bytes and otherwise adds a total-size suffix; with
// debug off, neither hexDump nor snmpDebug prints anything.
TEST_F(Exchange, HexDumpShowsAtMost64Bytes) {
  snmpDebugEnabled = true;
  ConsoleCapture console;
  hexDump("TX", Bytes(64, '\xAB'), 64);
  hexDump("TX", Bytes(65, '\x01'), 64);
  hexDump("TX", "", 64);
  snmpDebugEnabled = false;
  hexDump("TX", "x", 64);
  snmpDebug("hidden");
  const auto lines = console.lines();
  // Three lines: 64 bytes in full, 65 cut short, and the empty dump; the two calls made with debug
  // off add none.
  ASSERT_EQ(lines.size(), 3u);
  std::string pairs;
  for (int i = 0; i < 64; ++i) pairs += "AB ";
  EXPECT_EQ(lines[0], "[SNMP HEX] TX: " + pairs);
  EXPECT_NE(lines[1].find("01 ... (65 bytes total)"), std::string::npos);
  EXPECT_EQ(lines[1].find("01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 "
                          "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 "
                          "01 01 01 01 01 "),
            std::string::npos);  // never a 65th pair
  EXPECT_EQ(lines[2], "[SNMP HEX] TX: ");
}

// The community must appear neither in plain nor in hex form: the text shows asterisks and the hex
// dump shows its bytes as **.
TEST_F(Exchange, DebugLinesInOrderAndNeverTheCommunity) {
  ScriptedAgent agent(answerWith({{kSysName, newStringValue("router")}}));
  snmpDebugEnabled = true;
  ConsoleCapture console;
  const SnmpResult r = snmpGet("127.0.0.1", "s3cret-Community", {kSysName}, agentOptions(agent));
  ASSERT_TRUE(r.success) << r.error;
  std::vector<std::string> order;
  for (const std::string& l : console.lines()) {
    EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
    EXPECT_EQ(l.find(testing::hexOf("s3cret")), std::string::npos) << l;
    // Every occurrence of a marker is collected, so matching the expected list proves each
    // appeared exactly once, in send-then-receive order.
    for (const char* mark : {">>> SEND to", "HEX] TX:", "<<< RECV from", "HEX] RX:"})
      if (l.find(mark) != std::string::npos) order.push_back(mark);
  }
  EXPECT_EQ(order, (std::vector<std::string>{">>> SEND to", "HEX] TX:", "<<< RECV from", "HEX] RX:"}));
  EXPECT_TRUE(console.contains("Community: '********'"));
  EXPECT_TRUE(console.contains("** ** **"));
}

// The three datagrams are byte-identical, so attempts resend one request rather than build new
// ones. The elapsed time must cover three 200 ms waits plus 100 ms for each of the two gaps
// between attempts, 800 ms in all.
TEST_F(Exchange, SilentAgentGetsTheSameDatagramOncePerAttempt) {
  ScriptedAgent agent(silent());
  const SnmpResult r = snmpGet("127.0.0.1", "public", {kSysName}, agentOptions(agent, 3, 200));
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.error, "Failed after 3 attempts");
  const auto got = agent.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(got[1], got[2]);
  EXPECT_GE(r.responseTimeMs, 3 * 200 + 2 * 100);

  ScriptedAgent once(silent());
  EXPECT_EQ(snmpGetNext("127.0.0.1", "public", {kSysName}, agentOptions(once, 1, 100)).error, "Failed after 1 attempts");
  EXPECT_EQ(once.receivedCount(), 1);
  // Zero attempts sends nothing: the count stays at 1, and the error still names 0 attempts.
  EXPECT_EQ(snmpGet("127.0.0.1", "public", {kSysName}, agentOptions(once, 0, 100)).error, "Failed after 0 attempts");
  EXPECT_EQ(once.receivedCount(), 1);
}

TEST_F(Exchange, AnAnswerEndsTheCallWhateverItSays) {
  const struct {
    const char* name;
    ScriptedAgent::Script script;
    const char* error;
  } cases[] = {
      {"wrong request id", answerWith({}, 0, 1), "Request ID mismatch"},
      {"error status", answerWith({{kSysName, newNullValue()}}, 2), "SNMP error: noSuchName"},
      {"garbage", [](const Bytes&, int) { return std::vector<Reply>{{hexBytes("DE AD BE EF")}}; },
       "Failed to decode response: Not a valid SNMP message"},
      {"report pdu",
       [](const Bytes& req, int) { return std::vector<Reply>{{testing::v2cAnswer(req, {}, 0, 0, kPduReport)}}; },
       "Response is not a GET-RESPONSE PDU"},
  };
  // Whatever arrives, whether wrong, an error or undecodable, ends the call at once; further
  // attempts are only for silence.
  for (const auto& c : cases) {
    ScriptedAgent agent(c.script);
    const SnmpResult r = snmpGet("127.0.0.1", "public", {kSysName}, agentOptions(agent, 3));
    EXPECT_FALSE(r.success) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(agent.receivedCount(), 1) << c.name << ": an answer is not followed by another attempt";
  }
}

TEST_F(Exchange, OnlyTheTargetPortIsHeard) {
  ScriptedAgent elsewhere([](const Bytes& req, int) {
    return std::vector<Reply>{{testing::v2cAnswer(req, {{kSysName, newStringValue("spoofed")}}), true}};
  });
  // With only the spoofed reply, the call times out as if nothing came.
  EXPECT_EQ(snmpGet("127.0.0.1", "public", {kSysName}, agentOptions(elsewhere, 1, 300)).error, "Failed after 1 attempts");

  ScriptedAgent both([](const Bytes& req, int) {
    return std::vector<Reply>{{testing::v2cAnswer(req, {{kSysName, newStringValue("spoofed")}}), true},
                              {testing::v2cAnswer(req, {{kSysName, newStringValue("genuine")}})}};
  });
  // The spoofed copy arrives first, but only the genuine reply is taken.
  const SnmpResult r = snmpGet("127.0.0.1", "public", {kSysName}, agentOptions(both, 1, 2000));
  ASSERT_TRUE(r.success) << r.error;
  EXPECT_EQ(r.varBinds.at(0).value.strVal(), "genuine");
}

TEST_F(Exchange, NetworkFailures) {
  // A port nobody listens on: the refusal reads like silence.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  // Binding port 0 lets the kernel pick a free port; once the socket is closed nobody listens
  // there, so the refusal that comes back must read as a plain time-out.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  const UdpResult refused = sendUdpRequest("127.0.0.1", ntohs(addr.sin_port), "x", 1000);
  EXPECT_EQ(refused.error, "Timeout - no response from device");

  // An IPv6 literal fails at once with an error starting "Network error: " rather than waiting out
  // the time-out.
  const UdpResult v6 = sendUdpRequest("::1", 161, "x", 100);
  EXPECT_FALSE(v6.success);
  EXPECT_EQ(v6.error.rfind("Network error: ", 0), 0u) << v6.error;

  // Port 0 is refused before anything is sent.
  EXPECT_EQ(snmpGet("127.0.0.1", "public", {kSysName}, SnmpOptions{100, 1, 0}).error, "Invalid port: 0");
}

// A peer that answers each datagram after `delay` with "answer" (never, when delay is negative).
class SlowPeer {
 public:
  // Binds a loopback socket on a kernel-chosen port and starts a thread that answers only the
  // first datagram it gets.
  explicit SlowPeer(std::chrono::milliseconds delay) : delay_(delay) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      char buf[512];
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      // The thread ends without answering when recvfrom fails, as it does after the destructor's
      // shutdown, or when the delay is negative.
      if (::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen) <= 0 || delay_.count() < 0)
        return;
      std::this_thread::sleep_for(delay_);
      ::sendto(fd_, "answer", 6, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    });
  }
  // shutdown wakes a thread still blocked in recvfrom so that join cannot hang; close comes after
  // join so the thread never touches a closed descriptor.
  ~SlowPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  std::chrono::milliseconds delay_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// SIGUSR1 arrives every 15 ms throughout each wait. With a no-op handler and SA_RESTART, the wait
// may be resumed or interrupted, and either way the call must keep its deadline.
TEST_F(Exchange, SignalsNeitherCutTheWaitShortNorStretchIt) {
  struct sigaction quiet{};
  quiet.sa_handler = [](int) {};
  quiet.sa_flags = SA_RESTART;
  struct sigaction previous{};
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &previous), 0);
  // The signals go to this thread, the one blocked inside sendUdpRequest.
  const pthread_t waiter = ::pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done) {
      ::pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  const auto timed = [](std::uint16_t port, std::int32_t timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    UdpResult r = sendUdpRequest("127.0.0.1", port, "question", timeoutMs);
    return std::make_pair(r, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  {
    SlowPeer peer(std::chrono::milliseconds(250));
    const auto [r, ms] = timed(peer.port(), 2000);
    EXPECT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.data, "answer");
    // At least 240 ms elapsed shows the interruptions did not end the wait before the 250 ms
    // answer.
    EXPECT_GE(ms, 240);
  }
  {
    SlowPeer peer(std::chrono::milliseconds(-1));
    const auto [r, ms] = timed(peer.port(), 300);
    EXPECT_EQ(r.error, "Timeout - no response from device");
    EXPECT_GE(ms, 295);
    EXPECT_LT(ms, 1500) << "each resumed wait must be what is left, not the whole time-out again";
  }
  {
    SlowPeer peer(std::chrono::milliseconds(50));
    const auto [r, ms] = timed(peer.port(), 0);
    EXPECT_EQ(r.error, "Timeout - no response from device") << "a time-out of 0 does not wait";
    // The peer answers after 50 ms, so finishing under 40 ms shows no wait happened at all.
    EXPECT_LT(ms, 40);
  }
  done = true;
  interrupter.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
}

// Entries live for less than 150 whole seconds; a discovery time in the future still counts as
// fresh; the key is host and port, and the host is matched case-sensitively.
TEST_F(Exchange, EngineCacheAgeAndKey) {
  const auto now = std::chrono::system_clock::now();
  EngineInfo e;
  e.engineId = "id";
  // Past 149 s but under 150 s counts as 149 whole seconds; the half second is room for a
  // loaded machine between taking `now` and the look-up.
  e.discoveredAt = now - std::chrono::milliseconds(149500);
  storeEngineCache("agent", 161, e);
  EXPECT_TRUE(lookupEngineCache("agent", 161).has_value());
  e.discoveredAt = now - std::chrono::seconds(150);
  storeEngineCache("agent", 161, e);
  EXPECT_FALSE(lookupEngineCache("agent", 161).has_value());
  e.discoveredAt = now + std::chrono::hours(1);  // the clock was set back
  storeEngineCache("agent", 161, e);
  EXPECT_TRUE(lookupEngineCache("agent", 161).has_value());
  EXPECT_FALSE(lookupEngineCache("AGENT", 161).has_value());
  EXPECT_FALSE(lookupEngineCache("agent", 1161).has_value());
}

class V3Exchange : public Exchange {
 protected:
  // One engine with a SHA-256/AES user at authPriv. cred is a separate copy for the client, so a
  // test can change one side alone.
  V3Agent agentState{hexBytes("80 00 1F 88 80 01 02 03 04 05 06 07"), 3, 1000,
                     {"ops", apSha256, "auth-pass-1", ppAes, "priv-pass-1", slAuthPriv}};
  SnmpV3Credentials cred = agentState.user;

  // An agent that answers discovery and then runs `onRequest` for the user's requests.
  ScriptedAgent::Script script(std::function<std::vector<Reply>(const SnmpV3Message&, const Bytes&, int)> onRequest) {
    // Discovery probes are answered here, before the test's handler runs; requests that fail to
    // decode or decrypt get no reply.
    return [this, onRequest](const Bytes& request, int index) -> std::vector<Reply> {
      if (agentState.isDiscovery(request)) return {{agentState.discoveryReport(request)}};
      const auto m = agentState.read(request);
      if (!m) return {};
      return onRequest(*m, request, index);
    };
  }
  // The reply uses the user's level, so at authPriv it is both authenticated and encrypted.
  std::vector<Reply> normal(const SnmpV3Message& m) {
    return {{agentState.answerAtUserLevel(m, testing::responsePdu({{kSysName, newStringValue("core-1")}}))}};
  }
};

TEST_F(V3Exchange, AuthPrivGetThroughDiscoveryAndCache) {
  // Each privacy protocol gets a cleared cache so that every round repeats discovery.
  for (SnmpPrivProtocol priv : {ppDes, ppAes, ppAes192, ppAes256}) {
    agentState.user.privProtocol = priv;
    cred.privProtocol = priv;
    clearEngineCache();
    ScriptedAgent agent(script([this](const SnmpV3Message& m, const Bytes&, int) { return normal(m); }));
    ConsoleCapture console;
    const SnmpResult r = snmpV3Get("127.0.0.1", cred, {kSysName}, agentOptions(agent));
    ASSERT_TRUE(r.success) << privProtocolName(priv) << ": " << r.error;
    EXPECT_EQ(r.varBinds.at(0).value.strVal(), "core-1");
    // id=12 is the engine id's length in bytes.
    EXPECT_TRUE(console.contains("[SNMPv3] Engine discovered: id=12 boots=3 time=1000"));
    EXPECT_TRUE(console.contains("[SNMPv3] ScopedPDU decoded, varBinds=1"));
    EXPECT_TRUE(snmpV3GetNext("127.0.0.1", cred, {kSysName}, agentOptions(agent)).success);
    EXPECT_EQ(agent.receivedCount(), 3) << "the second request uses the cached engine";
  }
}

// Each case starts from an empty cache with two attempts allowed, yet the agent sees exactly two
// datagrams, so a bad answer is never retried, and no failure returns varbinds.
TEST_F(V3Exchange, AnswersThatAreNotOursOrNotGenuineAreRefused) {
  const struct {
    const char* name;
    std::function<std::vector<Reply>(const V3Agent&, const SnmpV3Message&)> reply;
    const char* error;
  } cases[] = {
      {"wrong digest report",
       [](const V3Agent& a, const SnmpV3Message& m) {
         // These reports go out unauthenticated (flags 0), yet the client still turns them into
         // their error texts.
         return std::vector<Reply>{{a.answer(m, testing::reportPdu("1.3.6.1.6.3.15.1.1.5.0"), 0)}};
       },
       "SNMPv3 report usmStatsWrongDigests (1.3.6.1.6.3.15.1.1.5.0): wrong authentication password or protocol"},
      {"unknown user report",
       [](const V3Agent& a, const SnmpV3Message& m) {
         return std::vector<Reply>{{a.answer(m, testing::reportPdu("1.3.6.1.6.3.15.1.1.3.0"), 0)}};
       },
       "SNMPv3 report usmStatsUnknownUserNames (1.3.6.1.6.3.15.1.1.3.0): unknown user name"},
      {"decryption error report",
       [](const V3Agent& a, const SnmpV3Message& m) {
         return std::vector<Reply>{{a.answer(m, testing::reportPdu("1.3.6.1.6.3.15.1.1.6.0"), 1)}};
       },
       "SNMPv3 report usmStatsDecryptionErrors (1.3.6.1.6.3.15.1.1.6.0): wrong privacy password or protocol"},
      {"forged digest",
       [](const V3Agent& a, const SnmpV3Message& m) {
         // A different auth password derives different keys, so the digest the client computes
         // does not match.
         V3Agent forger = a;
         forger.user.authPassword = "not-the-password";
         return std::vector<Reply>{{forger.answerAtUserLevel(m, testing::responsePdu({}))}};
       },
       "Response failed authentication (digest does not match)"},
      {"unauthenticated response",
       [](const V3Agent& a, const SnmpV3Message& m) {
         // Flags 0 lacks authentication; the next case has authentication (1) but no privacy,
         // which the user's authPriv level also refuses.
         return std::vector<Reply>{{a.answer(m, testing::responsePdu({{kSysName, newStringValue("x")}}), 0)}};
       },
       "Unauthenticated response refused"},
      {"unencrypted response",
       [](const V3Agent& a, const SnmpV3Message& m) {
         return std::vector<Reply>{{a.answer(m, testing::responsePdu({{kSysName, newStringValue("x")}}), 1)}};
       },
       "Unencrypted response refused at authPriv"},
      {"other msgID",
       [](const V3Agent& a, const SnmpV3Message& m) {
         SnmpV3Message other = m;
         // XOR with 0x55 gives a msgID the client never sent.
         other.msgId ^= 0x55;
         return std::vector<Reply>{{a.answerAtUserLevel(other, testing::responsePdu({}))}};
       },
       "Response msgID does not match the request"},
      {"other request-id",
       [](const V3Agent& a, const SnmpV3Message& m) {
         Pdu p = testing::responsePdu({});
         // Setting a request-id stops answer from copying the request's.
         p.requestId = m.scopedPdu.pdu.requestId ^ 0x55;
         return std::vector<Reply>{{a.answerAtUserLevel(m, p)}};
       },
       "Request ID mismatch"},
      {"error status",
       [](const V3Agent& a, const SnmpV3Message& m) {
         return std::vector<Reply>{{a.answerAtUserLevel(m, testing::responsePdu({}, 2))}};
       },
       "SNMP error: noSuchName"},
      {"garbage", [](const V3Agent&, const SnmpV3Message&) { return std::vector<Reply>{{hexBytes("30 03 02 01 03")}}; },
       "Failed to decode response: Header not a sequence"},
  };
  for (const auto& c : cases) {
    clearEngineCache();
    ScriptedAgent agent(script([&](const SnmpV3Message& m, const Bytes&, int) { return c.reply(agentState, m); }));
    const SnmpResult r = snmpV3Get("127.0.0.1", cred, {kSysName}, agentOptions(agent, 2));
    EXPECT_FALSE(r.success) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_TRUE(r.varBinds.empty());
    EXPECT_EQ(agent.receivedCount(), 2) << c.name << ": discovery and one request";
  }
}

// The first request carries the discovered boots, 3, and draws a time-window report from boots 4,
// time 5. The client takes the new values and resends once, and the agent accepts the resend
// because its boots is now 4.
TEST_F(V3Exchange, TimeWindowReportResynchronisesOnce) {
  ScriptedAgent agent(script([this](const SnmpV3Message& m, const Bytes&, int) -> std::vector<Reply> {
    if (m.usm.engineBoots != 4) {
      V3Agent rebooted = agentState;
      rebooted.boots = 4;
      rebooted.time = 5;
      return {{rebooted.answer(m, testing::reportPdu("1.3.6.1.6.3.15.1.1.2.0"), 1)}};
    }
    return normal(m);
  }));
  const SnmpResult r = snmpV3Get("127.0.0.1", cred, {kSysName}, agentOptions(agent));
  ASSERT_TRUE(r.success) << r.error;
  // Three datagrams: discovery, the stale request and the resend.
  EXPECT_EQ(agent.receivedCount(), 3);
  EXPECT_EQ(lookupEngineCache("127.0.0.1", agent.port())->engineBoots, 4);

  // An agent that keeps reporting gives the report's error after the one resend.
  clearEngineCache();
  // A second report after the resend is not chased further: again three datagrams, and the
  // report's error.
  ScriptedAgent stubborn(script([this](const SnmpV3Message& m, const Bytes&, int) {
    return std::vector<Reply>{{agentState.answer(m, testing::reportPdu("1.3.6.1.6.3.15.1.1.2.0"), 1)}};
  }));
  const SnmpResult r2 = snmpV3Get("127.0.0.1", cred, {kSysName}, agentOptions(stubborn));
  EXPECT_NE(r2.error.find("usmStatsNotInTimeWindows"), std::string::npos) << r2.error;
  EXPECT_EQ(stubborn.receivedCount(), 3);
}

// Even with 3 attempts, a silent agent sees only the discovery probe, and no request follows
// without an engine.
TEST_F(V3Exchange, DiscoveryIsOneExchangeAndNothingIsSentWithoutAnEngine) {
  ScriptedAgent agent(silent());
  const SnmpResult r = snmpV3Get("127.0.0.1", cred, {kSysName}, agentOptions(agent, 3, 200));
  EXPECT_EQ(r.error, "Engine discovery failed: Timeout - no response from device");
  EXPECT_EQ(agent.receivedCount(), 1);

  // A default V3Agent has an empty engine id; discovery still succeeds and caches the empty id.
  ScriptedAgent emptyId([](const Bytes& request, int) {
    V3Agent anonymous;
    return std::vector<Reply>{{anonymous.discoveryReport(request)}};
  });
  const EngineDiscoveryResult d = discoverEngine("127.0.0.1", emptyId.port(), 500);
  EXPECT_TRUE(d.success);
  EXPECT_TRUE(d.engine.engineId.empty());
  EXPECT_TRUE(lookupEngineCache("127.0.0.1", emptyId.port()).has_value());
}

// Each credential set is rejected by validation, so the agent receives nothing across all four
// calls.
TEST_F(V3Exchange, UnusableCredentialsAreRefusedBeforeSending) {
  ScriptedAgent agent(silent());
  const struct {
    SnmpV3Credentials cred;
    const char* error;
  } cases[] = {
      {{"u", apSha, "pw-123456", ppNone, "", slAuthPriv}, "slAuthPriv needs a privacy protocol"},
      {{"u", apNone, "pw-123456", ppNone, "", slAuthNoPriv}, "slAuthNoPriv needs an authentication protocol"},
      {{"u", apSha, "", ppNone, "", slAuthNoPriv}, "slAuthNoPriv needs an authentication password"},
      {{"u", apSha, "pw", ppNone, "", static_cast<SnmpSecurityLevel>(2)}, "Unknown security level: 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(snmpV3Get("127.0.0.1", c.cred, {kSysName}, agentOptions(agent)).error, c.error);
  EXPECT_EQ(agent.receivedCount(), 0);
}

// Eight threads each make ten GETs against one agent, after the USM key cache is cleared, so key
// derivation and engine discovery run concurrently; all 80 must succeed.
TEST_F(V3Exchange, ConcurrentCallsShareTheCachesSafely) {
  ScriptedAgent agent(script([this](const SnmpV3Message& m, const Bytes&, int) { return normal(m); }));
  clearUsmKeyCache();
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        if (snmpV3Get("127.0.0.1", cred, {kSysName}, agentOptions(agent, 2, 2000)).success) ++ok;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok.load(), 80);
}

// A caller's session keeps one socket across its GETs. Every answer here comes twice: the
// copy waits on the kept socket and is read first by the next GET, which must drop it by
// its msgID rather than take it as its answer (it would fail as not its own). The GET's
// console lines are those of a GET without a session.
TEST_F(V3Exchange, ASessionKeepsOneSocketAndDropsTheCopiesOfEarlierAnswers) {
  ScriptedAgent agent(script([this](const SnmpV3Message& m, const Bytes&, int) {
    std::vector<Reply> replies = normal(m);
    // The duplicate is the late copy that the next GET in the session must drop.
    replies.push_back(replies.front());
    return replies;
  }));
  SnmpV3Session session("127.0.0.1");
  snmpDebugEnabled = true;
  {
    ConsoleCapture console;
    for (int i = 0; i < 5; ++i) {
      const SnmpResult r = snmpV3Get(session, cred, {kSysName}, agentOptions(agent));
      ASSERT_TRUE(r.success) << i << ": " << r.error;
      EXPECT_EQ(r.varBinds.at(0).value.strVal(), "core-1");
    }
    EXPECT_TRUE(console.contains("<<< DROPPED a late answer from 127.0.0.1"));
  }
  EXPECT_EQ(agent.receivedCount(), 6);  // discovery and five GETs
  // A single sender port across the six datagrams shows the session reused its socket.
  EXPECT_EQ(agent.senderPortCount(), 1u);

  snmpDebugEnabled = false;
  // Lengths differ by a byte or two from GET to GET with the random ids' encoding, so the
  // numbers are left out of the comparison.
  const auto linesOf = [&](const std::function<SnmpResult()>& get) {
    ConsoleCapture console;
    EXPECT_TRUE(get().success);
    std::vector<std::string> lines;
    for (const std::string& line : console.lines()) lines.push_back(std::regex_replace(line, std::regex("[0-9]+"), "#"));
    return lines;
  };
  const auto alone = linesOf([&] { return snmpV3Get("127.0.0.1", cred, {kSysName}, agentOptions(agent)); });
  const auto inSession = linesOf([&] { return snmpV3Get(session, cred, {kSysName}, agentOptions(agent)); });
  // Once digits are masked, a GET in the session prints the same five lines as a GET without one.
  EXPECT_EQ(inSession, alone);
  EXPECT_EQ(alone.size(), 5u);
}

// Each line is out before what comes after it happens: the request line before the agent gets
// the request, a failed attempt's line before the next attempt, and the answer's lines before
// the call returns.
TEST_F(V3Exchange, GetLinesAreOutBeforeWhatFollowsThem) {
  // Console lines and agent events arrive from different threads, so the list is guarded by a
  // mutex.
  struct Timeline {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event) {
      std::lock_guard lock(mutex);
      // Byte counts and response lengths vary with the random ids, so they are masked.
      events.push_back(std::regex_replace(event, std::regex("[0-9]+ bytes|responseLen=[0-9]+"), "#"));
    }
    static void sink(std::string_view line, bool, void* self) {
      if (line.starts_with("[SNMPv3]")) static_cast<Timeline*>(self)->add(std::string(line));  // not the key cache's
    }
  } timeline;
  int requests = 0;
  ScriptedAgent agent(script([&](const SnmpV3Message& m, const Bytes&, int) {
    timeline.add("agent: request");
    // The first request is dropped, so attempt 0 times out and attempt 1 succeeds.
    return ++requests == 1 ? std::vector<Reply>{} : normal(m);
  }));
  // The sink runs as each line is printed, so the line's place among the agent's events shows when
  // it was emitted.
  util::setConsoleSink(&Timeline::sink, &timeline);
  const SnmpResult r = snmpV3Get("127.0.0.1", cred, {kSysName}, agentOptions(agent, 2, 200));
  timeline.add("returned");
  util::setConsoleSink(nullptr, nullptr);
  ASSERT_TRUE(r.success) << r.error;
  std::lock_guard lock(timeline.mutex);
  EXPECT_EQ(timeline.events, (std::vector<std::string>{
                                 "[SNMPv3] GET request to 127.0.0.1 user='ops' oids=1",
                                 "[SNMPv3] Discovering engine for 127.0.0.1",
                                 "[SNMPv3] Engine discovered: id=12 boots=3 time=1000",
                                 "agent: request",
                                 "[SNMPv3] Send attempt 0 success=false # err='Timeout - no response from device'",
                                 "agent: request",
                                 "[SNMPv3] Send attempt 1 success=true # err=''",
                                 "[SNMPv3] Decrypting response...",
                                 "[SNMPv3] Decrypted # -> #",
                                 "[SNMPv3] ScopedPDU decoded, varBinds=1",
                                 "returned",
                             }));
}

}  // namespace
}  // namespace snmp
