// Scheduling passes over a real switches.db, firing through a stand-in dashboard on a
// loopback port. The clock is injected; the examples use Wednesday 2025-01-15.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <barrier>

#include "backup_scheduler/backup_trigger.hpp"
#include "backup_scheduler/scheduling_pass.hpp"
#include "scheduler_test_support.hpp"
#include "util/strings.hpp"

using namespace backup_scheduler;
using scheduler_test::at;

namespace {

// The service token that the trigger must send in X-Service-Token with every backup request.
constexpr const char* kToken = "abcdefghijklmnopqrstuvwxyz";

// Fixture wiring one SchedulerContext to a temp switches.db, a clock that reads the fixture's
// `now`, and the fake dashboard's URL and token. `dir` must be declared before `profiles`, because
// the database file is built inside `dir.path` during member initialisation.
class SchedulingPass : public ::testing::Test {
 protected:
  void SetUp() override {
    scheduler_test::useTestZone();
    context.db = &profiles.db;
    // The clock captures `this`, so passAt can move time between passes without rebuilding the
    // context.
    context.clock = [this] { return now; };
    context.triggerSettings.baseUrl = dashboard.url();
    context.triggerSettings.token = [] { return std::string(kToken); };
    context.triggerSettings.timeoutMs = 5000;
  }
  // Runs one full scheduling pass with the clock set to the given local time plus milliseconds.
  void passAt(const std::string& localTime, int millis = 0) {
    now = at(localTime, millis);
    checkSchedules(context);
  }
  // Only POSTs are counted, because the fake dashboard also records any GETs it receives.
  std::size_t posts() {
    std::size_t n = 0;
    for (const auto& r : dashboard.received()) n += r.method == "POST";
    return n;
  }

