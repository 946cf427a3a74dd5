// The backup-scheduler program's spine: the banner, the four start-up stages (database,
// HTTP client, configuration report, main loop) and the endless check loop that runs one
// scheduling pass per interval.
//
// Settings come from the data folder (shared::dataFolder()), the dashboard address
// (shared::dashboardUrl()) and VELMORA_SCHEDULER_INTERVAL_SECONDS (default 60, for tests).
// Everything runs on the calling thread; stopping the process is left to the signal
// handling of main(). Not thread-safe.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "backup_scheduler/scheduling_pass.hpp"
#include "util/database.hpp"

namespace backup_scheduler {

inline constexpr const char* kServiceName = "Velmora Scheduler";
inline constexpr const char* kServiceVersion = "1.0.0";

struct SchedulerSettings {
  std::filesystem::path databasePath;   // <data folder>/switches.db
  std::filesystem::path fallbackDatabasePath = "switches.db";  // in the current directory
  std::string dashboardUrl;
  int checkIntervalSeconds = 60;
  int httpTimeoutMs = 30000;
  int busyTimeoutMs = 5000;
};

SchedulerSettings schedulerSettings();

// Stage 1: opens the existing database (never creates it), WAL and busy timeout, and the
// count of profiles as a test. False when it cannot be used; the reason is logged.
bool initSchedulerDatabase(const SchedulerSettings& settings, util::Database& database);
// Stage 2: the start-up reachability check of the dashboard (GET /). Never stops the start.
void initSchedulerHttpClient(const SchedulerSettings& settings);

// The check loop. `pause` waits between rounds and returns false to end the loop (tests);
// the program's pause sleeps and never ends it.
using PauseFunction = std::function<bool(std::chrono::milliseconds)>;
void runCheckLoop(SchedulerContext& context, int intervalSeconds, const PauseFunction& pause);

// Start-up stages and the check loop; returns only when stage 1 fails.
void backupSchedulerMain();
// The program's top level: banner, main procedure, the FATAL block. Returns the exit code.
int backupSchedulerEntry();

}  // namespace backup_scheduler
