// Start-up order matters: logging before anything logs, the stop signals blocked before any
// thread starts (every thread inherits the mask, so only the main thread's wait takes them),
// the database before the configuration it holds, the server last.
#include "syslog_receiver/receiver_main.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/signals.hpp"
#include "shared/data_folder.hpp"
#include "syslog_receiver/background_loops.hpp"
#include "syslog_receiver/message_handler.hpp"
#include "syslog_receiver/notifier.hpp"
#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/sqlite_memory.hpp"
#include "util/console.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace syslog_receiver {

// Process-wide objects set in syslogReceiverMain. The capture-free lambdas for storing, notifying
// and protection checks reach the database, parser and server only through these.
std::shared_ptr<SyslogDatabase> syslogDatabaseRef;
std::shared_ptr<SyslogParser> syslogParserRef;
std::shared_ptr<SyslogServer> syslogServerRef;

namespace {

// Loop threads started after the server. handleReceiverShutdown asks each one to stop through its
// stop token and then joins it.
std::vector<std::jthread> loopThreads;

struct Colors {
  const char* cyan = "";
  const char* yellow = "";
  const char* green = "";
  const char* white = "";
  const char* reset = "";
};

// Colours only on a terminal: redirected output (a service log, a test) stays plain text.
Colors consoleColors() {
  Colors c;
  if (::isatty(STDOUT_FILENO)) {
    c.cyan = "\x1b[36m";
    c.yellow = "\x1b[33m";
    c.green = "\x1b[32m";
    c.white = "\x1b[37m";
    c.reset = "\x1b[0m";
  }
  return c;
}

void writeLine(const std::string& line) { util::consoleLine(line); }

void printStartLines() {
  const std::string rule(44, '=');
  writeLine(rule);
  writeLine("ORV SYSLOG SERVER STARTING...");
  writeLine("Process ID: " + std::to_string(::getpid()));
  writeLine("Current Time: " + util::formatIsoLocal(util::SystemClock::now()));
  std::error_code error;
  // The error_code form returns an empty path on failure instead of throwing.
  writeLine("Working Directory: " + std::filesystem::current_path(error).string());
  writeLine(rule);
  // The flush makes these lines appear before any later output.
  util::consoleFlush();
}

void printSummary(const SyslogConfig& config, const std::string& dbPath) {
  const Colors c = consoleColors();
  // printSummary is called only after start() has succeeded, so the counts it shows come from the
  // running server.
  const auto stats = syslogServerRef->stats();
  writeLine(fmt::format("{}✓ Syslog server started successfully!{}", c.green, c.reset));
  auto item = [&](const char* label, const std::string& value) {
    writeLine(fmt::format("{}{}{}{}{}", c.cyan, label, c.white, value, c.reset));
  };
  item("  - Listening on: ", config.bindAddress + ":" + std::to_string(config.port));
  item("  - Database: ", dbPath);
  item("  - Allowed devices: ", std::to_string(stats.allowedDeviceCount));
  item("  - Message filters: ", std::to_string(syslogServerRef->filterCount()));
  item("  - Worker threads: ", std::to_string(config.workers));
  item("  - Queue size: ", std::to_string(config.queueSize));
  item("  - Retention: ", std::to_string(config.retentionDays) + " days");
  writeLine("");
  for (const char* line : {"Stability features enabled:", "  - Ring buffer queue (O(1) operations)",
                           "  - Atomic counters (reduced lock contention)", "  - Adaptive worker polling",
                           "  - Automatic WAL checkpoint (every 30 min)",
                           "  - Automatic message cleanup (every 6 hours)", "  - Health monitoring"}) {
    writeLine(fmt::format("{}{}{}", c.yellow, line, c.reset));
  }
}

// VELMORA_SYSLOG_PORT, when set to a valid port, replaces the configured one.
void applyPortOverride(SyslogConfig& config) {
  const char* text = std::getenv("VELMORA_SYSLOG_PORT");
  // An empty value is treated like an unset one.
  if (!text || !*text) return;
  // Blanks around the number are trimmed. "0", "70000" or a non-number keeps the configured port.
  const auto port = util::parseInt64(util::trimBlank(text));
  if (!port || *port < 1 || *port > 65535) {
    SLOG_WARN("Ignoring VELMORA_SYSLOG_PORT={}: not a port number", text);
    return;
  }
  config.port = *port;
  SLOG_INFO("Using port {} from VELMORA_SYSLOG_PORT", config.port);
}

// The loops and the server stop first and the loops are joined, since both use the database; only
// then is the database closed. The notifier closes last, after the stores that feed it through
// notify have ended.
void handleReceiverShutdown() {
  writeLine("");
  SLOG_INFO("Received shutdown signal, stopping server...");
  for (auto& thread : loopThreads) thread.request_stop();
  syslogServerRef->stop();
  // The loops wake at once; one in the middle of a maintenance statement finishes it first.
  for (auto& thread : loopThreads) {
    if (thread.joinable()) thread.join();
  }
  closeSyslogDatabase(*syslogDatabaseRef);
  closeNotificationClient();
}

}  // namespace

