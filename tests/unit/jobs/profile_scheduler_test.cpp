// The dashboard's scheduler thread, cycle by cycle, over a real switches.db and a stand-in
// dashboard on a loopback port. The clock and the pauses are injected.
#include "jobs/profile_scheduler.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <barrier>
#include <thread>

#include "backup_scheduler/scheduler_test_support.hpp"
#include "util/stop_wait.hpp"

namespace {
using scheduler_test::at;

// Fixed value the token callback hands out, so the first test can compare the X-Service-Token
// header with it exactly.
constexpr const char* kToken = "zyxwvutsrqponmlkjihgfedcba";

// Each test gets a temporary switches.db seeded with four switches, a fake dashboard to receive
// requests, a console capture and options wired to all of them. Tests move time by assigning now
// and then run cycles directly, or run the whole thread with a pause callback of their own.
class ProfileSchedulerThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // TZ is saved before useTestZone changes it, so TearDown can put back exactly what was there,
    // including its absence.
    const char* tz = std::getenv("TZ");
    savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    scheduler_test::useTestZone();
    options.dbPath = profiles.path.string();
    options.dashboardUrl = dashboard.url();
    options.token = [] { return std::string(kToken); };
    // The clock reads the member at call time, so assigning now in a test changes what the next
    // cycle sees.
    options.clock = [this] { return now; };
    // The default pause returns at once with false. ThreadWaitsCyclesAndStopsWhenTold shows that a
    // false answer ends the thread, so single cycles never wait.
    options.pause = [](std::stop_token, std::chrono::milliseconds) { return false; };
    options.httpTimeoutMs = 5000;
    // sw1 and sw2 are backed up and sw3 and sw4 carry exclude_from_backup. The first test expects
    // device_ids [1, 2], so a NULL backup_options counts as included.
    profiles.db.exec(R"SQL(
      INSERT INTO switches (id, name, ip, backup_options) VALUES
        (1, 'sw1', '192.0.2.1', '{"running":true}'),
        (2, 'sw2', '192.0.2.2', NULL),
        (3, 'sw3', '192.0.2.3', '{"running":true, "exclude_from_backup": true}'),
        (4, 'sw4', '192.0.2.4', '{"exclude_from_backup":true}');
    )SQL");
  }
  void TearDown() override {
    // tzset after the change makes the C library reread TZ, so later tests do not keep the test
    // zone.
    if (savedTz) ::setenv("TZ", savedTz->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  // Runs exactly one cycle synchronously on the fixture's own connection, with the clock fixed at
  // the given local time.
  void cycleAt(const std::string& localTime) {
    now = at(localTime);
    jobs::runProfileSchedulerCycle(profiles.db, options);
  }
  // Only POSTs count as backup starts, whatever else the fake dashboard records.
  std::vector<httplib::Request> posts() {
    std::vector<httplib::Request> out;
    for (auto& r : dashboard.received())
      if (r.method == "POST") out.push_back(r);
    return out;
  }
  std::string enabled(std::int64_t id) {
    // enabled comes back as text ("0" or "1"). The optional is dereferenced, so the profile row
    // must exist.
    return *profiles.db.queryValue("SELECT enabled FROM backup_profiles WHERE id = ?", {id});
  }

  std::optional<std::string> savedTz;
  test_support::TempDir dir;
  // Declared after dir, and members initialize in declaration order, so the temporary folder
  // exists before the database is created inside it.
  scheduler_test::ProfileDb profiles{dir.path / "switches.db"};
  scheduler_test::FakeDashboard dashboard;
  test_support::ConsoleCapture console;
  util::TimePoint now;
  jobs::ProfileSchedulerOptions options;
};

// 10:04 is four minutes past the 10:00 next run, so the profile is due. It is posted once, last
// run becomes the current time and next run moves one day to 10:00.
TEST_F(ProfileSchedulerThread, DueProfileIsPostedWithTheTokenAndAdvanced) {
  const auto id = profiles.addProfile("Nightly", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1, 2, 3, 4});
  cycleAt("2025-01-15 10:04:00");
  const auto requests = posts();
  ASSERT_EQ(requests.size(), 1u) << console.all();
  EXPECT_EQ(requests[0].path, "/api/backup/start-orv");
  EXPECT_EQ(requests[0].get_header_value("X-Service-Token"), kToken);
  const auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["device_ids"], nlohmann::json({1, 2}));  // excluded devices dropped
  EXPECT_EQ(body["profile_id"], id);
  // runTimes gives the pair (last run, next run). The last run is the cycle's current time, not
  // the scheduled time.
  EXPECT_EQ(profiles.runTimes(id),
            std::make_pair(std::string("2025-01-15 10:04:00"), std::string("2025-01-16 10:00:00")));
  // The "Checking schedules" line prints the time to the minute, while the due line prints both
  // times to the second.
  for (const char* line : {"[Scheduler] Checking schedules at 2025-01-15 10:04...",
                           "[Scheduler] Found 1 enabled profile(s)",
                           "[Scheduler] Profile 'Nightly' is due! (scheduled: 2025-01-15 10:00:00, current: "
                           "2025-01-15 10:04:00)",
                           "[Scheduler] Executing backup for profile: Nightly (ID: 1)",
                           "[Scheduler] ✓ Backup started successfully for profile: Nightly",
                           "[Scheduler] ✓ Profile 'Nightly' next run: 2025-01-16 10:00:00"})
    EXPECT_TRUE(console.has(line)) << line << "\n" << console.all();
}

