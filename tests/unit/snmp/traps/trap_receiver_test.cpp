// The receiving thread's life on a real UDP port, and one datagram's way through the
// pipeline: community per sender, filters and their hit counts, counting and storing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "snmp/store/trap_filters.hpp"
#include "snmp/traps/trap_credentials.hpp"
#include "snmp/traps/trap_filter_list.hpp"
#include "snmp/traps/trap_processing.hpp"
#include "snmp/traps/trap_receiver.hpp"
#include "store_fixture.hpp"
#include "trap_builders.hpp"
#include "util/json.hpp"

using namespace snmp;
using namespace snmp::traps;
using namespace trap_test;

namespace {

// Wraps an IPv4 UDP socket and closes the descriptor on destruction, so a port bound through it
// stays taken only while the object lives.
struct UdpSocket {
  UdpSocket() { fd = ::socket(AF_INET, SOCK_DGRAM, 0); }
  ~UdpSocket() { ::close(fd); }
  // The zeroed sockaddr has port 0, so the kernel picks a free port; getsockname reads that port
  // back.
  int bindAny() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
  }
  void sendTo(int port, const std::string& data) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  int fd;
};

// Returns a port that was free a moment ago by binding it and releasing it when the socket is
// destroyed. Another process could take it before the receiver binds.
int freePort() {
  UdpSocket s;
  return s.bindAny();
}

class TrapReceiverTest : public store_test::StoreTest {
 protected:
  // Clears the credentials, filters and cooldowns left by earlier tests. Then it registers edge-sw
  // at loopback with the community "devcomm" stored encrypted, which v2cTrap("devcomm") must
  // match.
  void SetUp() override {
    StoreTest::SetUp();
    clearV3TrapCredentials();
    clearTrapFilters();
    clearUnknownSenderCooldowns();
    deviceId = addDevice("edge-sw", "127.0.0.1");
    exec("UPDATE snmp_devices SET snmp_community=? WHERE id=?", {core::encryptPassword("devcomm"), deviceId});
  }
  // Tests that call handleTrapPacket directly pass port 1 and never start the thread.
  TrapReceiverPtr make(int port) { return newTrapReceiver(store, port); }
  std::int64_t deviceId = 0;
};

// Polls up to 500 times at 10 ms intervals, about five seconds in total, and returns true as soon
// as the condition holds.
template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(TrapReceiverTest, StartStopAndStartAgainOnARealPort) {
  const int port = freePort();
  auto receiver = make(port);
  util::Json status = getTrapReceiverStatus(*receiver);
  EXPECT_EQ(status.dump(), R"({"running":false,"state":"trsStopped","port":)" + std::to_string(port) +
                               R"(,"trapCount":0,"lastTrapTime":""})");
  EXPECT_EQ(startTrapReceiver(*receiver), trsRunning);
  // A second start while running still reports trsRunning. The log check below shows it creates no
  // second thread.
  EXPECT_EQ(startTrapReceiver(*receiver), trsRunning);

  UdpSocket sender;
  // Only the third datagram is a valid trap with the configured community, so the count reaches
  // exactly 1. The 15-byte text is still logged as received.
  sender.sendTo(port, "");  // an empty datagram is ignored
  sender.sendTo(port, "not snmp at all");
  sender.sendTo(port, v2cTrap("devcomm", linkDownVarbinds()));
  EXPECT_TRUE(eventually([&] { return receiver->trapCount() == 1; }));

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(stopTrapReceiver(*receiver), trsStopped);
  // The stop must return well under 900 ms, so it cannot simply wait out a long blocking read.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900)) << "a stop wakes the thread";
  // Starting again on the same port shows the stop released the socket.
  EXPECT_EQ(startTrapReceiver(*receiver), trsRunning) << "the port is free again after a stop";
  sender.sendTo(port, v2cTrap("devcomm", linkDownVarbinds()));
  EXPECT_TRUE(eventually([&] { return receiver->trapCount() == 2; }));
  status = getTrapReceiverStatus(*receiver);
  EXPECT_TRUE(status["running"].get<bool>());
  EXPECT_NE(status["lastTrapTime"].get<std::string>(), "");
  EXPECT_EQ(stopTrapReceiver(*receiver), trsStopped);

  // Read after the thread has ended: one thread per start, never a second one.
  const std::string log = console.all();
  // Counts occurrences of the creation message. Each search resumes one character past the
  // previous hit, so no hit is counted twice.
  std::size_t created = 0;
  for (std::size_t p = 0; (p = log.find("Trap receiver thread created", p)) != std::string::npos; ++p) ++created;
  EXPECT_EQ(created, 2u);
  EXPECT_TRUE(console.has("Trap receiver already running"));
  EXPECT_TRUE(console.has("Received 15 bytes from 127.0.0.1"));
  EXPECT_FALSE(console.has("Received 0 bytes"));
  EXPECT_EQ(count("snmp_trap_history"), 2);
}

