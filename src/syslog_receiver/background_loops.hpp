// The receiver's three background loops, each the body of a std::jthread of its own that
// runs until a stop is requested:
//   deviceDiscoveryLoop - reloads the allowed senders at its start and after every
//                         `checksPerCycle`th check; every check (about 10 s) it looks for
//                         .syslog_reload_needed beside the database and reloads at once;
//   maintenanceLoop     - each tick runs the WAL checkpoint, the retention clean-up and
//                         ANALYZE once their intervals have passed;
//   healthMonitorLoop   - each tick warns of a filling queue, a high drop rate or a silence
//                         of all senders, and writes a health line about every 10 minutes.
// Waits wake at once on a stop request. The clock and every interval come in
// LoopTiming, so tests run the loops in milliseconds; the ticks themselves are separate
// functions that tests call with their own clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "syslog_receiver/receiver_config.hpp"
#include "syslog_receiver/syslog_database.hpp"
#include "syslog_receiver/syslog_server.hpp"

namespace syslog_receiver {

struct LoopTiming {
  std::chrono::milliseconds sleepStep{1000};
  int sleepsPerCheck = 10;
  int checksPerCycle = 30;
  std::chrono::milliseconds errorPause{60000};
  std::chrono::milliseconds tick{60000};
  double checkpointInterval = 1800.0;
  double cleanupInterval = 21600.0;
  double optimizeInterval = 86400.0;
  std::function<double()> clock;              // epoch seconds; epochSeconds() when empty
  std::function<util::TimePoint()> localNow;  // the wall clock for the watchdog
};

// Queue length that counts as 100 % in the health loop (the ring queue's size).
constexpr std::int64_t healthQueueCapacity = 10000;

void refreshAllowedDevices(SyslogDatabase& db, SyslogServer& server);
bool checkReloadSignal(const std::string& databasePath);

void deviceDiscoveryLoop(std::stop_token stop, std::shared_ptr<SyslogDatabase> db,
                         std::shared_ptr<SyslogServer> server, LoopTiming timing = {});
void maintenanceLoop(std::stop_token stop, std::shared_ptr<SyslogDatabase> db, SyslogConfig config,
                     LoopTiming timing = {});
void healthMonitorLoop(std::stop_token stop, std::shared_ptr<SyslogServer> server,
                       std::shared_ptr<SyslogDatabase> db, LoopTiming timing = {});

struct MaintenanceState {
  double lastCheckpoint = 0.0;
  double lastCleanup = 0.0;
  double lastOptimize = 0.0;
};
void maintenanceTick(SyslogDatabase& db, const SyslogConfig& config, MaintenanceState& state, double now,
                     const LoopTiming& timing);

struct HealthState {
  double lastQueueWarning = 0.0;
  std::int64_t lastReceivedCount = 0;
  double lastWatchdogReport = 0.0;
};
void healthMonitorTick(SyslogServer& server, SyslogDatabase& db, HealthState& state, double now,
                       util::TimePoint localNow);

}  // namespace syslog_receiver
