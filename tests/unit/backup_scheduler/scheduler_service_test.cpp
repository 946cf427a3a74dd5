// The program's shell: its log, the database and dashboard stages, and the check loop.
#include <gtest/gtest.h>

#include "backup_scheduler/scheduler_log.hpp"
#include "backup_scheduler/scheduler_service.hpp"
#include "scheduler_test_support.hpp"

using namespace backup_scheduler;

namespace {

// Fixture: the main database path sits in a folder under the temp dir, and the fallback path sits
// in a separate folder standing for the working directory. Neither file exists until a test
// creates it. A 5000 ms timeout is later reported as "5s".
class SchedulerService : public ::testing::Test {
 protected:
  void SetUp() override {
    scheduler_test::useTestZone();
    settings.databasePath = dir.path / "Velmora" / "switches.db";
    settings.fallbackDatabasePath = dir.path / "cwd" / "switches.db";
    settings.httpTimeoutMs = 5000;
  }
  // The scheduler log is closed after each test so that a log file opened by one test does not
  // keep receiving lines in the next.
  void TearDown() override { closeSchedulerLog(); }

  test_support::TempDir dir;
  test_support::ConsoleCapture console;
  SchedulerSettings settings;
};

// Opening the log file appends rather than truncates, so the earlier content stays first. Lines
// end in "\n" only, and an empty message keeps the blank after the level bracket. After closing,
// lines reach the console only, which still receives all three messages.
TEST_F(SchedulerService, LogLinesGoToConsoleAndFile) {
  const auto file = dir.path / "logs" / "scheduler_service.log";
  test_support::writeFile(file, "[earlier run]\n");
  openSchedulerLogFile(file);
  schedulerLog("DEBUG", "first");
  schedulerLog("INFO", "");
  closeSchedulerLog();
  schedulerLog("INFO", "console only");
  const std::string text = test_support::readFile(file);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.rfind("[earlier run]\n[", 0), 0u) << text;
  EXPECT_NE(text.find("] [DEBUG] first\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] [INFO] \n"), std::string::npos) << text;  // the blank after "]" stays
  EXPECT_EQ(text.find("console only"), std::string::npos);
  ASSERT_EQ(console.lines.size(), 3u);
  // A line is formatted as "[time] [LEVEL] message" with single blanks between the parts.
  EXPECT_EQ(formatSchedulerLogLine("2025-01-15 10:00:00", "WARN", "x"), "[2025-01-15 10:00:00] [WARN] x");
}

// With neither file present, initialisation fails. The error names the fallback path, and the hint
// names the main folder with a trailing slash. Neither database file is created as a side effect.
TEST_F(SchedulerService, MissingDatabaseIsNotCreated) {
  util::Database db;
  EXPECT_FALSE(initSchedulerDatabase(settings, db));
  EXPECT_TRUE(console.has("[ERROR] ❌ Database not found at: " + settings.fallbackDatabasePath.string()));
  EXPECT_TRUE(console.has("[ERROR]    Please ensure switches.db exists in " +
                          settings.databasePath.parent_path().string() + "/"));
  EXPECT_FALSE(std::filesystem::exists(settings.databasePath));
  EXPECT_FALSE(std::filesystem::exists(settings.fallbackDatabasePath));
}

// When only the fallback file exists, initialisation uses it, counts its single profile and leaves
// the connection in WAL journal mode.
TEST_F(SchedulerService, FallbackDatabaseInTheCurrentFolder) {
  std::filesystem::create_directories(settings.fallbackDatabasePath.parent_path());
  scheduler_test::ProfileDb profiles(settings.fallbackDatabasePath);
  profiles.addProfile("One", "daily", "10:00", nullptr, "", "TBD");
  util::Database db;
  EXPECT_TRUE(initSchedulerDatabase(settings, db));
  EXPECT_TRUE(console.has("[INFO] ✓ Database file found: " + settings.fallbackDatabasePath.string()));
  EXPECT_TRUE(console.has("[INFO] ✓ Database accessible (1 backup profiles found)"));
  EXPECT_EQ(db.queryValue("PRAGMA journal_mode"), "wal");
}

// Two different failures share one message prefix. The first is a real database that lacks
// backup_profiles, which also logs a stack-trace line. The second is a 4096-byte file that is not
// a database at all.
TEST_F(SchedulerService, DatabaseWithoutProfilesTableOrNotADatabase) {
  std::filesystem::create_directories(settings.databasePath.parent_path());
  {
    // The block scope closes this connection before initialisation opens the same file.
    auto other = util::Database::open(settings.databasePath.string());
    other.exec("CREATE TABLE switches (id INTEGER PRIMARY KEY)");
  }
  util::Database db;
  EXPECT_FALSE(initSchedulerDatabase(settings, db));
  EXPECT_TRUE(console.has("[ERROR] ❌ Database initialization failed: no such table: backup_profiles"))
      << console.all();
  EXPECT_TRUE(console.has("[ERROR]    Stack trace: "));

  console.lines.clear();
  std::filesystem::remove(settings.databasePath);
  test_support::writeFile(settings.databasePath, std::string(4096, 'x'));
  util::Database garbage;
  EXPECT_FALSE(initSchedulerDatabase(settings, garbage));
  EXPECT_TRUE(console.has("[ERROR] ❌ Database initialization failed: ")) << console.all();
}