TEST_F(TrapReceiverTest, APortInUseEndsInErrorNotInTheProcess) {
  UdpSocket holder;
  const int port = holder.bindAny();
  auto receiver = make(port);
  // The holder keeps the port bound, so the bind fails and start returns trsError instead of
  // ending the process.
  EXPECT_EQ(startTrapReceiver(*receiver), trsError);
  const util::Json status = getTrapReceiverStatus(*receiver);
  EXPECT_FALSE(status["running"].get<bool>());
  EXPECT_EQ(status["state"], "trsError");
  EXPECT_NE(receiver->lastError(), "");
  EXPECT_TRUE(console.has("Failed to bind trap receiver: "));
  // Stopping a receiver that never ran leaves trsError in place.
  EXPECT_EQ(stopTrapReceiver(*receiver), trsError) << "nothing ran, the failure stays visible";
}

TEST_F(TrapReceiverTest, CommunityMustBeConfiguredForTheSender) {
  auto receiver = make(1);
  // Only the first trap is accepted. The second comes from an address with no device, and the
  // third carries a community edge-sw does not use.
  handleTrapPacket(*receiver, v2cTrap("devcomm", linkDownVarbinds()), "127.0.0.1");
  handleTrapPacket(*receiver, v2cTrap("devcomm", linkDownVarbinds()), "127.0.0.2");  // not that device's
  handleTrapPacket(*receiver, v2cTrap("public", linkDownVarbinds()), "127.0.0.1");
  EXPECT_EQ(receiver->trapCount(), 1);
  // The poller-wide community of snmp_config.json is configured for every sender.
  test_support::writeFile(dir.path / "snmp_config.json", R"({"version":"v2c","v2c_community_read":"pollers"})");
  loadV3CredentialsFromConfigFile(dir.path / "snmp_config.json");
  handleTrapPacket(*receiver, v2cTrap("pollers", linkDownVarbinds()), "127.0.0.2");
  EXPECT_EQ(receiver->trapCount(), 2);
  EXPECT_EQ(count("snmp_trap_history", "source_ip='127.0.0.2' AND device_id=-1"), 1);
}

TEST_F(TrapReceiverTest, FiltersDropMatchingTrapsAndCountHits) {
  auto receiver = make(1);
  // Both contains filters match the linkDown trap. Ageing the first one's created_at leaves the
  // later-created filter as the match, and only its hit count rises, as "0,1,0" in id order shows.
  const auto older = store::addTrapFilter(*store, "LINKDOWN", "", "contains", false).id;
  const auto newer = store::addTrapFilter(*store, "edge-sw", "", "contains", false).id;
  exec("UPDATE snmp_trap_filters SET created_at = datetime('now', '-1 hour') WHERE id = ?", {older});
  const auto exact = store::addTrapFilter(*store, "1.3.6.1.6.3.1.1.5.1 coldStart", "", "exact", true).id;
  // Filter changes in the store reach handleTrapPacket only after this reload.
  reloadTrapFilters(*store);
  handleTrapPacket(*receiver, v2cTrap("devcomm", linkDownVarbinds()), "127.0.0.1");
  EXPECT_TRUE(console.has("Filtered trap from 127.0.0.1 (matched filter " + std::to_string(newer) + ")"));
  EXPECT_EQ(value("SELECT group_concat(hit_count) FROM (SELECT hit_count FROM snmp_trap_filters ORDER BY id)"), "0,1,0");
  // A filtered trap is not counted, sets no last trap time and is not stored.
  EXPECT_EQ(receiver->trapCount(), 0);
  EXPECT_EQ(getTrapReceiverStatus(*receiver)["lastTrapTime"], "");
  EXPECT_EQ(count("snmp_trap_history"), 0);

  // With the newer filter disabled and the filters reloaded, the older "LINKDOWN" filter now
  // matches despite the difference in letter case.
  store::setTrapFilterEnabled(*store, newer, false);
  reloadTrapFilters(*store);
  handleTrapPacket(*receiver, v2cTrap("devcomm", linkDownVarbinds()), "127.0.0.1");
  EXPECT_EQ(value("SELECT hit_count FROM snmp_trap_filters WHERE id=?", {older}), "1") << "matched in any case";
  // The exact filter would need the whole text; a cold start carries more than its OID and type.
  handleTrapPacket(*receiver, v2cTrap("devcomm", trapVarbinds("1.3.6.1.6.3.1.1.5.1")), "127.0.0.1");
  EXPECT_EQ(value("SELECT hit_count FROM snmp_trap_filters WHERE id=?", {exact}), "0");
  // Of the three packets, only the cold start passed every filter, so the count is 1.
  EXPECT_EQ(receiver->trapCount(), 1);
}

// A valid VELMORA_TRAP_PORT is used as given. Zero, 70000, non-numeric, empty and unset values all
// fall back to the standard port 162.
TEST(TrapPort, FromTheEnvironmentOrTheStandardPort) {
  test_support::EnvGuard env;
  env.set("VELMORA_TRAP_PORT", "16162");
  EXPECT_EQ(trapPort(), 16162);
  for (const char* bad : {"0", "70000", "x", ""}) {
    env.set("VELMORA_TRAP_PORT", std::string(bad));
    EXPECT_EQ(trapPort(), 162) << bad;
  }
  env.set("VELMORA_TRAP_PORT", std::nullopt);
  EXPECT_EQ(trapPort(), 162);
}

}  // namespace
