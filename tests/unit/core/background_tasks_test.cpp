#include "core/background_tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "util/stop_wait.hpp"

namespace {

// Tasks that wait (an hour) until stopped and record when they end.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> ended;
  std::atomic<int> alive{0};

  core::NamedTask task(const std::string& name) {
    return {name, [this, name](std::stop_token stop) {
              ++alive;
              while (util::waitUnlessStopped(stop, std::chrono::hours(1))) {
              }
              std::lock_guard hold(mutex);
              ended.push_back(name);
              --alive;
            }};
  }
};

TEST(BackgroundTasks, StopsTheLastStartedFirstAndJoinsEach) {
  Journal journal;
  {
    core::BackgroundTasks tasks;
    for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(tasks.start(journal.task(name)));
    EXPECT_EQ(tasks.running(), (std::vector<std::string>{"a", "b", "c"}));
    tasks.stopAll();
    EXPECT_TRUE(tasks.running().empty());
    EXPECT_EQ(journal.ended, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(journal.alive.load(), 0);

    // Started again after the stop: one thread each, stopped by the destructor.
    EXPECT_TRUE(tasks.start(journal.task("a")));
    EXPECT_FALSE(tasks.start(journal.task("a")));  // a running name is not started twice
    EXPECT_EQ(tasks.running(), (std::vector<std::string>{"a"}));
  }
  EXPECT_EQ(journal.ended, (std::vector<std::string>{"c", "b", "a", "a"}));
  EXPECT_EQ(journal.alive.load(), 0);
}

TEST(BackgroundTasks, ATaskWithoutBodyIsNotStarted) {
  core::BackgroundTasks tasks;
  EXPECT_FALSE(tasks.start({"missing", {}}));
  EXPECT_TRUE(tasks.running().empty());
}

}  // namespace
