/*
 * Checks the server log line format, the level names, the uptime text and the counters from
 * getServerStats. These counters are shared across the process, so the error count is compared
 * before and after the call.
 */
#include <gtest/gtest.h>

#include "core/server_log.hpp"
#include "util/json.hpp"

using namespace core;

TEST(ServerLog, LineFormatAndErrorCounting) {
  const auto line = formatServerLogLine(LogLevel::ERROR, "[Health] failed", "detail");
  EXPECT_TRUE(line.ends_with("] [ERROR] [Health] failed | detail")) << line;
  EXPECT_EQ(line[0], '[');
  // The dot before the milliseconds is at index 20: one bracket plus 19 characters of date and
  // time.
  EXPECT_EQ(line.find('.'), 20u);  // yyyy-MM-dd HH:mm:ss.fff
  EXPECT_TRUE(formatServerLogLine(LogLevel::INFO, "m", "").ends_with("] [INFO] m"));
  EXPECT_EQ(logLevelName(7), "");

  const auto before = getServerStats()["total_errors"].get<std::int64_t>();
  logServerError("Health", "failed", "detail");
  EXPECT_EQ(getServerStats()["total_errors"].get<std::int64_t>(), before + 1);
}

TEST(ServerLog, StatsKeysAndUptimeText) {
  const auto stats = getServerStats();
  std::vector<std::string> keys;
  for (auto it = stats.begin(); it != stats.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"start_time", "uptime_seconds", "uptime_formatted", "total_requests",
                                            "total_errors", "log_file"}));
  // 49 hours stay as hours: the text has no day part.
  EXPECT_EQ(formatUptime(49 * 3600 + 3 * 60 + 7), "49h 3m 7s");
  EXPECT_EQ(formatUptime(0), "0h 0m 0s");
}