// An empty backup_profiles table is still a usable database: initialisation succeeds and reports 0
// profiles.
TEST_F(SchedulerService, EmptyProfilesTableStillStarts) {
  std::filesystem::create_directories(settings.databasePath.parent_path());
  scheduler_test::ProfileDb profiles(settings.databasePath);
  util::Database db;
  EXPECT_TRUE(initSchedulerDatabase(settings, db));
  EXPECT_TRUE(console.has("[INFO] ✓ Database file found: " + settings.databasePath.string()));
  EXPECT_TRUE(console.has("[INFO] ✓ Database accessible (0 backup profiles found)"));
}

// The startup probe follows the 303 to /login, and a 200 there counts as reachable. Exactly two
// requests arrive, and the probe sends no service-token header.
TEST_F(SchedulerService, DashboardCheckAtStart) {
  scheduler_test::FakeDashboard dashboard;
  // The dashboard sends the scheduler, which has no session, on to its login page.
  dashboard.answer([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/") {
      res.status = 303;
      res.set_header("Location", "/login");
    } else {
      res.set_content("<html>login</html>", "text/html");
    }
  });
  settings.dashboardUrl = dashboard.url();
  initSchedulerHttpClient(settings);
  EXPECT_TRUE(console.has("[INFO] ✓ HTTP client initialized (5s timeout)"));
  EXPECT_TRUE(console.has("[INFO] ✓ Web Dashboard is reachable")) << console.all();
  ASSERT_EQ(dashboard.received().size(), 2u);
  EXPECT_EQ(dashboard.received()[1].path, "/login");
  EXPECT_FALSE(dashboard.received()[0].has_header("X-Service-Token"));

  // A login page that is missing ends in 404: the same warning as a dashboard that is down.
  for (bool running : {true, false}) {
    console.lines.clear();
    dashboard.answer([](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/") {
        res.status = 303;
        res.set_header("Location", "/login");
      } else {
        res.status = 404;
        res.set_content("Login page not found", "text/plain");
      }
    });
    // On the running pass, the URL still points at the fake, which now answers 404 for /login. On
    // the other pass it points at a closed port. Both must give the same warnings.
    if (!running) settings.dashboardUrl = "http://127.0.0.1:" + std::to_string(scheduler_test::closedPort());
    initSchedulerHttpClient(settings);
    EXPECT_TRUE(console.has("[WARN] ⚠️  Web Dashboard not responding (will retry when needed)")) << console.all();
    EXPECT_TRUE(console.has("[WARN]    Make sure OrvWebDashboard service is running on port ")) << console.all();
  }
}

// runCheckLoop calls the pause callback after each check and stops when the callback returns
// false. Returning true for rounds 1 to 20 gives 21 checks. The 60-second interval reaches the
// callback as 60000 ms. Heartbeats appear on checks 1, 11 and 21, while every check logs its scan
// and completion debug lines.
TEST_F(SchedulerService, HeartbeatOnChecksOneElevenTwentyOne) {
  std::filesystem::create_directories(settings.databasePath.parent_path());
  scheduler_test::ProfileDb profiles(settings.databasePath);
  SchedulerContext context;
  // Only the database is set, and the profiles table is empty, so every check scans and finds
  // nothing.
  context.db = &profiles.db;
  int rounds = 0;
  std::vector<std::chrono::milliseconds> pauses;
  runCheckLoop(context, 60, [&](std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    return ++rounds < 21;
  });
  EXPECT_EQ(pauses.size(), 21u);
  EXPECT_EQ(pauses[0], std::chrono::milliseconds(60000));
  std::vector<std::string> heartbeats;
  for (const auto& line : console.lines)
    if (line.find("💓 Heartbeat - Check #") != std::string::npos) heartbeats.push_back(line);
  ASSERT_EQ(heartbeats.size(), 3u) << console.all();
  EXPECT_NE(heartbeats[0].find("[INFO] 💓 Heartbeat - Check #1 (Service running normally)"), std::string::npos);
  EXPECT_NE(heartbeats[1].find("Check #11 "), std::string::npos);
  EXPECT_NE(heartbeats[2].find("Check #21 "), std::string::npos);
  EXPECT_TRUE(console.has("[DEBUG] 🔍 Check #10 - Scanning for scheduled backups..."));
  EXPECT_TRUE(console.has("[DEBUG] ✓ Check #10 completed - Sleeping 60 seconds"));
}

}  // namespace