void printReceiverBanner() {
  const Colors c = consoleColors();
  // Each box-drawing character is several bytes long, so the string is built by appending it 63
  // times rather than with std::string(count, char).
  const std::string top = "╔" + [] { std::string s; for (int i = 0; i < 63; ++i) s += "═"; return s; }() + "╗";
  const std::string bottom = "╚" + [] { std::string s; for (int i = 0; i < 63; ++i) s += "═"; return s; }() + "╝";
  writeLine(fmt::format("{}{}{}", c.cyan, top, c.reset));
  writeLine(fmt::format("{}║       {}Orv Syslog Server v1.0{} - Velmora           ║{}", c.cyan, c.yellow, c.cyan,
                        c.reset));
  writeLine(fmt::format("{}║         High-Performance Native Syslog Server                 ║{}", c.cyan, c.reset));
  writeLine(fmt::format("{}║         Compatible with Python GUI                            ║{}", c.cyan, c.reset));
  writeLine(fmt::format("{}{}{}", c.cyan, bottom, c.reset));
  writeLine("");
}

// The receive thread asks for every datagram; the setting is read again at most every few
// seconds, so a change made by the dashboard still takes effect while the server runs.
constexpr auto kProtectionRereadInterval = std::chrono::seconds(5);
// Cached protection flag. A read time equal to the type's minimum means it has never been read,
// which forces the first call to query the database.
std::atomic<bool> protectionEnabled{false};
std::atomic<std::chrono::steady_clock::rep> protectionReadAt{std::numeric_limits<std::chrono::steady_clock::rep>::min()};

// Any exception while reading the setting is logged, and protection counts as off.
bool readProtection() {
  try {
    return isSyslogProtectionEnabled(*syslogDatabaseRef);
  } catch (const std::exception& e) {
    SLOG_ERROR("Error checking protection status: {} (defaulting to disabled)", e.what());
    return false;
  }
}

// Example: after a read at t = 0 s, calls at t = 3 s get the cached value and a call at t = 5 s
// reads the database again. All loads and stores are relaxed, since only the two values themselves
// are read.
bool checkProtection() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const auto readAt = protectionReadAt.load(std::memory_order_relaxed);
  if (readAt != std::numeric_limits<std::chrono::steady_clock::rep>::min() &&
      now - readAt < std::chrono::duration_cast<std::chrono::steady_clock::duration>(kProtectionRereadInterval).count())
    return protectionEnabled.load(std::memory_order_relaxed);
  const bool enabled = readProtection();
  protectionEnabled.store(enabled, std::memory_order_relaxed);
  protectionReadAt.store(now, std::memory_order_relaxed);
  return enabled;
}

