/*
 * Tests the receiver's background loops and their single ticks: allowed-device discovery, the
 * reload signal file, scheduled maintenance, health warnings with a watchdog, and old-message
 * cleanup. SyslogServerProbe reaches into the server's queue, counters and last message time, to
 * set states that traffic would take minutes to build. The Loops fixture builds a fresh
 * switches.db, a receiver database over it, a raw connection for setup rows, and a server whose
 * queue starts empty. Ticks take explicit seconds, so interval rules are checked without waiting.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "syslog_receiver/background_loops.hpp"
#include "syslog_receiver/maintenance.hpp"
#include "syslog_receiver/receiver_log.hpp"
#include "test_support.hpp"

using namespace syslog_receiver;
using namespace std::chrono_literals;

namespace syslog_receiver {
// Puts the server's queue and counters into states that take minutes of traffic otherwise.
struct SyslogServerProbe {
  // Under the queue lock, replaces the queue with a fresh 10000-slot ring and then enqueues n
  // copies of one message. n of 0 leaves the queue empty.
  static void fillQueue(SyslogServer& server, int n) {
    util::LockGuard guard(server.queueLock_);
    server.messageQueue_ = newRingBuffer(10000);
    for (int i = 0; i < n; ++i) enqueue(server.messageQueue_, {"m", "10.0.0.1", {}});
  }
  static std::atomic<std::int64_t>& received(SyslogServer& server) { return server.receivedCount_; }
  static std::atomic<std::int64_t>& dropped(SyslogServer& server) { return server.droppedCount_; }
  // Writes the last message time while holding statsLock_.
  static void setLastMessageTime(SyslogServer& server, util::TimePoint at) {
    util::LockGuard guard(server.statsLock_);
    server.stats_.lastMessageTime = at;
  }
};
}  // namespace syslog_receiver

namespace {

// Polls every 5 ms until the condition holds or the timeout passes, then checks once more so a
// condition met at the deadline still counts.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

class Loops : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::useFixedTimeZone();
    path = dir.file("switches.db");
    db = newSyslogDatabase(path);
    initializeSyslogDatabase(*db);
    raw = util::Database::open(path);
    server = newSyslogServer(0, "127.0.0.1", 8, 10000);
    SyslogServerProbe::fillQueue(*server, 0);
  }
  void addDevice(const std::string& name, const std::string& ip) {
    raw.execute("INSERT INTO switches (name, ip, username, password) VALUES (?, ?, 'u', 'p')", {name, ip});
  }
  std::size_t allowedCount() { return server->allowedDevices().size(); }
  test_support::TempDir dir;
  std::string path;
  std::shared_ptr<SyslogDatabase> db;
  std::shared_ptr<SyslogServer> server;
  util::Database raw;
};

void insertMessage(util::Database& raw, const std::string& timestamp) {
  raw.execute("INSERT INTO syslog_messages (timestamp, device_ip, severity_level, severity_name, raw_message, parsed_message) "
              "VALUES (?, '10.0.0.1', 6, 'INFO', 'r', 'p')", {timestamp});
}

}  // namespace

TEST_F(Loops, AllowedSetAddsLoopbackOnlyWhenNotEmpty) {
  test_support::CapturedLog log;
  // With no switches the allowed set stays empty, and no loopback address is added.
  refreshAllowedDevices(*db, *server);
  EXPECT_EQ(allowedCount(), 0u);
  EXPECT_TRUE(log.contains("Updated allowed devices list: 0 devices (clean state)"));
  addDevice("a", "10.0.0.1");
  addDevice("b", "10.0.0.1");
  addDevice("lo", "127.0.0.1");
  refreshAllowedDevices(*db, *server);
  EXPECT_EQ(allowedCount(), 3u);
  EXPECT_EQ(server->allowedDevices().count("::1"), 1u);
  EXPECT_TRUE(log.contains("Updated allowed devices list: 3 devices (including localhost)"));
}

TEST_F(Loops, ReloadSignalIsAFileAndIsDeleted) {
  const auto signal = dir.path() / ".syslog_reload_needed";
  // A directory with the signal's name does not count as a signal.
  std::filesystem::create_directory(signal);
  EXPECT_FALSE(checkReloadSignal(path));
  std::filesystem::remove(signal);
  std::ofstream(signal) << "reload_requested";
  test_support::CapturedLog log;
  // The signal is consumed: the file is removed, so the next check returns false.
  EXPECT_TRUE(checkReloadSignal(path));
  EXPECT_FALSE(std::filesystem::exists(signal));
  EXPECT_TRUE(log.contains("Reload signal detected - refreshing device list immediately"));
  EXPECT_FALSE(checkReloadSignal(path));
}

TEST_F(Loops, DeviceLoopReloadsOnTheSignalAndStopsPromptly) {
  LoopTiming timing;
  timing.sleepStep = 2ms;
  timing.sleepsPerCheck = 5;
  timing.checksPerCycle = 100000;  // no periodic full refresh during the test
  test_support::CapturedLog log;
  std::jthread loop(deviceDiscoveryLoop, db, server, timing);
  ASSERT_TRUE(waitFor([&] { return log.contains("Updated allowed devices list: 0 devices"); }));
  addDevice("a", "10.0.0.1");
  // Without the signal the new switch stays unlisted while the long cycle has not come round.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(allowedCount(), 0u);  // not without the signal
  std::ofstream(dir.path() / ".syslog_reload_needed") << "reload_requested";
  // One switch gives 3 entries: its address plus the two loopback addresses.
  ASSERT_TRUE(waitFor([&] { return allowedCount() == 3; }));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".syslog_reload_needed"));
  EXPECT_TRUE(log.contains("Device settings changed - reloading allowed devices (triggered by GUI)"));
  const auto stopAt = std::chrono::steady_clock::now();
  loop.request_stop();
  loop.join();
  // With 2 ms sleep steps the stop request is seen within a step, well inside 2 s.
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 2s);
  EXPECT_TRUE(log.contains("Device discovery loop stopped"));
}

TEST_F(Loops, LoopsCreatedAfterTheStopOnlyLogStartAndStop) {
  std::stop_source stopped;
  stopped.request_stop();
  test_support::CapturedLog log;
  // Each loop given a token that is already stopped does no work and logs only its start and stop
  // lines.
  deviceDiscoveryLoop(stopped.get_token(), db, server, {});
  maintenanceLoop(stopped.get_token(), db, SyslogConfig{}, {});
  healthMonitorLoop(stopped.get_token(), server, db, {});
  EXPECT_FALSE(log.contains("Updated allowed devices"));
  for (const char* line : {"Device discovery loop stopped", "Maintenance loop stopped", "Health monitor loop stopped"})
    EXPECT_TRUE(log.contains(line)) << line;
}

TEST_F(Loops, MaintenanceTasksRunWhenTheirIntervalsPass) {
  SyslogConfig config;
  // All three last-run times start at 0, so each tick's seconds are the time since each task last
  // ran.
  MaintenanceState state{0.0, 0.0, 0.0};
  LoopTiming timing;
  test_support::CapturedLog log;
  // At 1799 s nothing is due; at 1800 s the WAL checkpoint interval is reached.
  maintenanceTick(*db, config, state, 1799.0, timing);
  EXPECT_TRUE(log.lines().empty());
  maintenanceTick(*db, config, state, 1800.0, timing);
  EXPECT_EQ(log.count("Performing scheduled WAL checkpoint..."), 1);
  // 21600 s passes the checkpoint interval again and the cleanup interval for the first time.
  // 86400 s then adds the optimization, with ANALYZE and a stats line.
  maintenanceTick(*db, config, state, 21600.0, timing);
  EXPECT_EQ(log.count("Performing scheduled WAL checkpoint..."), 2);
  EXPECT_EQ(log.count("Performing scheduled cleanup of old messages..."), 1);
  EXPECT_FALSE(log.contains("Cleaned up"));  // nothing old
  maintenanceTick(*db, config, state, 86400.0, timing);
  EXPECT_TRUE(log.contains("Performing scheduled database optimization..."));
  EXPECT_TRUE(log.contains("Database ANALYZE completed"));
  EXPECT_TRUE(log.contains("Database stats: 0 messages, "));
}

TEST_F(Loops, HealthWarningsAndWatchdog) {
  HealthState state;
  const auto localNow = util::SystemClock::now();
  test_support::CapturedLog log;
  auto fill = [&](int n) { SyslogServerProbe::fillQueue(*server, n); };
  // 8000 of 10000 slots is exactly 80 % and does not warn; 8001 is above that mark and does.
  fill(8000);
  healthMonitorTick(*server, *db, state, 1000.0, localNow);
  EXPECT_FALSE(log.contains("High queue utilization"));
  fill(8001);
  healthMonitorTick(*server, *db, state, 1060.0, localNow);
  EXPECT_TRUE(log.contains("WARN: High queue utilization: 80.0% (8001 messages)"));
  healthMonitorTick(*server, *db, state, 1120.0, localNow);  // held back for 300 s
  EXPECT_EQ(log.count("High queue utilization"), 1);
  fill(0);

  // The received count includes the dropped datagrams: an unlisted sender's three
  // messages, all dropped, are 100 %.
  SyslogServerProbe::received(*server) = 3;
  SyslogServerProbe::dropped(*server) = 3;
  healthMonitorTick(*server, *db, state, 1440.0, localNow);
  // 3 dropped out of 3 received is 100 %.
  EXPECT_EQ(log.count("WARN: High message drop rate: 100.0% (3 dropped)"), 1);
  SyslogServerProbe::received(*server) = 1000;
  SyslogServerProbe::dropped(*server) = 50;
  // 50 of 1000 is 5.0 %, which is not above the threshold, so no new warning is logged.
  healthMonitorTick(*server, *db, state, 1500.0, localNow);
  EXPECT_EQ(log.count("High message drop rate"), 1);
  SyslogServerProbe::dropped(*server) = 51;
  healthMonitorTick(*server, *db, state, 1560.0, localNow);
  healthMonitorTick(*server, *db, state, 1620.0, localNow);
  // 51 of 1000 is 5.1 %. The drop warning is logged at both 1560 and 1620, so unlike the queue
  // warning it is not held back.
  EXPECT_EQ(log.count("WARN: High message drop rate: 5.1% (51 dropped)"), 2);
  SyslogServerProbe::dropped(*server) = 0;

  // Silence: the count stands still since the previous tick.
  SyslogServerProbe::setLastMessageTime(*server, localNow - 9min - 59s);
  // 9 min 59 s of silence is under the 10-minute watchdog limit.
  healthMonitorTick(*server, *db, state, 1680.0, localNow);
  EXPECT_FALSE(log.contains("WATCHDOG"));
  SyslogServerProbe::setLastMessageTime(*server, localNow - 10min);
  healthMonitorTick(*server, *db, state, 1740.0, localNow);
  EXPECT_TRUE(log.contains("WARN: ⚠️ WATCHDOG: No new syslog messages received for 10 minutes!"));
  EXPECT_TRUE(log.contains("WARN: ⚠️ Server running: false, Queue size: 0"));
  EXPECT_TRUE(log.contains("WARN: ⚠️ Database has 0 messages, "));
  healthMonitorTick(*server, *db, state, 1800.0, localNow);  // within 600 s of the report
  EXPECT_EQ(log.count("WATCHDOG"), 1);
  EXPECT_TRUE(log.contains("INFO: 📊 Health: Received=1000, Processed=0, Queue="));  // 1800 % 600 < 60
}

TEST_F(Loops, CleanupDeletesOldMessagesAndReceiverStatistics) {
  const auto now = test_support::localTime(2025, 6, 1, 12, 0, 0);
  // One message 91 days old and one 89 days old, on either side of the 90-day limit.
  insertMessage(raw, util::formatLocal(now - std::chrono::hours(24 * 91)));
  insertMessage(raw, util::formatLocal(now - std::chrono::hours(24 * 89)));
  const std::string cutoffDate = util::formatLocalDate(now - std::chrono::hours(24 * 90));
  // Receiver statistics rows are removed by day: the row on the cutoff date survives and the 2020
  // row goes.
  raw.execute("INSERT INTO syslog_statistics (date, device_ip, severity_level) VALUES ('2020-01-01', 'x', 1), (?, 'x', 1)",
              {cutoffDate});
  test_support::CapturedLog log;
  // The return value is the number of messages deleted, so a second run returns 0.
  EXPECT_EQ(cleanupOldMessages(*db, 90, now), 1);
  EXPECT_EQ(raw.queryValue("SELECT COUNT(*) FROM syslog_messages"), "1");
  EXPECT_EQ(raw.queryValue("SELECT group_concat(date) FROM syslog_statistics"), cutoffDate);
  EXPECT_TRUE(log.contains("Cleaned up 1 old syslog messages (older than 90 days)"));
  EXPECT_EQ(cleanupOldMessages(*db, 90, now), 0);
}

TEST_F(Loops, CleanupLeavesTheDashboardStatisticsAlone) {
  // Swaps in the dashboard's keyed statistics table. Cleanup must not fail on it and must leave
  // its total_messages at 2.
  raw.exec("DROP TABLE syslog_statistics");
  raw.exec(test_support::dashboardSchemaSql());
  const auto now = test_support::localTime(2025, 6, 1, 12, 0, 0);
  insertMessage(raw, "2020-01-01 00:00:00");
  insertMessage(raw, "2020-01-02 00:00:00");
  test_support::CapturedLog log;
  EXPECT_EQ(cleanupOldMessages(*db, 90, now), 2);
  EXPECT_FALSE(log.contains("Error cleaning up old messages"));
  EXPECT_EQ(raw.queryValue("SELECT COUNT(*) FROM syslog_messages"), "0");
  EXPECT_EQ(raw.queryValue("SELECT stat_value FROM syslog_statistics WHERE stat_key = 'total_messages'"), "2");
}

TEST_F(Loops, DatabaseStats) {
  insertMessage(raw, "2024-01-01 00:00:00");
  const auto stats = getSyslogDatabaseStats(*db);
  EXPECT_EQ(stats.messageCount, 1);
  const auto pages = std::stoll(*raw.queryValue("PRAGMA page_count"));
  // sizeKb is page_count times 4096 bytes, expressed in kB.
  EXPECT_EQ(stats.sizeKb, pages * 4096 / 1024);
  // After closing, the stats read as zeros instead of throwing.
  closeSyslogDatabase(*db);
  const auto closed = getSyslogDatabaseStats(*db);
  EXPECT_EQ(closed.messageCount, 0);
  EXPECT_EQ(closed.sizeKb, 0);
}
