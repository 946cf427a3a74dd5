/*
 * Runs the receiver's three stop-token loops and the single-pass ticks they call. Device discovery
 * pushes the database's allowed addresses into the server on a fixed cycle, and also whenever a
 * reload flag file appears. Maintenance and health each wait one tick, then pass the current time
 * to a tick function; that function keeps its timestamps in a state struct owned by the loop. Each
 * loop logs any std::exception and carries on.
 */
#include "syslog_receiver/background_loops.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "syslog_receiver/maintenance.hpp"
#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/syslog_filters.hpp"
#include "util/stop_wait.hpp"

namespace syslog_receiver {
namespace {

// Without an injected clock, epoch seconds are used, so every interval comparison below is in
// seconds.
double nowFrom(const LoopTiming& timing) { return timing.clock ? timing.clock() : epochSeconds(); }

}  // namespace

// Loopback addresses are added only when the database returned at least one address, so an empty
// list reaches the server as an empty set. A throwing read never reaches setAllowedDevices, which
// leaves the server's previous set in place.
void refreshAllowedDevices(SyslogDatabase& db, SyslogServer& server) {
  try {
    const auto addresses = getAllowedDevices(db);
    std::unordered_set<std::string> devices;
    devices.reserve(64);
    devices.insert(addresses.begin(), addresses.end());
    if (!devices.empty()) {
      devices.insert("127.0.0.1");
      devices.insert("::1");
    }
    server.setAllowedDevices(devices);
    if (!devices.empty()) {
      SLOG_INFO("Updated allowed devices list: {} devices (including localhost)", devices.size());
    } else {
      SLOG_INFO("Updated allowed devices list: {} devices (clean state)", devices.size());
    }
  } catch (const std::exception& e) {
    SLOG_ERROR("Error refreshing allowed devices: {}", e.what());
  }
}

bool checkReloadSignal(const std::string& databasePath) {
  const auto signal = std::filesystem::path(databasePath).parent_path() / ".syslog_reload_needed";
  std::error_code error;
  if (!std::filesystem::is_regular_file(signal, error)) return false;
  // Removing the flag makes one request trigger one reload. If removal fails, the reload still
  // happens (true is returned), but the file stays and signals again at the next check.
  if (!std::filesystem::remove(signal, error) && error) {
    SLOG_WARN("Could not remove reload signal file: {}", error.message());
    return true;
  }
  SLOG_INFO("Reload signal detected - refreshing device list immediately");
  return true;
}

void deviceDiscoveryLoop(std::stop_token stop, std::shared_ptr<SyslogDatabase> db,
                         std::shared_ptr<SyslogServer> server, LoopTiming timing) {
  SLOG_INFO("Device discovery loop started (quick check every 10s, full refresh every 5min)");
  const std::string path = db->path;
  while (!stop.stop_requested()) {
    try {
      refreshAllowedDevices(*db, *server);
      // With the defaults, a check is 10 sleeps of 1000 ms (10 s) and a cycle is 30 checks, so a
      // full refresh runs every 300 s.
      for (int check = 0; check < timing.checksPerCycle; ++check) {
        if (stop.stop_requested()) break;
        for (int step = 0; step < timing.sleepsPerCheck; ++step) {
          if (stop.stop_requested()) break;
          util::waitUnlessStopped(stop, timing.sleepStep);
        }
        if (checkReloadSignal(path)) {
          SLOG_INFO("Device settings changed - reloading allowed devices (triggered by GUI)");
          refreshAllowedDevices(*db, *server);
        }
      }
    } catch (const std::exception& e) {
      SLOG_ERROR("Error in device discovery loop: {}", e.what());
      util::waitUnlessStopped(stop, timing.errorPause);
    }
  }
  SLOG_INFO("Device discovery loop stopped");
}

void maintenanceTick(SyslogDatabase& db, const SyslogConfig& config, MaintenanceState& state, double now,
                     const LoopTiming& timing) {
  // Each stamp becomes this tick's now, not the last run plus the interval, so schedules can slip
  // later by up to one tick. With start 0 and the defaults, the checkpoint first runs on the first
  // tick at or after 1800 s, cleanup at 21600 s and ANALYZE at 86400 s.
  if (now - state.lastCheckpoint >= timing.checkpointInterval) {
    SLOG_INFO("Performing scheduled WAL checkpoint...");
    checkpointWal(db);
    state.lastCheckpoint = now;
  }
  if (now - state.lastCleanup >= timing.cleanupInterval) {
    SLOG_INFO("Performing scheduled cleanup of old messages...");
    const std::int64_t deleted = cleanupOldMessages(db, config.retentionDays);
    if (deleted > 0) SLOG_INFO("Cleaned up {} old messages", deleted);
    state.lastCleanup = now;
  }
  if (now - state.lastOptimize >= timing.optimizeInterval) {
    SLOG_INFO("Performing scheduled database optimization...");
    optimizeSyslogDatabase(db);
    const auto stats = getSyslogDatabaseStats(db);
    SLOG_INFO("Database stats: {} messages, {} KB", stats.messageCount, stats.sizeKb);
    state.lastOptimize = now;
  }
}

void maintenanceLoop(std::stop_token stop, std::shared_ptr<SyslogDatabase> db, SyslogConfig config,
                     LoopTiming timing) {
  SLOG_INFO("Maintenance loop started (WAL: 30min, Cleanup: 6h, Optimize: 24h)");
  // All stamps start at the loop's start, so nothing runs at startup and each task first waits a
  // full interval.
  const double start = nowFrom(timing);
  MaintenanceState state{start, start, start};
  while (!stop.stop_requested()) {
    try {
      if (!util::waitUnlessStopped(stop, timing.tick)) break;
      maintenanceTick(*db, config, state, nowFrom(timing), timing);
    } catch (const std::exception& e) {
      SLOG_ERROR("Error in maintenance loop: {}", e.what());
      util::waitUnlessStopped(stop, timing.errorPause);
    }
  }
  SLOG_INFO("Maintenance loop stopped");
}

void healthMonitorTick(SyslogServer& server, SyslogDatabase& db, HealthState& state, double now,
                       util::TimePoint localNow) {
  flushDropWarnings();
  const auto stats = server.stats();
  const std::int64_t r = stats.received;
  const std::int64_t d = stats.dropped;
  const std::int64_t q = stats.queueSize;
  if (q > 0) {
    // Example: q=8500 against the capacity of 10000 is 85 %, above 80 %. The warning then stays
    // quiet for 300 s even if the queue stays high.
    const double utilization = static_cast<double>(q) / static_cast<double>(healthQueueCapacity) * 100.0;
    if (utilization > 80.0 && now - state.lastQueueWarning >= 300.0) {
      SLOG_WARN("High queue utilization: {:.1f}% ({} messages)", utilization, q);
      state.lastQueueWarning = now;
    }
  }
  // Every dropped datagram was counted as received first: the rate is a share of r (with
  // d + r as the base, all messages dropped read as 50 %).
  if (r > 0) {
    const double dropRate = static_cast<double>(std::min(d, r)) / static_cast<double>(r) * 100.0;
    if (dropRate > 5.0) SLOG_WARN("High message drop rate: {:.1f}% ({} dropped)", dropRate, d);
  }
  // A stall is a received count unchanged since the previous tick, after at least one message has
  // arrived. It is reported once the last message is 10 or more minutes old, and at most once
  // every 600 s.
  if (r == state.lastReceivedCount && r > 0) {
    const auto minutes =
        std::chrono::duration_cast<std::chrono::minutes>(localNow - stats.lastMessageTime).count();
    if (minutes >= 10 && now - state.lastWatchdogReport >= 600.0) {
      const auto dbStats = getSyslogDatabaseStats(db);
      SLOG_WARN("⚠️ WATCHDOG: No new syslog messages received for {} minutes!", minutes);
      SLOG_WARN("⚠️ Last message time: {}", util::formatIsoLocal(stats.lastMessageTime));
      SLOG_WARN("⚠️ Server running: {}, Queue size: {}", server.isRunning() ? "true" : "false", q);
      SLOG_WARN("⚠️ Database has {} messages, {} KB", dbStats.messageCount, dbStats.sizeKb);
      state.lastWatchdogReport = now;
    }
  } else {
    // Any movement of the count clears the stamp, so the next stall is reported as soon as its 10
    // minutes pass.
    state.lastWatchdogReport = 0.0;
  }
  state.lastReceivedCount = r;
  // True during the first 60 s of each 600-second span of the clock. With the 60 s default tick,
  // that gives about one summary line per 10 minutes.
  if (static_cast<std::int64_t>(now) % 600 < 60) {
    SLOG_INFO("📊 Health: Received={}, Processed={}, Queue={}, Rate={:.1f} msg/s", r, stats.processed, q,
              stats.messagesPerSecond);
  }
}

void healthMonitorLoop(std::stop_token stop, std::shared_ptr<SyslogServer> server,
                       std::shared_ptr<SyslogDatabase> db, LoopTiming timing) {
  HealthState state;
  SLOG_INFO("Health monitor loop started (with stale message detection)");
  while (!stop.stop_requested()) {
    try {
      if (!util::waitUnlessStopped(stop, timing.tick)) break;
      // An error here adds no extra pause; the next tick's wait is the only delay.
      healthMonitorTick(*server, *db, state, nowFrom(timing),
                        timing.localNow ? timing.localNow() : util::SystemClock::now());
    } catch (const std::exception& e) {
      SLOG_ERROR("Error in health monitor loop: {}", e.what());
    }
  }
  SLOG_INFO("Health monitor loop stopped");
}

}  // namespace syslog_receiver
