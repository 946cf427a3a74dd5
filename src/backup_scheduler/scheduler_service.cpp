// Start-up never gives up on the dashboard: it only warns when the dashboard does not
// answer, since every trigger makes a request of its own later. Without its database the
// program has nothing to do and ends with code 0, as a service that is not needed yet.
#include "backup_scheduler/scheduler_service.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <thread>

#include "backup_scheduler/scheduler_log.hpp"
#include "platform/program_dir.hpp"
#include "shared/dashboard_client.hpp"
#include "shared/data_folder.hpp"
#include "util/strings.hpp"

namespace fs = std::filesystem;

namespace backup_scheduler {
namespace {
// kEquals repeats one ASCII byte. boxLine must append the multi-byte "═" string 40 times, since
// std::string(count, char) repeats only a single char.
const std::string kEquals(40, '=');
std::string boxLine() {
  std::string line;
  for (int i = 0; i < 40; ++i) line += "═";
  return line;
}

void info(std::string_view message) { schedulerLog("INFO", message); }
void error(std::string_view message) { schedulerLog("ERROR", message); }

// Probes "/" with the scheduler's timeout. Any answer below 400, after following redirects, counts
// as reachable. No answer or any exception gives false.
bool dashboardAnswers(const SchedulerSettings& settings) {
  try {
    auto options = shared::sameTimeLimits(std::chrono::milliseconds(settings.httpTimeoutMs));
    // This request carries no token, so following the dashboard's redirect to its login
    // page is harmless.
    options.followRedirects = true;
    const auto client = shared::makeDashboardClient(settings.dashboardUrl, options);
    auto result = client->Get("/");
    return result && !(result->status >= 400 && result->status <= 599);
  } catch (...) {
    return false;
  }
}
}  // namespace

SchedulerSettings schedulerSettings() {
  SchedulerSettings settings;
  settings.databasePath = shared::switchesDbPath();
  settings.dashboardUrl = shared::dashboardUrl();
  const int interval = shared::envInt("VELMORA_SCHEDULER_INTERVAL_SECONDS", 60);
  // An interval of 0 or less falls back to 60 seconds.
  settings.checkIntervalSeconds = interval > 0 ? interval : 60;
  return settings;
}

// Returns false on every failure. database may already be open when a later step fails, so the
// caller must not use it after a false.
bool initSchedulerDatabase(const SchedulerSettings& settings, util::Database& database) {
  try {
    info("🔧 [STAGE 1/4] Initializing database connection...");
    schedulerLog("DEBUG", "Checking for database at: " + settings.databasePath.string());
    std::error_code ec;
    // The main path is used only if it is a regular file; otherwise the fallback is tried. The
    // error_code overloads keep filesystem errors from throwing.
    const fs::path chosen =
        fs::is_regular_file(settings.databasePath, ec) ? settings.databasePath : settings.fallbackDatabasePath;
    if (!fs::exists(chosen, ec)) {
      error("❌ Database not found at: " + chosen.string());
      error("   Please ensure switches.db exists in " + settings.databasePath.parent_path().string() + "/");
      return false;
    }
    info("✓ Database file found: " + chosen.string());
    schedulerLog("DEBUG", "Opening database connection...");
    // Without SQLITE_OPEN_CREATE, SQLite does not create a missing file. NOMUTEX turns off
    // SQLite's connection locking, so this connection must stay on one thread.
    database = util::Database::open(chosen.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    info("✓ Database connection established");
    schedulerLog("DEBUG", "Configuring database (WAL mode, busy timeout)...");
    // The busy timeout first: switching to WAL needs a lock, and another program may be
    // creating its tables at this very moment.
    database.exec(fmt::format("PRAGMA busy_timeout={}", settings.busyTimeoutMs));
    database.exec("PRAGMA journal_mode=WAL");
    info("✓ Database configured for concurrent access");
    schedulerLog("DEBUG", "Testing database access...");
    const auto count = database.queryValue("SELECT COUNT(*) FROM backup_profiles");
    // A query that yields no value is shown as 0 profiles.
    info("✓ Database accessible (" + count.value_or("0") + " backup profiles found)");
    return true;
  } catch (const std::exception& e) {
    error(std::string("❌ Database initialization failed: ") + e.what());
    error("   Stack trace: ");
    return false;
  }
}

// Never stops start-up: an invalid address or an unreachable dashboard is only logged.
void initSchedulerHttpClient(const SchedulerSettings& settings) {
  try {
    info("🔧 [STAGE 2/4] Initializing HTTP client...");
    schedulerLog("DEBUG", "Target API endpoint: " + settings.dashboardUrl);
    // is_valid only reports whether httplib could build a client for the address; no connection is
    // made here.
    if (!httplib::Client(settings.dashboardUrl).is_valid())
      throw std::runtime_error("invalid dashboard address: " + settings.dashboardUrl);
    // Integer division: 30000 ms prints "30s", 1500 ms prints "1s".
    info(fmt::format("✓ HTTP client initialized ({}s timeout)", settings.httpTimeoutMs / 1000));
    schedulerLog("DEBUG", "Testing Web Dashboard connectivity...");
    if (dashboardAnswers(settings)) {
      info("✓ Web Dashboard is reachable");
    } else {
      schedulerLog("WARN", "⚠️  Web Dashboard not responding (will retry when needed)");
      schedulerLog("WARN", fmt::format("   Make sure OrvWebDashboard service is running on port {}",
                                       portOfUrl(settings.dashboardUrl)));
    }
  } catch (const std::exception& e) {
    error(std::string("❌ HTTP client initialization failed: ") + e.what());
    error("   Stack trace: ");
  }
}

void runCheckLoop(SchedulerContext& context, int intervalSeconds, const PauseFunction& pause) {
  // Widened to 64 bits before multiplying, so a large interval from the environment cannot
  // overflow int.
  const std::chrono::milliseconds interval(std::int64_t{intervalSeconds} * 1000);
  std::int64_t checkCount = 0;
  while (true) {
    try {
      ++checkCount;
      // Heartbeat on checks 1, 11, 21 and so on.
      if (checkCount % 10 == 1)
        info(fmt::format("💓 Heartbeat - Check #{} (Service running normally)", checkCount));
      schedulerLog("DEBUG", fmt::format("🔍 Check #{} - Scanning for scheduled backups...", checkCount));
      checkSchedules(context);
      schedulerLog("DEBUG", fmt::format("✓ Check #{} completed - Sleeping {} seconds", checkCount, intervalSeconds));
      // pause returning false is the only way out of the loop.
      if (!pause(interval)) return;
    } catch (const std::exception& e) {
      error(std::string("❌ Unexpected error in main loop: ") + e.what());
      error("   Stack trace: ");
      error(fmt::format("   Waiting {} seconds before retry...", intervalSeconds));
      // After an error the loop waits the same interval, so a check that keeps failing does not
      // spin.
      if (!pause(interval)) return;
    }
  }
}

// The log file is opened first, so every later line also reaches the file. A database failure
// returns normally, which backupSchedulerEntry turns into code 0.
void backupSchedulerMain() {
  initSchedulerLog();
  const SchedulerSettings settings = schedulerSettings();
  info(kEquals);
  info(std::string(kServiceName) + " v" + kServiceVersion);
  info(kEquals);
  info("🚀 Starting scheduler service...");
  info("");
  info("🔧 [STAGE 1/4] Database Initialization");
  util::Database database;
  if (!initSchedulerDatabase(settings, database)) {
    error("❌ Failed to initialize database - SERVICE CANNOT START");
    error("   Please check:");
    error("   1. Database file exists: " + settings.databasePath.string());
    error("   2. File is not corrupted");
    error("   3. Service has read/write permissions");
    error("");
    error("SERVICE STOPPED - Fix database issues and restart");
    return;
  }
  info("");

  info("🔧 [STAGE 2/4] HTTP Client Initialization");
  initSchedulerHttpClient(settings);
  info("");

  info("🔧 [STAGE 3/4] Service Configuration");
  info(fmt::format("   ✓ Check interval: {} seconds", settings.checkIntervalSeconds));
  info("   ✓ Web API endpoint: " + settings.dashboardUrl);
  info("   ✓ Database path: " + settings.databasePath.string());
  info("");

  info("🔧 [STAGE 4/4] Starting Main Loop");
  info("✅ Service started successfully!");
  info(fmt::format("📊 Monitoring backup schedules every {} seconds...", settings.checkIntervalSeconds));
  info("");
  info(kEquals);
  info("SERVICE RUNNING - Monitoring schedules");
  info(kEquals);
  info("");

  SchedulerContext context;
  // Points at the local database; this stays valid because runCheckLoop below never returns.
  context.db = &database;
  context.triggerSettings = defaultTriggerSettings();
  // Replaces the 30000 ms default from defaultTriggerSettings with the scheduler's HTTP timeout.
  context.triggerSettings.timeoutMs = settings.httpTimeoutMs;
  // The process ends through its signal handling; the loop itself never stops.
  runCheckLoop(context, settings.checkIntervalSeconds, [](std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
    return true;
  });
}

// Only an exception escaping backupSchedulerMain gives 1; every normal return gives 0.
int backupSchedulerEntry() {
  std::error_code ec;
  const std::string box = boxLine();
  info("");
  info(box);
  info("  ORV BACKUP SCHEDULER SERVICE");
  info(std::string("  Version: ") + kServiceVersion);
  info(box);
  info("");
  info("🔧 Service executable starting...");
  // On failure, current_path with an error_code gives an empty path instead of throwing.
  info("   Current directory: " + fs::current_path(ec).string());
  info("   Executable path: " + platform::programPath().string());
  info("");
  try {
    backupSchedulerMain();
    return 0;
  } catch (const std::exception& e) {
    const auto fatal = [](std::string_view message) { schedulerLog("FATAL", message); };
    fatal("");
    fatal(box);
    fatal("  FATAL ERROR - SERVICE CRASHED");
    fatal(box);
    fatal(std::string("Error: ") + e.what());
    fatal("");
    fatal("Stack trace:");
    fatal("");
    fatal("");
    fatal("Service will exit with error code 1");
    fatal("");
    return 1;
  }
}

}  // namespace backup_scheduler