  test_support::TempDir dir;
  scheduler_test::ProfileDb profiles{dir.path / "switches.db"};
  scheduler_test::FakeDashboard dashboard;
  test_support::ConsoleCapture console;
  util::TimePoint now;
  SchedulerContext context;
};

// Disabled profiles still count toward the total. The pass then stops after the summary line, logs
// no per-profile line and leaves each row as stored.
TEST_F(SchedulingPass, NoEnabledProfileEndsThePassEarly) {
  for (const char* name : {"A", "B", "C"}) profiles.addProfile(name, "daily", "10:00", nullptr, "", "TBD", {1}, 0);
  passAt("2025-01-15 10:00:20");
  EXPECT_TRUE(console.has("[DEBUG] Found 0 enabled profiles (out of 3 total)"));
  EXPECT_TRUE(console.has("[DEBUG] No enabled profiles found - nothing to schedule"));
  EXPECT_FALSE(console.has("Profile '"));
  EXPECT_EQ(profiles.runTimes(1).second, "TBD");
}

// A next_run of "TBD" or NULL is computed from the clock and written back. For example, daily
// 02:00 at 10:00:20 gives tomorrow 02:00. Because that time is in the future, nothing is fired.
TEST_F(SchedulingPass, MissingNextRunIsComputedAndNotFiredWhenInTheFuture) {
  const auto id = profiles.addProfile("Nightly", "daily", "02:00", nullptr, "", "TBD", {3});
  const auto nullId = profiles.addProfile("Imported", "daily", "02:00", nullptr, nullptr, nullptr, {3});
  passAt("2025-01-15 10:00:20");
  EXPECT_EQ(profiles.runTimes(id), std::make_pair(std::string(""), std::string("2025-01-16 02:00:00")));
  EXPECT_TRUE(console.has("[INFO] Calculated next_run for profile 'Nightly': 2025-01-16 02:00:00"));
  EXPECT_TRUE(console.has("[DEBUG] Profile 'Nightly' (ID:1): type=daily, time=02:00, day=NULL, next_run=TBD"));
  // A NULL last run is a profile that has not run; it is written back as the empty text.
  EXPECT_EQ(profiles.runTimes(nullId), std::make_pair(std::string(""), std::string("2025-01-16 02:00:00")));
  EXPECT_EQ(posts(), 0u);
}

// At 10:02:10, two minutes after next_run, the profile is due. One POST carries its device ids,
// config type "running" and a triggered_by naming the profile. last_run becomes the clock text to
// the second, and next_run moves to tomorrow.
TEST_F(SchedulingPass, DueDailyProfileIsFiredAndMovedOn) {
  const auto id = profiles.addProfile("Nightly", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {3, 5});
  passAt("2025-01-15 10:02:10");
  const auto requests = dashboard.received();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.path, "/api/backup/start-orv");
  EXPECT_EQ(r.get_header_value("X-Service-Token"), kToken);
  EXPECT_EQ(r.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(r.body, R"({"device_ids":[3,5],"config_type":"running","triggered_by":"scheduler:profile:Nightly"})");
  EXPECT_EQ(profiles.runTimes(id),
            std::make_pair(std::string("2025-01-15 10:02:10"), std::string("2025-01-16 10:00:00")));
  for (const char* line :
       {"[INFO] ⏰ Profile 'Nightly' is due for backup!", "[INFO] Profile 'Nightly' has 2 device(s) assigned",
        "[INFO] Triggering backup for profile 'Nightly' with 2 devices",
        "[INFO] ✓ Backup queued successfully for profile 'Nightly'",
        "[INFO] Updated profile 1: last_run=2025-01-15 10:02:10, next_run=2025-01-16 10:00:00"})
    EXPECT_TRUE(console.has(line)) << line << "\n" << console.all();
}

// After their run, a once profile becomes "Completed" and a weekly Wednesday profile moves to the
// following Wednesday, the 22nd. Later passes neither fire nor recompute the completed once
// profile.
TEST_F(SchedulingPass, OnceAndWeeklyProfilesAfterTheirRun) {
  const auto once = profiles.addProfile("Once", "once", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  const auto weekly = profiles.addProfile("Weekly", "weekly", "10:00", "Wednesday", "", "2025-01-15 10:00:00", {2});
  passAt("2025-01-15 10:02:00");
  EXPECT_EQ(profiles.runTimes(once).second, "Completed");
  EXPECT_EQ(profiles.runTimes(weekly).second, "2025-01-22 10:00:00");
  EXPECT_EQ(posts(), 2u);
  // Two due profiles go out one after the other in id order.
  auto requests = dashboard.received();
  EXPECT_NE(requests[0].body.find("scheduler:profile:Once"), std::string::npos);
  EXPECT_NE(requests[1].body.find("scheduler:profile:Weekly"), std::string::npos);
  // A completed once-profile is neither fired nor repaired again, though still enabled.
  passAt("2025-01-16 10:01:00");
  passAt("2025-01-20 10:01:00");
  EXPECT_EQ(profiles.runTimes(once).second, "Completed");
  EXPECT_EQ(posts(), 2u);
}

// A refusal restores next_run, so the profile is retried on each pass inside the due window.
// Passes at 10:02, 10:03 and 10:04 over two profiles give 6 POSTs. At 10:05:10 nothing happens. At
// 10:06:10 both are past due and are recomputed without firing. The once profile's 10:00 has
// passed today, so it too moves to tomorrow.
TEST_F(SchedulingPass, RefusedRunIsRetriedInsideItsWindowThenMovedOn) {
  dashboard.answerJson(R"({"success":false,"error":"Unauthorized"})");
  const auto daily = profiles.addProfile("Daily", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  const auto once = profiles.addProfile("Once", "once", "10:00", nullptr, "", "2025-01-15 10:00:00", {2});
  passAt("2025-01-15 10:02:10");
  EXPECT_TRUE(console.has("[ERROR] ✗ Backup API returned error: Unauthorized"));
  EXPECT_TRUE(console.has("[ERROR] Failed to trigger backup for profile 'Daily'"));
  // Nothing recorded: the claimed next run was put back.
  EXPECT_EQ(profiles.runTimes(daily), std::make_pair(std::string(""), std::string("2025-01-15 10:00:00")));
  EXPECT_EQ(profiles.runTimes(once), std::make_pair(std::string(""), std::string("2025-01-15 10:00:00")));
  passAt("2025-01-15 10:03:10");
  passAt("2025-01-15 10:04:10");
  EXPECT_EQ(posts(), 6u);
  passAt("2025-01-15 10:05:10");  // five whole minutes: neither due nor past due
  EXPECT_EQ(posts(), 6u);
  EXPECT_EQ(profiles.runTimes(daily).second, "2025-01-15 10:00:00");
  passAt("2025-01-15 10:06:10");
  EXPECT_EQ(posts(), 6u);
  EXPECT_TRUE(console.has("[INFO] Profile 'Daily' next_run (2025-01-15 10:00:00) is past due - recalculating"));
  EXPECT_EQ(profiles.runTimes(daily), std::make_pair(std::string(""), std::string("2025-01-16 10:00:00")));
  EXPECT_EQ(profiles.runTimes(once), std::make_pair(std::string(""), std::string("2025-01-16 10:00:00")));
}

// releaseClaimInProgress returns true only while a trigger is outstanding, and only once per
// claim. Inside the trigger, each row already shows its claimed value: tomorrow for daily,
// "Completed" for once. After the release, both rows are back to 10:00:00.
TEST_F(SchedulingPass, StopDuringTheTriggerPutsTheClaimBack) {
  const auto daily = profiles.addProfile("Daily", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  const auto once = profiles.addProfile("Once", "once", "10:00", nullptr, "", "2025-01-15 10:00:00", {2});
  EXPECT_FALSE(releaseClaimInProgress());  // nothing in progress
  std::vector<std::string> seenDuringTrigger;
  // The injected trigger replaces the HTTP call and reports success, so only the release can undo
  // the claim.
  context.trigger = [&](std::string_view, const std::vector<std::int64_t>&) {
    // The stop arrives while the request is out: the claim is in the row, then put back.
    seenDuringTrigger.push_back(profiles.runTimes(seenDuringTrigger.empty() ? daily : once).second);
    EXPECT_TRUE(releaseClaimInProgress());
    EXPECT_FALSE(releaseClaimInProgress());
    return true;
  };
  passAt("2025-01-15 10:00:30");
  EXPECT_EQ(seenDuringTrigger, (std::vector<std::string>{"2025-01-16 10:00:00", "Completed"}));
  EXPECT_TRUE(console.has("[WARN] Stopped while triggering profile 'Once' - next_run put back to 2025-01-15 10:00:00"));
  // Neither run recorded: both still due for the next start.
  EXPECT_EQ(profiles.runTimes(daily), std::make_pair(std::string(""), std::string("2025-01-15 10:00:00")));
  EXPECT_EQ(profiles.runTimes(once), std::make_pair(std::string(""), std::string("2025-01-15 10:00:00")));
  // With the injected trigger cleared, the pass uses HTTP again. Both profiles fire for real, for
  // two POSTs in total.
  context.trigger = nullptr;
  passAt("2025-01-15 10:01:30");
  EXPECT_EQ(profiles.runTimes(once).second, "Completed");
  EXPECT_EQ(posts(), 2u);
}

// Only a JSON object whose "success" is boolean true is acceptance, so 1 or "true" are refusals. A
// non-string error prints as empty. An array body goes down the exception path with a type line. A
// non-JSON body is a parse error. A 500 status gives the HTTP-failure lines with the port.
TEST_F(SchedulingPass, AnswersThatAreNotAcceptance) {
  struct Case {
    std::string body;
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {R"({"success":1})", 200, {"[ERROR] ✗ Backup API returned error: Unknown error"}},
      {R"({"message":"hi"})", 200, {"[ERROR] ✗ Backup API returned error: Unknown error"}},
      {R"({"success":"true","error":"nope"})", 200, {"[ERROR] ✗ Backup API returned error: nope"}},
      {R"({"success":false,"error":42})", 200, {"[ERROR] ✗ Backup API returned error: "}},
      {R"([true])", 200,
       {"[ERROR] ✗ Failed to trigger backup: ", "[ERROR]    Exception type: ref Exception"}},
      {"<html>login</html>", 200, {"[ERROR] ✗ Failed to parse API response: "}},
      {R"({"success":true})", 500,
       {"[ERROR] ✗ HTTP request failed: 500 Internal Server Error",
        "[ERROR]    This usually means the Web Dashboard is not responding",
        "[ERROR]    Check if OrvWebDashboard service is running on port " + std::to_string(dashboard.port)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body + " / " + std::to_string(c.status));
    console.lines.clear();
    dashboard.answerJson(c.body, c.status);
    EXPECT_FALSE(triggerProfileBackup("P", {1}, context.triggerSettings));
    for (const auto& line : c.lines) EXPECT_TRUE(console.has(line)) << line << "\n" << console.all();
  }
  // "error" 42: the line ends after the colon and its blank.
  console.lines.clear();
  dashboard.answerJson(R"({"success":false,"error":42})");
  triggerProfileBackup("P", {1}, context.triggerSettings);
  bool found = false;
  for (const auto& l : console.lines)
    found |= util::endsWith(l, "[ERROR] ✗ Backup API returned error: ");
  EXPECT_TRUE(found) << console.all();
}

// A refused connection is logged as a network error, and the claimed next_run is put back to
// 10:00:00.
TEST_F(SchedulingPass, UnreachableDashboardIsANetworkError) {
  context.triggerSettings.baseUrl = "http://127.0.0.1:" + std::to_string(scheduler_test::closedPort());
  const auto id = profiles.addProfile("Nightly", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  passAt("2025-01-15 10:01:00");
  EXPECT_TRUE(console.has("[ERROR] ✗ Network/OS error: ")) << console.all();
  EXPECT_TRUE(console.has("[ERROR] Failed to trigger backup for profile 'Nightly'"));
  EXPECT_EQ(profiles.runTimes(id).second, "2025-01-15 10:00:00");
}

// With a 300 ms timeout against a handler that sleeps 1.5 s, the trigger must fail as "Timed out"
// well before the handler finishes. The 1400 ms bound checks this.
TEST_F(SchedulingPass, SlowDashboardTimesOut) {
  context.triggerSettings.timeoutMs = 300;
  dashboard.answer([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content(R"({"success":true})", "application/json");
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(triggerProfileBackup("Slow", {1}, context.triggerSettings));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));
  EXPECT_TRUE(console.has("[ERROR] ✗ Failed to trigger backup: Timed out")) << console.all();
}

// The 307 is not followed, so the second server receives nothing. The redirect's empty body then
// fails as an unparseable response.
TEST_F(SchedulingPass, RedirectIsNotFollowedWithTheToken) {
  scheduler_test::FakeDashboard elsewhere;
  dashboard.answer([&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", elsewhere.url() + "/api/backup/start-orv");
  });
  EXPECT_FALSE(triggerProfileBackup("P", {1}, context.triggerSettings));
  EXPECT_TRUE(elsewhere.received().empty());
  EXPECT_TRUE(console.has("[ERROR] ✗ Failed to parse API response: ")) << console.all();
}

// With no membership rows, the trigger refuses before sending any request. This is logged as a
// failed trigger, and next_run is restored.
TEST_F(SchedulingPass, ProfileWithoutDevicesSendsNothing) {
  const auto id = profiles.addProfile("Empty", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00");
  passAt("2025-01-15 10:01:00");
  EXPECT_TRUE(console.has("[INFO] Profile 'Empty' has 0 device(s) assigned"));
  EXPECT_TRUE(console.has("[WARN] Profile 'Empty' has no devices - skipping"));
  EXPECT_TRUE(console.has("[ERROR] Failed to trigger backup for profile 'Empty'"));
  EXPECT_EQ(posts(), 0u);
  EXPECT_EQ(profiles.runTimes(id), std::make_pair(std::string(""), std::string("2025-01-15 10:00:00")));
}

// A name with an apostrophe reaches the JSON and the log unchanged. A weekly profile with a NULL
// day logs the day as "NULL", and its next_run stays "TBD".
TEST_F(SchedulingPass, NamesAndBadDaysAsStored) {
  profiles.addProfile("Bob's backups", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {7});
  const auto weekly = profiles.addProfile("NoDay", "weekly", "10:00", nullptr, "", "TBD", {8});
  passAt("2025-01-15 10:01:00");
  ASSERT_EQ(posts(), 1u);
  EXPECT_EQ(nlohmann::json::parse(dashboard.received()[0].body)["triggered_by"], "scheduler:profile:Bob's backups");
  EXPECT_TRUE(console.has("[INFO] ✓ Backup queued successfully for profile 'Bob's backups'"));
  EXPECT_TRUE(console.has("[WARN] Invalid day of week: NULL"));
  EXPECT_TRUE(console.has("[INFO] Calculated next_run for profile 'NoDay': TBD"));
  EXPECT_EQ(profiles.runTimes(weekly).second, "TBD");
}

// A failure mid-pass ends the rest of the pass but keeps what was already done. The first profile
// fires and moves on, and its request drops the membership table. The second profile's device
// query then throws, and the pass catches it. The second and third profiles stay untouched.
TEST_F(SchedulingPass, FailingDeviceQueryEndsThePassAfterWhatWasDone) {
  for (const char* name : {"First", "Second", "Third"})
    profiles.addProfile(name, "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  // The first request takes the device table away, so the second profile's query fails.
  const auto file = profiles.path.string();
  dashboard.answer([file](const httplib::Request&, httplib::Response& res) {
    // The handler runs on the server's thread, so it opens its own connection to drop the table.
    auto other = util::Database::openShared(file);
    other.exec("DROP TABLE IF EXISTS switch_profile_map");
    res.set_content(R"({"success":true})", "application/json");
  });
  passAt("2025-01-15 10:01:00");
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(profiles.runTimes(1).second, "2025-01-16 10:00:00");
  EXPECT_TRUE(console.has("[ERROR] Error in checkSchedules: no such table: switch_profile_map")) << console.all();
  EXPECT_TRUE(console.has("[ERROR] Stack trace: "));
  EXPECT_EQ(profiles.runTimes(2).second, "2025-01-15 10:00:00");
  EXPECT_EQ(profiles.runTimes(3).second, "2025-01-15 10:00:00");
}

// A switch_id that is not an integer skips only its own profile, before any claim is made. The
// other profile still fires with its own device, and the pass records no error.
TEST_F(SchedulingPass, AMembershipRowThatIsNoDeviceIdSkipsOnlyItsProfile) {
  const auto bad = profiles.addProfile("Broken", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  const auto good = profiles.addProfile("Fine", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {2});
  profiles.db.execute("INSERT INTO switch_profile_map (profile_id, switch_id) VALUES (?, ?)",
                      {bad, std::string("two")});
  passAt("2025-01-15 10:01:00");
  EXPECT_TRUE(console.has("[WARN] Skipping profile 'Broken': device id 'two' in its membership is not a whole number"))
      << console.all();
  ASSERT_EQ(posts(), 1u);
  EXPECT_EQ(nlohmann::json::parse(dashboard.received()[0].body)["device_ids"], nlohmann::json::array({2}));
  EXPECT_EQ(profiles.runTimes(good).second, "2025-01-16 10:00:00");
  EXPECT_EQ(profiles.runTimes(bad).second, "2025-01-15 10:00:00");  // not claimed: the row stays as it was
  EXPECT_FALSE(console.has("Error in checkSchedules"));
}

// The SQL trigger aborts any update of A, so writing A's computed next_run fails. That failure is
// logged with the profile id, and the pass goes on to fire and update B.
TEST_F(SchedulingPass, FailingRunTimeUpdateIsLoggedAndThePassGoesOn) {
  profiles.addProfile("A", "daily", "02:00", nullptr, "", "TBD", {1});
  profiles.addProfile("B", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  profiles.db.exec(
      "CREATE TRIGGER no_a BEFORE UPDATE ON backup_profiles WHEN OLD.name = 'A' "
      "BEGIN SELECT RAISE(ABORT, 'profile A is read-only'); END");
  passAt("2025-01-15 10:01:00");
  EXPECT_TRUE(console.has("[ERROR] Failed to update profile 1 run times: profile A is read-only")) << console.all();
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(profiles.runTimes(2).second, "2025-01-16 10:00:00");
}

// The dashboard's own scheduler thread and this program may both see the same due run;
// only the one that moves next_run away from the value it read may fire.
TEST_F(SchedulingPass, ClaimIsWonOnlyOnce) {
  const auto id = profiles.addProfile("P", "daily", "10:00", nullptr, "", "2025-01-15 10:00:00", {1});
  auto other = util::Database::openShared(profiles.path.string());
  // Claiming is a compare-and-set on next_run: it succeeds only while the row still holds the
  // expected value. So once one connection has won, the same claim fails on the other.
  EXPECT_TRUE(claimProfileRun(other, id, "2025-01-15 10:00:00", "2025-01-16 10:00:00"));
  EXPECT_FALSE(claimProfileRun(profiles.db, id, "2025-01-15 10:00:00", "2025-01-16 10:00:00"));
  // Putting a claim back leaves a value that someone else wrote meanwhile alone.
  profiles.db.execute("UPDATE backup_profiles SET next_run = '2025-02-01 08:00:00' WHERE id = ?", {id});
  // Releasing is also conditional: it restores the old value only if the row still holds the
  // claimed one, so an unrelated write survives.
  releaseProfileClaim(other, id, "2025-01-16 10:00:00", "2025-01-15 10:00:00");
  EXPECT_EQ(profiles.runTimes(id).second, "2025-02-01 08:00:00");
}

// Each round runs two passes on separate connections, released together by a barrier. The 100 ms
// answer delay keeps one request in flight while the other pass reads. Exactly one POST per round
// is allowed.
TEST_F(SchedulingPass, TwoSchedulersPassingTogetherFireOnce) {
  dashboard.answer([](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    res.set_content(R"({"success":true})", "application/json");
  });
  for (int round = 0; round < 5; ++round) {
    const auto id = profiles.addProfile("P" + std::to_string(round), "daily", "10:00", nullptr, "",
                                        "2025-01-15 10:00:00", {1}, 1);
    const std::size_t before = posts();
    std::barrier start(2);
    auto runOne = [&] {
      auto db = util::Database::openShared(profiles.path.string());
      // The copied context shares the clock and trigger settings, so only the database connection
      // differs between the two threads.
      SchedulerContext c = context;
      c.db = &db;
      start.arrive_and_wait();
      checkSchedules(c);
    };
    now = at("2025-01-15 10:01:00");
    std::thread a(runOne), b(runOne);
    a.join();
    b.join();
    EXPECT_EQ(posts() - before, 1u) << "round " << round << "\n" << console.all();
    EXPECT_EQ(profiles.runTimes(id).second, "2025-01-16 10:00:00");
    // Disabling each round's profile keeps it out of later rounds, so every round counts only its
    // own profile.
    profiles.db.execute("UPDATE backup_profiles SET enabled = 0 WHERE id = ?", {id});
  }
}

}  // namespace
