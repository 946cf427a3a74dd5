/*
 * Checks the failure documents of searchDeviceSyslog and the LIKE pattern helper. A path that is
 * missing or is a directory, and a database without the syslog_messages table, both give success
 * false with empty logs. Each failure document still echoes the query, with the limit clamped.
 */
#include "syslog_analytics/device_search.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "util/database.hpp"
#include "util/json.hpp"

namespace syslog_analytics {
namespace {

TEST(DeviceSearch, NoDatabaseFileOpensNothing) {
  test_support::TempDir dir;
  test_support::ConsoleCapture console;
  // A directory carrying the database's name must count as missing too.
  std::filesystem::create_directories(dir.path / "folder.db");
  for (const auto& path : {dir.path / "missing.db", dir.path / "folder.db"}) {
    // A requested limit of 9999 comes back as 500, so the limit is capped.
    const util::Json doc = searchDeviceSyslog("10.0.0.1", "", 9999, path.string());
    EXPECT_EQ(util::dumpJson(doc),
              R"({"success":false,"logs":[],"query":{"deviceIp":"10.0.0.1","deviceName":"","limit":500},)"
              R"("error":"Syslog database not found"})");
    EXPECT_TRUE(console.has("[SYSLOG-DEVICE] Error: Database file not found at " + path.string()));
  }
  // The search never creates the file it was given.
  EXPECT_FALSE(std::filesystem::exists(dir.path / "missing.db"));
}

TEST(DeviceSearch, AFailingStatementKeepsTheQueryAndAddsTheError) {
  test_support::TempDir dir;
  test_support::ConsoleCapture console;
  const auto path = dir.path / "empty.db";
  util::Database::open(path.string()).exec("CREATE TABLE other (x)");
  // A negative limit is raised to 1 in the echoed query.
  const util::Json doc = searchDeviceSyslog("", "core", -3, path.string());
  EXPECT_EQ(util::dumpJson(doc),
            R"({"success":false,"logs":[],"query":{"deviceIp":"","deviceName":"core","limit":1},)"
            R"("error":"no such table: syslog_messages"})");
  EXPECT_TRUE(console.has("[SYSLOG-DEVICE] Exception: no such table: syslog_messages"));
}

TEST(DeviceSearch, LikePattern) {
  // Wildcards in the input are not escaped, so a_b% becomes %a_b%%.
  EXPECT_EQ(likePattern(""), "%");
  EXPECT_EQ(likePattern("a_b%"), "%a_b%%");
}

}  // namespace
}  // namespace syslog_analytics
