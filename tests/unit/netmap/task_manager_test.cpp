/*
 * Exercises TaskManager, an in-memory task table that reads time only through an injected clock,
 * so each time-dependent expectation is driven by moving FakeClock::now by hand. The tests fix the
 * id format and the JSON view of a task and of a missing id. They show how updates treat errors
 * and completion stamps, and that finished tasks expire once their retention has passed. The last
 * test runs writers and readers on many threads at once and checks that no final result is lost.
 */
#include <gtest/gtest.h>

#include <thread>

#include "netmap/task_manager.hpp"
#include "util/json.hpp"

using namespace netmap;
using namespace std::chrono_literals;

namespace {
// A clock driven by hand: the lambda captures this, so later changes to now are seen by the
// manager, and the FakeClock must outlive any TaskManager built from it.
struct FakeClock {
  // This seconds count is the suffix that the expected ids below carry.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(1'700'000'000s);
  TaskManager::Clock clock() {
    return [this] { return now; };
  }
};
}  // namespace

TEST(TaskManagerTest, NewTasksAndTheirIds) {
  FakeClock time;
  TaskManager tasks(time.clock());
  const auto first = tasks.createTask("ping-sweep");
  const auto second = tasks.createTask("arp-discovery");
  // Ids take the form task_<counter>_<clock seconds>, and the counter starts at 1 in a fresh
  // manager.
  EXPECT_EQ(first.id, "task_1_1700000000");
  EXPECT_EQ(second.id, "task_2_1700000000");  // same second: only the counter differs
  // A new task is queued at progress 0 with an empty error and an empty result object; the exact
  // string comparison also fixes the order of the keys.
  EXPECT_EQ(tasks.getTaskJson(first.id).dump(),
            R"({"success":true,"task":{"id":"task_1_1700000000","type":"ping-sweep","status":"queued",)"
            R"("progress":0,"message":"Task queued","error":"","result":{}}})");
  // A missing id answers success false with an error text; it does not throw.
  EXPECT_EQ(tasks.getTaskJson("task_9_1").dump(), R"({"success":false,"error":"Task not found"})");
  // An update or a result for an unknown id creates nothing.
  tasks.updateTask("nope", tsRunning, 5, "x", "y");
  tasks.setTaskResult("nope", util::Json::object());
  EXPECT_EQ(tasks.size(), 2u);
  EXPECT_FALSE(tasks.getTask("nope"));
}

TEST(TaskManagerTest, UpdatesKeepErrorsAndStampCompletion) {
  FakeClock time;
  TaskManager tasks(time.clock());
  const auto id = tasks.createTask("poll-neighbors").id;
  tasks.updateTask(id, tsRunning, 150, "", "first error");
  tasks.updateTask(id, tsRunning, -5, "", "");  // an empty error keeps the earlier one
  auto doc = tasks.getTaskJson(id)["task"];
  // Progress is stored as given, with no clamping: 150 first, then -5.
  EXPECT_EQ(doc["progress"], -5);
  EXPECT_EQ(doc["message"], "");
  EXPECT_EQ(doc["error"], "first error");

  tasks.updateTask(id, tsCompleted, 100, "done", "");
  const auto firstStamp = tasks.getTask(id)->completedAt;
  // Each update to tsCompleted stamps completedAt with the clock's current time, so completing
  // again 10 s later moves the stamp forward.
  EXPECT_EQ(firstStamp, time.now);
  time.now += 10s;
  tasks.updateTask(id, tsCompleted, 100, "done", "");
  EXPECT_EQ(tasks.getTask(id)->completedAt, time.now);
  tasks.updateTask(id, tsFailed, 0, "failed", "boom");
  time.now += 10s;
  // The failure stamped completedAt, and moving back to running keeps that stamp, which is why it
  // equals now - 10s; the error stays boom because this update's error is empty.
  tasks.updateTask(id, tsRunning, 20, "again", "");  // no transition is refused
  const auto task = *tasks.getTask(id);
  EXPECT_EQ(task.status, tsRunning);
  EXPECT_EQ(task.error, "boom");
  EXPECT_EQ(task.completedAt, time.now - 10s);

  util::Json result = util::Json::object();
  result["devices"] = 3;
  tasks.setTaskResult(id, result);
  result = util::Json::array();
  tasks.setTaskResult(id, result);  // replaced whole
  EXPECT_EQ(tasks.getTaskJson(id)["task"]["result"], util::Json::array());
  // taskStatusText gives a non-empty name for each of the five statuses.
  for (auto s : {tsQueued, tsRunning, tsCompleted, tsFailed, tsCancelled}) EXPECT_FALSE(taskStatusText(s).empty());
  EXPECT_EQ(taskStatusText(tsCancelled), "cancelled");
}

TEST(TaskManagerTest, FinishedTasksExpireRunningOnesStay) {
  FakeClock time;
  // The second argument is how long finished tasks are kept, one hour here.
  TaskManager tasks(time.clock(), 3600s);
  const auto done = tasks.createTask("ping-sweep").id;
  const auto failed = tasks.createTask("ping-sweep").id;
  const auto running = tasks.createTask("ping-sweep").id;
  tasks.updateTask(done, tsCompleted, 100, "ok", "");
  time.now += 30min;
  tasks.updateTask(failed, tsFailed, 0, "no", "e");
  tasks.updateTask(running, tsRunning, 50, "busy", "");
  time.now += 31min;  // done finished 61 minutes ago, failed 31
  // The test relies on createTask to sweep out expired tasks: done, 61 minutes past its finish, is
  // gone, while failed, at 31 minutes, remains.
  tasks.createTask("arp-discovery");
  EXPECT_FALSE(tasks.getTask(done));
  EXPECT_EQ(tasks.getTaskJson(done)["error"], "Task not found");
  EXPECT_TRUE(tasks.getTask(failed));
  // Ten more hours put failed far past the hour, but running has never finished and stays.
  time.now += 10h;
  tasks.createTask("arp-discovery");
  EXPECT_FALSE(tasks.getTask(failed));
  EXPECT_EQ(tasks.getTask(running)->message, "busy");  // never expires while unfinished
}

TEST(TaskManagerTest, ConcurrentWritersAndReaders) {
  // Built without a clock argument; no expectation in this test reads the time.
  TaskManager tasks;
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(tasks.createTask("t").id);
  std::vector<std::jthread> threads;
  for (const auto& id : ids) {
    // Each id gets one writer, which steps progress from 0 to 100, replaces the result each step
    // and then completes the task, and one reader that fetches it 200 times; id is captured by
    // value, so each lambda holds its own copy.
    threads.emplace_back([&tasks, id] {
      for (int p = 0; p <= 100; ++p) {
        tasks.updateTask(id, tsRunning, p, "step " + std::to_string(p), "");
        util::Json r = util::Json::object();
        r["p"] = p;
        tasks.setTaskResult(id, r);
      }
      tasks.updateTask(id, tsCompleted, 100, "done", "");
    });
    threads.emplace_back([&tasks, id] {
      for (int i = 0; i < 200; ++i) {
        const auto doc = tasks.getTaskJson(id);
        // Every read must find the task: concurrent updates never make a lookup fail.
        ASSERT_TRUE(doc["success"].get<bool>());
      }
    });
  }
  // Destroying the jthreads joins them, so every writer has finished before the checks below.
  threads.clear();
  // The eight ids made in a row are all distinct.
  std::set<std::string> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  // Each writer's last setTaskResult stored p = 100, and no other thread's write replaced it.
  for (const auto& id : ids) EXPECT_EQ(tasks.getTaskJson(id)["task"]["result"]["p"], 100);
}
