// The discovery debug log shared by the SNMP polls and the network map, and the neighbour
// discovery over all devices against a scripted agent: positions, progress, a listener that
// fails for one device, and nobody listening.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "agent_scripts.hpp"
#include "netmap/neighbors.hpp"
#include "snmp/monitoring/discovery_log.hpp"
#include "snmp/monitoring/neighbour_poll.hpp"
#include "store_fixture.hpp"

namespace {

using namespace snmp;
using namespace snmp::monitoring;

// Fixture for the debug log, which lives at Velmora/discovery_debug.log inside the test's data
// folder.
class DiscoveryTrace : public store_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    netmap::closeNetMapDebugLog();  // the log follows this test's data folder
  }
  // Closes the log again so it is not left open on this test's folder.
  void TearDown() override {
    netmap::closeNetMapDebugLog();
    StoreTest::TearDown();
  }
  std::vector<std::string> lines() {
    std::istringstream in(test_support::readFile(dir.path / "Velmora" / "discovery_debug.log"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The messages without their time stamps (every stamped line checked on the way).
  std::vector<std::string> messages() {
    // A stamp is "[", 19 characters of date and time and "] ", so 22 characters precede each
    // message.
    static const std::regex stamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
      EXPECT_TRUE(std::regex_search(line, stamp)) << line;
      out.push_back(line.substr(22));
    }
    return out;
  }
};

TEST_F(DiscoveryTrace, LinesOfAllWritersShareTheFileWhole) {
  discoveryLog("[SNMP MAC] Empty MAC table from sw1");
  discoveryLog("");
  // netMapDebugLog writes to the same file, with "[STORE] " before its message.
  netmap::netMapDebugLog("Stored successfully");
  // An embedded newline splits the entry, and only its first line carries a stamp.
  discoveryLog("two\nlines");
  const auto all = lines();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].substr(22), "[SNMP MAC] Empty MAC table from sw1");
  EXPECT_EQ(all[1].size(), 22u);  // the stamp and "] " only
  EXPECT_EQ(all[2].substr(22), "[STORE] Stored successfully");
  EXPECT_EQ(all[3].substr(22), "two");
  EXPECT_EQ(all[4], "lines");

  // Many threads at once: every line arrives whole.
  std::vector<std::jthread> writers;
  // 8 threads × 200 lines = 1600 lines, alternating between the two writers.
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        if (i % 2) discoveryLog("writer " + std::to_string(t) + " line " + std::to_string(i) + " end");
        else netmap::netMapDebugLog("writer " + std::to_string(t) + " line " + std::to_string(i) + " end");
      }
    });
  }
  // Destroying the jthreads joins them, so every write is done before the file is read.
  writers.clear();
  const auto after = lines();
  EXPECT_EQ(after.size(), 5u + 1600u);
  // A full match on each line shows that no two writes were interleaved within a line.
  static const std::regex whole(R"(^\[[-0-9: ]{19}\] (\[STORE\] )?writer \d line \d+ end$)");
  for (std::size_t i = 5; i < after.size(); ++i) EXPECT_TRUE(std::regex_match(after[i], whole)) << after[i];
}

TEST_F(DiscoveryTrace, AnUnwritableFolderLosesTheLineOnly) {
  std::filesystem::remove_all(dir.path / "Velmora");
  // A plain file where the folder should be makes the write fail, and the call must not throw.
  test_support::writeFile(dir.path / "Velmora", "a file where the folder should be");
  EXPECT_NO_THROW(discoveryLog("lost"));
  std::filesystem::remove(dir.path / "Velmora");
  // Once the file is gone the next write succeeds, and "lost" is absent from the log.
  discoveryLog("kept");
  EXPECT_EQ(messages(), std::vector<std::string>{"kept"});
}

class AllNeighbours : public DiscoveryTrace {
 protected:
  void SetUp() override {
    DiscoveryTrace::SetUp();
    // A poller over the fixture's store with the poller-wide version v2c.
    poller = newSnmpPollerFrom(store, 60000, nlohmann::ordered_json{{"version", "v2c"}});
  }
  void addOnline(const std::string& name, std::uint16_t port) {
    // Online Juniper devices, all pointing at the same scripted agent on 127.0.0.1.
    exec("INSERT INTO snmp_devices (ip, name, snmp_port, snmp_community, vendor, status) "
         "VALUES ('127.0.0.1', ?, ?, 'lab', 'juniper', 'online')",
         {name, static_cast<std::int64_t>(port)});
  }
  SnmpPollerPtr poller;
};

TEST_F(AllNeighbours, AListenerThatFailsCostsOneDeviceOnly) {
  // An agent without LLDP rows: each poll succeeds with no neighbours.
  snmp::testing::ScriptedAgent agent(snmp::testing::v2cMib({}));
  for (const char* name : {"a", "b", "c"}) addOnline(name, agent.port());
  // The offline device is skipped, so progress counts 3 devices.
  exec("INSERT INTO snmp_devices (ip, name, status) VALUES ('127.0.0.1', 'z-offline', 'offline')");

  std::vector<std::pair<std::int64_t, std::string>> reports;
  pollAllDevicesNeighbors(*poller, "task_1_1", [&](std::int64_t percent, const std::string& message) {
    reports.emplace_back(percent, message);
    // The second report, for b, throws; the poll logs the exception and goes on with c.
    if (reports.size() == 2) throw std::runtime_error("task store gone");
  });
  // b is announced at 2/3 and fails; c takes the same position and progress.
  EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::string>>{
                         {10, "Polling device 1/3: a"}, {36, "Polling device 2/3: b"}, {36, "Polling device 2/3: c"}}));
  const auto trace = messages();
  const auto at = std::find(trace.begin(), trace.end(), "EXCEPTION in pollDeviceNeighbors!");
  ASSERT_NE(at, trace.end());
  // The exception block is framed by lines of 34 exclamation marks.
  EXPECT_EQ(*(at - 1), std::string(34, '!'));
  EXPECT_EQ(*(at + 1), "Device: b");
  EXPECT_EQ(*(at + 2), "Error: task store gone");
  EXPECT_EQ(*(at + 3), std::string(34, '!'));
  // b is not counted, so 2 of the 3 devices were polled.
  EXPECT_EQ(std::vector<std::string>(trace.end() - 4, trace.end()),
            (std::vector<std::string>{"pollAllDevicesNeighbors COMPLETE", "Total neighbors: 0", "Devices polled: 2",
                                      std::string(40, '=')}));
}

// With no online device the listener is never called, and the log holds only the header and the
// closing summary.
TEST_F(AllNeighbours, NoOnlineDeviceReportsNothing) {
  exec("INSERT INTO snmp_devices (ip, name, status) VALUES ('127.0.0.1', 'x', 'offline')");
  int calls = 0;
  pollAllDevicesNeighbors(*poller, "t", [&](std::int64_t, const std::string&) { ++calls; });
  EXPECT_EQ(calls, 0);
  const auto trace = messages();
  EXPECT_EQ(trace, (std::vector<std::string>{std::string(40, '='), "Starting pollAllDevicesNeighbors", "taskId: t",
                                             "Total devices from database: 1", "Online devices to poll: 0",
                                             std::string(40, '='), "pollAllDevicesNeighbors COMPLETE",
                                             "Total neighbors: 0", "Devices polled: 0", std::string(40, '=')}));
}

}  // namespace
