// Start-up runs on the main thread in one pass, with work that prints nothing from other
// threads done ahead on workers and their lines printed where they belong; nothing here stops
// the process except a data folder or main database that cannot be made, which leaves nothing
// to serve.
#include "core/startup.hpp"

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <latch>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "core/database_bootstrap.hpp"
#include "core/databases.hpp"
#include "core/paths.hpp"
#include "core/pending_restore.hpp"
#include "core/server_log.hpp"
#include "platform/program_dir.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/memory_release.hpp"
#include "util/time_format.hpp"

namespace fs = std::filesystem;

namespace core {
namespace {
using util::consoleLine;
const std::string kLine48(48, '=');

// A result made on a worker while the start-up goes on; take() waits for it and passes on
// what making it threw.
template <typename T>
class MadeAhead {
 public:
  explicit MadeAhead(std::function<T()> make)
      : worker_([this, make = std::move(make)] {
          try {
            result_.emplace(make());
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  MadeAhead(const MadeAhead&) = delete;
  MadeAhead& operator=(const MadeAhead&) = delete;
  T take() {
    if (worker_.joinable()) worker_.join();
    if (failure_) std::rethrow_exception(failure_);
    return std::move(*result_);
  }

 private:
  std::optional<T> result_;
  std::exception_ptr failure_;
  std::jthread worker_;  // last: started once the rest is there
};

// From the moment switches.db is verified, the work the main thread would do next that does
// not print from other threads runs on two workers, their lines held; the main thread prints
// those lines where they always were.
// - The inventory worker reads and writes switches.db through one connection of its own: it
//   writes the retention default (the first write to a new file makes and syncs the file's
//   log), starts SNMP (store, device copy, poller), and copies the devices into the network
//   map once the map's store is open (that copy reads what the SNMP copy stored).
// - The map worker opens the network map's store.
// The trap receiver starts on the main thread, where its lines belong: its thread prints as it
// starts.
class ModuleStartUps {
 public:
  ModuleStartUps(const DashboardServices& s, bool seedRetention)
      : s_(s),
        seedRetention_(seedRetention),
        mapWorker_([this] { openMap(); }),
        inventoryWorker_([this] { runInventory(); }) {}
  ModuleStartUps(const ModuleStartUps&) = delete;
  ModuleStartUps& operator=(const ModuleStartUps&) = delete;

  // The retention default's line, once it is written.
  void reportRetentionSeed() {
    retentionSeeded_.wait();
    if (retentionError_)
      consoleLine("[Retention] ⚠️ Error initializing retention policy: " + *retentionError_);
    else
      consoleLine("[Retention] ✓ Syslog retention policy initialized (default: 90 days)");
  }

  void finishSnmp() {
    snmpBegun_.wait();
    try {
      replay(snmp_);
      const bool ok = s_.finishSnmpSubsystem && s_.finishSnmpSubsystem(snmpOk_);
      if (ok) {
        consoleLine("[SNMP] ✓ SNMP module initialized successfully");
        consoleLine("[SNMP] ✓ Database: " + (s_.getSnmpDbPath ? s_.getSnmpDbPath() : std::string()));
        if (s_.startPoller) {
          s_.startPoller();
          consoleLine("[SNMP] ✓ Poller background thread started");
        }
      } else {
        consoleLine("[SNMP] ⚠ SNMP module initialization returned false");
      }
    } catch (const std::exception& e) {
      consoleLine(std::string("[SNMP] ❌ Failed to initialize SNMP module: ") + e.what());
    }
  }

  void finishNetMap() {
    if (mapWorker_.joinable()) mapWorker_.join();
    if (inventoryWorker_.joinable()) inventoryWorker_.join();
    replay(mapOpen_);
    replay(mapSync_);
  }

 private:
  // Lets the thread waiting on `latch` go on whichever way the work ends.
  struct CountDownOnExit {
    std::latch& latch;
    ~CountDownOnExit() { latch.count_down(); }
  };

  struct Held {
    std::optional<util::ConsoleHold> lines;
    std::exception_ptr failure;
  };

  // Runs `work` on this thread with its lines held in `held`, as is what it throws.
  template <typename Work>
  static void holding(Held& held, Work&& work) {
    held.lines.emplace();
    try {
      work();
    } catch (...) {
      held.failure = std::current_exception();
    }
    held.lines->release();
  }

  static void replay(Held& held) {
    if (held.lines) held.lines->replay();
    if (const std::exception_ptr failure = std::exchange(held.failure, nullptr)) std::rethrow_exception(failure);
  }

  static void seedRetention(std::optional<std::string>& error) {
    try {
      mainDb().exec(
          "INSERT OR IGNORE INTO system_settings (setting_key, setting_value) VALUES ('syslog_retention_days', '90')");
    } catch (const std::exception& e) {
      error = e.what();
    }
  }

  void runInventory() {
    try {
      mainDb();  // this thread's connection, which the device copies below read through
    } catch (const std::exception&) {
      // Each device copy then opens the file itself, and reports what fails there.
    }
    {
      CountDownOnExit seeded{retentionSeeded_};
      if (seedRetention_) seedRetention(retentionError_);
    }
    {
      CountDownOnExit begun{snmpBegun_};
      holding(snmp_, [&] {
        consoleLine("[SNMP] Initializing SNMP monitoring module...");
        snmpOk_ = s_.beginSnmpSubsystem && s_.beginSnmpSubsystem(getDatabasePath());
      });
    }
    mapOpened_.wait();
    if (!mapOk_) return;
    holding(mapSync_, [&] {
      try {
        if (s_.syncNetMapDevices) s_.syncNetMapDevices(getDatabasePath());
        consoleLine("[NetMap] ✓ Devices synced from switches.db");
        if (s_.newTaskManager) s_.newTaskManager();
        consoleLine("[NetMap] ✓ Background task manager initialized");
      } catch (const std::exception& e) {
        consoleLine(std::string("[NetMap] ❌ Failed to initialize Network Map module: ") + e.what());
      }
    });
  }

  void openMap() {
    CountDownOnExit opened{mapOpened_};
    holding(mapOpen_, [&] {
      consoleLine("[NetMap] Initializing Network Map module...");
      try {
        mapOk_ = s_.initNetMap && s_.initNetMap();
        if (mapOk_)
          consoleLine("[NetMap] ✓ Network Map module initialized successfully");
        else
          consoleLine("[NetMap] ⚠ Network Map module initialization returned false");
      } catch (const std::exception& e) {
        mapOk_ = false;
        consoleLine(std::string("[NetMap] ❌ Failed to initialize Network Map module: ") + e.what());
      }
    });
  }

  const DashboardServices& s_;
  const bool seedRetention_;
  std::optional<std::string> retentionError_;
  std::latch retentionSeeded_{1};
  bool snmpOk_ = false;
  std::latch snmpBegun_{1};
  bool mapOk_ = false;
  std::latch mapOpened_{1};
  Held snmp_;
  Held mapOpen_;
  Held mapSync_;
  std::jthread mapWorker_;  // the workers last: started once the rest is there
  std::jthread inventoryWorker_;
};

// What the start-up prints around each known task, and whether the retention seeding comes
// before it.
struct TaskAnnouncement {
  std::string_view name;
  std::string_view before;
  std::string_view after;
  bool afterRetentionSeed;
};

constexpr TaskAnnouncement kAnnouncements[] = {
    {"Stats Refresh", "[Stats Refresh] Starting background statistics refresh thread...",
     "[Stats Refresh] ✓ Background thread started (refreshes every 5 minutes)", false},
    {"Stats Validator", "[Stats Validator] Starting background statistics validator thread...",
     "[Stats Validator] ✓ Background thread started (validates every 5 minutes)", false},
    {"Retention", "[Retention] Starting syslog retention cleanup thread...",
     "[Retention] ✓ Cleanup thread started (runs daily at 2 AM)", true},
    {"SyslogAggregator", "[SyslogAggregator] Starting syslog stats aggregation thread...",
     "[SyslogAggregator] ✓ Aggregation thread started (runs every 60 seconds)", false},
    {"Scheduler", "[Scheduler] Starting backup scheduler thread...",
     "[Scheduler] ✓ Backup scheduler started (checks every minute)", false},
    {"Vendor Enrichment", "[Vendor Enrichment] Starting background thread...",
     "[Vendor Enrichment] ✓ Background enrichment started (runs every hour)", false},
};

bool isRetention(const NamedTask& task) {
  return std::any_of(std::begin(kAnnouncements), std::end(kAnnouncements),
                     [&](const TaskAnnouncement& a) { return a.name == task.name && a.afterRetentionSeed; });
}

void startAnnounced(BackgroundTasks& tasks, const NamedTask& task, ModuleStartUps& modules) {
  const auto known = std::find_if(std::begin(kAnnouncements), std::end(kAnnouncements),
                                  [&](const TaskAnnouncement& a) { return a.name == task.name; });
  const bool isKnown = known != std::end(kAnnouncements);
  if (isKnown && known->afterRetentionSeed) modules.reportRetentionSeed();
  consoleLine(isKnown ? std::string(known->before) : "[" + task.name + "] Starting background thread...");
  if (!task.body) {
    consoleLine("  ⚠ Not available in this build");
    return;
  }
  tasks.start(task);
  consoleLine(isKnown ? std::string(known->after) : "[" + task.name + "] ✓ Background thread started");
}

// The server's pool threads are started on a worker while the databases are made, rather
// than by the server between the listen and the first request.
class PoolAhead {
 public:
  explicit PoolAhead(std::size_t threads)
      : threads_(threads), worker_([this] { pool_ = std::make_unique<httplib::ThreadPool>(threads_); }) {}
  PoolAhead(const PoolAhead&) = delete;
  PoolAhead& operator=(const PoolAhead&) = delete;
  ~PoolAhead() {
    if (worker_.joinable()) worker_.join();
    if (pool_) pool_->shutdown();
  }
  // The pool, once; a new one after that. The server owns what it gets.
  httplib::TaskQueue* take() {
    if (worker_.joinable()) worker_.join();
    if (pool_) return pool_.release();
    return new httplib::ThreadPool(threads_);
  }

 private:
  std::size_t threads_;
  std::unique_ptr<httplib::ThreadPool> pool_;
  std::jthread worker_;
};

using RouteInstaller = std::function<void(httplib::Server&)>;

void installFallbackRoutes(httplib::Server& server) {
  auto notFound = [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("Not Found", "text/plain");
  };
  server.Get(".*", notFound);
  server.Post(".*", notFound);
  server.Put(".*", notFound);
  server.Patch(".*", notFound);
  server.Delete(".*", notFound);
  server.Options(".*", notFound);
}
}  // namespace

WebServerSettings webServerSettings() {
  WebServerSettings settings;
  settings.port = shared::dashboardPort();
  return settings;
}

int webDashboardMain(const DashboardServices& services) {
  markServerStart();
  buildMainDatabaseAhead(services.switchesImage);
  const auto t0 = util::SystemClock::now();
  const WebServerSettings settings = webServerSettings();
  PoolAhead pool(settings.threadPoolSize);
  std::optional<MadeAhead<RouteInstaller>> routes;
  if (services.prepareRoutes) routes.emplace(services.prepareRoutes);
  // Declared before the server: the threads stop (the last started first) after it is gone.
  BackgroundTasks tasks;
  httplib::Server server;
  // The socket listens from here on: a client that connects during the start-up waits in the
  // kernel's queue and is answered once the start-up is done, instead of being refused and
  // trying again. A port that cannot be had is tried again (and reported) where the server
  // starts, as it always was.
  // Set before the bind: accepted sockets take TCP_NODELAY from the listening one, and without
  // it every answer written in two pieces waits for the client's delayed ACK (about 40 ms).
  server.set_tcp_nodelay(true);
  bool bound = server.bind_to_port(settings.bindAddress, settings.port);
  std::error_code ec;
  consoleLine(kLine48);
  consoleLine("ORV WEB DASHBOARD STARTING...");
  consoleLine("Process ID: " + std::to_string(::getpid()));
  consoleLine("Current Time: " + util::formatIsoLocal(t0));
  consoleLine("Working Directory: " + fs::current_path(ec).string());
  consoleLine(kLine48);

  initServerLog();
  logStartup("WebServer", "Starting initialization...");

  const std::string dbPath = getDbPath();
  consoleLine("Database path: " + dbPath);
  const fs::path dataFolder = fs::path(dbPath).parent_path();
  if (fs::is_directory(dataFolder, ec)) {
    consoleLine("✓ Database directory exists");
  } else {
    consoleLine("Creating database directory: " + dataFolder.string());
    fs::create_directories(dataFolder, ec);
    if (ec) {
      consoleLine("✗ FATAL: Cannot create database directory: " + ec.message());
      return 1;
    }
    consoleLine("✓ Database directory created");
  }

  // The job engines append their debug logs here; they do not make the folder themselves.
  fs::create_directories(dataFolder / "logs", ec);

  std::optional<ModuleStartUps> modules;
  applyPendingSystemRestore(dataFolder);
  makeDatabaseFilesAhead();
  for (const auto& makeAhead : services.makeDatabaseFilesAhead) makeAhead();

  consoleLine(fs::exists(dbPath, ec) ? "✓ Database file exists" : "Database not found - will be created on first use");
  try {
    const auto& listed = services.backgroundTasks;
    initializeDatabases([&] { modules.emplace(services, std::any_of(listed.begin(), listed.end(), isRetention)); });
  } catch (const StartupFatal&) {
    return 1;
  }

  for (const NamedTask& task : services.backgroundTasks) startAnnounced(tasks, task, *modules);

  server.new_task_queue = [&pool] { return pool.take(); };
  server.set_payload_max_length(settings.maxBodyBytes);
  // A burst on the pool's threads otherwise keeps its memory.
  tasks.start({"Memory Releaser", util::runMemoryReleaser});

  modules->finishSnmp();
  modules->finishNetMap();

  const std::string programDir = platform::programDir().string();
  consoleLine(kLine48);
  consoleLine("Syslog Web Dashboard Server");
  consoleLine(kLine48);
  consoleLine("Listening on: http://" + settings.bindAddress + ":" + std::to_string(settings.port));
  consoleLine("Access URL: http://localhost:" + std::to_string(settings.port));
  consoleLine("");
  consoleLine("Executable dir: " + programDir);
  consoleLine("Static files: " + (fs::path(programDir) / "static").string());
  consoleLine(kLine48);
  consoleLine("");
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(util::SystemClock::now() - t0).count();
  consoleLine("Initialization completed in " + std::to_string(elapsed) + "ms");
  consoleLine("Starting HTTP server...");
  util::consoleFlush();

  if (routes) routes->take()(server);
  else installFallbackRoutes(server);

  if (!bound) bound = server.bind_to_port(settings.bindAddress, settings.port);
  if (!bound) {
    consoleLine("ERROR: Cannot listen on " + settings.bindAddress + ":" + std::to_string(settings.port));
    return 1;
  }
  consoleLine("INFO: HTTP server listening on " + settings.bindAddress + ":" + std::to_string(settings.port));
  server.listen_after_bind();
  return 0;
}

}  // namespace core