int syslogReceiverMain() {
  // Before the first connection opens: SQLite takes its allocator when it initialises.
  installSqliteMemory();
  printStartLines();
  printReceiverBanner();
  setupReceiverLogging();
  platform::blockStopSignals();

  // The database path is fixed and is not read from the configuration.
  const std::filesystem::path dbPath = shared::switchesDbPath();
  writeLine("Using fixed database path: " + dbPath.string());
  const std::string rule60(60, '=');
  SLOG_INFO("{}", rule60);
  SLOG_INFO("DATABASE INITIALIZATION");
  SLOG_INFO("{}", rule60);
  SLOG_INFO("Using database: {}", dbPath.string());

  const std::filesystem::path folder = dbPath.parent_path();
  std::error_code error;
  // With the error_code form a missing folder gives false, not an exception.
  if (!std::filesystem::is_directory(folder, error)) {
    SLOG_INFO("Creating database directory: {}", folder.string());
    std::filesystem::create_directories(folder, error);
    // The second is_directory also catches the case where create_directories reports no error but
    // no folder exists.
    if (error || !std::filesystem::is_directory(folder)) {
      SLOG_ERROR("✗ FAILED to create database directory: {}",
                 error ? error.message() : std::string("a file of that name is in the way"));
      writeLine("FATAL ERROR: Cannot create database directory!");
      return 1;
    }
    SLOG_INFO("✓ Database directory created successfully");
  } else {
    SLOG_INFO("✓ Database directory exists: {}", folder.string());
  }
  // Only logs what it finds; nothing is created at this step.
  if (!std::filesystem::exists(dbPath, error)) {
    SLOG_WARN("Database file not found - will be created: {}", dbPath.string());
  } else {
    SLOG_INFO("✓ Database file exists: {}", dbPath.string());
  }

  SLOG_INFO("{}", rule60);
  SLOG_INFO("Initializing database...");
  syslogDatabaseRef = newSyslogDatabase(dbPath.string());
  initializeSyslogDatabase(*syslogDatabaseRef);
  // Starts the notifier's sender thread, which is after the stop signals have been blocked.
  initNotifierModule(shared::dashboardUrl());
  // Every message the database stores is mapped field by field into a notification;
  // triggerNotification then applies the severity filter and the rate limit.
  syslogDatabaseRef->notify = [](const StoredMessage& m) {
    triggerNotification(SyslogNotification{m.deviceIp, m.deviceName, m.severityLevel, m.severityName, m.message,
                                           m.subsystem, m.timestamp, m.rawMessage});
  };
  SLOG_INFO("Database initialized successfully");

  SLOG_INFO("Loading configuration from database...");
  SyslogConfig config = loadReceiverConfig(dbPath.string());
  // Applied after the database settings, so the environment variable wins over the stored port.
  applyPortOverride(config);

  syslogParserRef = newSyslogParser();

  // bindAddress, workers and queueSize keep their SyslogConfig defaults, because
  // loadReceiverConfig reads no key for them.
  syslogServerRef = newSyslogServer(config.port, config.bindAddress, config.workers, config.queueSize);
  syslogServerRef->setBatchSize(config.batchSize);
  // The handler receives whole batches from the server's worker threads.
  syslogServerRef->setMessageHandler([](const std::vector<QueuedMessage>& batch) {
    handleMessages(*syslogParserRef, *syslogDatabaseRef, batch);
  });
  syslogServerRef->setProtectionChecker(checkProtection);
  syslogServerRef->setDatabase(syslogDatabaseRef);

  SLOG_INFO("Loading message filters from database...");
  // Filters and allowed devices are loaded before start(), so the first datagrams are already
  // checked against them.
  syslogServerRef->refreshMessageFilters();
  SLOG_INFO("Loading allowed devices from database...");
  refreshAllowedDevices(*syslogDatabaseRef, *syslogServerRef);

  SLOG_INFO("Starting syslog server on {}:{}...", config.bindAddress, config.port);
  // On failure no loop has started yet, so closing the database and the notifier is all the
  // clean-up needed.
  if (!syslogServerRef->start()) {
    SLOG_ERROR("Failed to start syslog server");
    closeSyslogDatabase(*syslogDatabaseRef);
    closeNotificationClient();
    return 1;
  }

  printSummary(config, dbPath.string());
  writeLine("");
  SLOG_INFO("Press Ctrl+C to stop the server");
  writeLine("");

  // Each loop gets its own shared_ptr copies and the default LoopTiming.
  loopThreads.emplace_back(deviceDiscoveryLoop, syslogDatabaseRef, syslogServerRef, LoopTiming{});
  loopThreads.emplace_back(maintenanceLoop, syslogDatabaseRef, config, LoopTiming{});
  loopThreads.emplace_back(healthMonitorLoop, syslogServerRef, syslogDatabaseRef, LoopTiming{});

  // Blocks until a stop signal arrives; the shutdown then runs on this thread.
  platform::waitForStopSignal();
  handleReceiverShutdown();
  return 0;
}

}  // namespace syslog_receiver