// A next run equal to the current time counts as due. Once advanced to the next day, the cycle a
// minute later finds nothing due, so only one POST is made.
TEST_F(ProfileSchedulerThread, DueAtTheVerySecondMovesToTheNextDay) {
  const auto id = profiles.addProfile("Edge", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  cycleAt("2025-01-15 10:00:00");
  EXPECT_EQ(profiles.runTimes(id).second, "2025-01-16 10:00:00");
  cycleAt("2025-01-15 10:01:00");
  EXPECT_EQ(posts().size(), 1u);
}

// A "once" profile does not get a future time: its next run becomes the text "Completed" and the
// profile is disabled.
TEST_F(ProfileSchedulerThread, OneTimeProfileIsCompletedAndDisabled) {
  const auto id = profiles.addProfile("Once", "once", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  cycleAt("2025-01-15 10:00:30");
  EXPECT_EQ(profiles.runTimes(id), std::make_pair(std::string("2025-01-15 10:00:30"), std::string("Completed")));
  EXPECT_EQ(enabled(id), "0");
  EXPECT_TRUE(console.has("[Scheduler] ✓ One-time profile 'Once' completed and disabled"));
}

TEST_F(ProfileSchedulerThread, RefusedStartKeepsTheRunDueUntilItIsAccepted) {
  // A 200 reply with success false must not count as a start. Both profiles keep an empty last run
  // and the 10:00 next run, and the one-time profile stays enabled.
  dashboard.answerJson(R"({"success":false,"error":"Unauthorized"})");
  const auto once = profiles.addProfile("Once", "once", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  const auto daily = profiles.addProfile("Daily", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {2});
  cycleAt("2025-01-15 10:01:00");
  EXPECT_TRUE(console.has("[Scheduler] ⚠ Backup API returned: 200 OK - Unauthorized")) << console.all();
  EXPECT_EQ(profiles.runTimes(once), std::make_pair(std::string(""), std::string("2025-01-15 10:00:00")));
  EXPECT_EQ(profiles.runTimes(daily), std::make_pair(std::string(""), std::string("2025-01-15 10:00:00")));
  EXPECT_EQ(enabled(once), "1");
  dashboard.answerJson(R"({"success":true})");
  cycleAt("2025-01-15 10:02:00");
  // Four POSTs in all: both profiles are retried on the first cycle and again on the second, which
  // is accepted.
  EXPECT_EQ(posts().size(), 4u);
  EXPECT_EQ(profiles.runTimes(once).second, "Completed");
  EXPECT_EQ(profiles.runTimes(daily).second, "2025-01-16 10:00:00");
}

// A redirect is not followed (the second dashboard receives nothing) and is reported as a failed
// start. A refused connection logs an error. In both cases next run stays at 10:00, so the run
// remains due.
TEST_F(ProfileSchedulerThread, UnreachableOrRedirectingDashboardIsNotAStart) {
  scheduler_test::FakeDashboard elsewhere;
  dashboard.answer([&](const httplib::Request&, httplib::Response& res) {
    res.status = 303;
    res.set_header("Location", elsewhere.url() + "/api/backup/start-orv");
  });
  const auto id = profiles.addProfile("P", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  cycleAt("2025-01-15 10:01:00");
  EXPECT_TRUE(elsewhere.received().empty());
  EXPECT_TRUE(console.has("[Scheduler] ⚠ Backup API returned: 303")) << console.all();
  // closedPort supplies a loopback port with nothing listening, so the request fails to connect.
  options.dashboardUrl = "http://127.0.0.1:" + std::to_string(scheduler_test::closedPort());
  cycleAt("2025-01-15 10:02:00");
  EXPECT_TRUE(console.has("[Scheduler] ❌ Error executing backup: ")) << console.all();
  EXPECT_EQ(profiles.runTimes(id), std::make_pair(std::string(""), std::string("2025-01-15 10:00:00")));
}

// Unlike a refused start, a profile whose devices are all excluded is advanced to the next day
// even though nothing was posted.
TEST_F(ProfileSchedulerThread, ProfileWithOnlyExcludedDevicesIsAdvancedWithoutARequest) {
  const auto id = profiles.addProfile("Excluded", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {3, 4});
  cycleAt("2025-01-15 10:01:00");
  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(console.has("[Scheduler] ⚠ No devices assigned to profile: Excluded"));
  EXPECT_EQ(profiles.runTimes(id).second, "2025-01-16 10:00:00");
}

// At Wednesday 10:00, next runs of "TBD", "" and NULL are computed from the schedule: the weekly
// Fri 09:30 profile gets Friday 17 January. The unrecognised "hourly" schedule keeps "TBD". Six
// minutes late is recomputed without running, four minutes late still runs, so the cutoff lies
// between the two.
TEST_F(ProfileSchedulerThread, RepairOfMissingAndStaleNextRuns) {
  const auto tbd = profiles.addProfile("Tbd", "daily", "02:00", nullptr, "", "TBD", {1});
  const auto empty = profiles.addProfile("Empty", "weekly", "09:30", "Fri", "", "", {1});
  const auto null = profiles.addProfile("Null", "daily", "02:00", nullptr, nullptr, nullptr, {1});
  const auto stale = profiles.addProfile("Stale", "daily", "09:54", nullptr, "", "2025-01-15 09:54:00", {1});
  const auto late = profiles.addProfile("Late", "daily", "09:56", nullptr, "", "2025-01-15 09:56:00", {1});
  const auto bad = profiles.addProfile("Bad", "hourly", "08:00", nullptr, "", "TBD", {1});
  cycleAt("2025-01-15 10:00:00");
  EXPECT_EQ(profiles.runTimes(tbd).second, "2025-01-16 02:00:00");
  EXPECT_EQ(profiles.runTimes(empty).second, "2025-01-17 09:30:00");
  EXPECT_EQ(profiles.runTimes(null).second, "2025-01-16 02:00:00");
  EXPECT_EQ(profiles.runTimes(stale).second, "2025-01-16 09:54:00");  // 6 minutes late: recomputed, not run
  EXPECT_EQ(profiles.runTimes(bad).second, "TBD");
  ASSERT_EQ(posts().size(), 1u);  // 4 minutes late: still run
  EXPECT_EQ(profiles.runTimes(late), std::make_pair(std::string("2025-01-15 10:00:00"),
                                                    std::string("2025-01-16 09:56:00")));
  // The log names the profile, its id and the old and new values.
  EXPECT_TRUE(console.has("[Scheduler] Updated next_run for profile 'Tbd' (1): TBD -> 2025-01-16 02:00:00"));
}

// Two threads, each with its own connection, are released together on one due profile. Every round
// must post exactly once, so a due run is claimed by only one cycle. The 100 ms reply widens the
// window in which both could see it due, and five rounds repeat the race.
TEST_F(ProfileSchedulerThread, TwoSchedulersCyclingTogetherStartOneBackup) {
  dashboard.answer([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    res.set_content(R"({"success":true})", "application/json");
  });
  now = at("2025-01-15 10:01:00");
  for (int round = 0; round < 5; ++round) {
    const auto id =
        profiles.addProfile("P" + std::to_string(round), "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
    const std::size_t before = posts().size();
    // The barrier counts two, so both connections are open before either cycle starts.
    std::barrier start(2);
    auto runOne = [&] {
      auto db = util::Database::openShared(profiles.path.string());
      start.arrive_and_wait();
      jobs::runProfileSchedulerCycle(db, options);
    };
    std::thread a(runOne), b(runOne);
    a.join();
    b.join();
    EXPECT_EQ(posts().size() - before, 1u) << "round " << round << "\n" << console.all();
    // Disabling the round's profile leaves the next round's new profile as the only enabled one.
    profiles.db.execute("UPDATE backup_profiles SET enabled = 0 WHERE id = ?", {id});
  }
}

// With a 5 s start delay and a 60 s interval the thread pauses once before the first cycle and
// once after each cycle. Two cycles run, but the second finds the profile already moved to
// tomorrow, hence one POST.
TEST_F(ProfileSchedulerThread, ThreadWaitsCyclesAndStopsWhenTold) {
  profiles.addProfile("P", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  now = at("2025-01-15 10:01:00");
  std::vector<std::chrono::milliseconds> pauses;
  options.startDelay = std::chrono::milliseconds(5000);
  options.cycleInterval = std::chrono::milliseconds(60000);
  options.pause = [&](std::stop_token, std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    // Returns true for the first two pauses and false for the third, which ends the loop after the
    // second cycle.
    return pauses.size() < 3;
  };
  jobs::runProfileScheduler({}, options);
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000),
                                                             std::chrono::milliseconds(60000),
                                                             std::chrono::milliseconds(60000)}));
  EXPECT_EQ(posts().size(), 1u);
  EXPECT_TRUE(console.has("[Scheduler] ✓ Database connection established"));

  console.lines.clear();
  // The parent folder does not exist, so the database cannot be opened. This pause always answers
  // true, so only that failure can end the call.
  options.dbPath = (dir.path / "missing" / "switches.db").string();
  options.pause = [](std::stop_token, std::chrono::milliseconds) { return true; };
  jobs::runProfileScheduler({}, options);  // returns: the thread ends when its database cannot be opened
  EXPECT_TRUE(console.has("[Scheduler] ❌ Failed to open database: ")) << console.all();
}

// With the real waits, a stop request ends the thread inside its pauses (an hour each here)
// at once: in the start delay, and in the pause after a cycle.
TEST_F(ProfileSchedulerThread, StopWakesTheRealPauses) {
  // An hour-long interval means the test finishes quickly only if the stop request cuts the wait
  // short.
  options.cycleInterval = std::chrono::hours(1);
  // Round 1 stops during the hour-long start delay. Round 2 has no start delay, yet the test
  // expects two pauses, so the zero delay is still one pause call, followed by a cycle and the
  // hour-long pause.
  for (const int pausesBeforeStop : {1, 2}) {
    std::atomic<int> pauses{0};
    options.startDelay = pausesBeforeStop == 1 ? std::chrono::hours(1) : std::chrono::milliseconds(0);
    options.pause = [&](std::stop_token stop, std::chrono::milliseconds pause) {
      ++pauses;
      // Wakes the test thread waiting on the counter before the real wait starts, so it can
      // request the stop while the thread is in that pause.
      pauses.notify_all();
      return util::waitUnlessStopped(stop, pause);
    };
    std::jthread thread([&](std::stop_token stop) { jobs::runProfileScheduler(stop, options); });
    // atomic wait blocks while the value equals seen, so this loops until the thread has entered
    // the wanted number of pauses.
    for (int seen = pauses.load(); seen < pausesBeforeStop; seen = pauses.load()) pauses.wait(seen);
    const auto stopAt = std::chrono::steady_clock::now();
    thread.request_stop();
    thread.join();
    // Five seconds against an hour's pause shows the stop woke the wait rather than the wait
    // running out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(5));
    // No pause follows the stop, so the thread ended without starting another cycle.
    EXPECT_EQ(pauses.load(), pausesBeforeStop);
  }
  // The second round's cycle ran on a table with no profiles.
  EXPECT_TRUE(console.has("[Scheduler] Found 0 enabled profile(s)")) << console.all();  // the cycle ran
}

}  // namespace
