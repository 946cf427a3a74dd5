/*
 * Checks triggerSyslogReload, which writes the text reload_requested into .syslog_reload_needed
 * beside the given database path and returns whether that worked. The tests cover rewriting a
 * longer existing file, a parent that is a regular file, and the default location taken from
 * PROGRAMDATA.
 */
#include "syslog_analytics/reload_signal.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace syslog_analytics {
namespace {

TEST(ReloadSignal, WrittenBesideTheDatabaseAndRewritten) {
  test_support::TempDir dir;
  test_support::ConsoleCapture console;
  const auto db = (dir.path / "switches.db").string();
  EXPECT_TRUE(triggerSyslogReload(db));
  // A longer existing file must be truncated rather than written over in place, or its trailing
  // bytes would remain.
  test_support::writeFile(dir.path / ".syslog_reload_needed", "something much longer than the signal");
  EXPECT_TRUE(triggerSyslogReload(db));
  EXPECT_EQ(test_support::readFile(dir.path / ".syslog_reload_needed"), "reload_requested");
  EXPECT_TRUE(console.has("[SERVICE] Signal file: " + (dir.path / ".syslog_reload_needed").string()));
  EXPECT_TRUE(console.has("[SERVICE] ℹ️  Syslog service will reload device list within 10 seconds"));
}

TEST(ReloadSignal, UnwritableFolderGivesFalseAndTheWarnings) {
  // Tests run as root, who writes anywhere: a "folder" that is a file cannot hold the signal.
  test_support::TempDir dir;
  test_support::writeFile(dir.path / "file", "x");
  test_support::ConsoleCapture console;
  // The parent of the database path is a regular file, so opening the signal file fails and the
  // call returns false.
  EXPECT_FALSE(triggerSyslogReload((dir.path / "file" / "switches.db").string()));
  EXPECT_TRUE(console.has("[SERVICE] ⚠️ Error creating reload signal: cannot open: "));
  EXPECT_TRUE(console.has("[SERVICE] Device list may not update until next automatic refresh (5 minutes)"));
}

TEST(ReloadSignal, DefaultPathIsTheDataFolder) {
  test_support::TempDir dir;
  test_support::EnvGuard env;
  // With no argument, the folder is PROGRAMDATA joined with Velmora, which the test creates first.
  env.set("PROGRAMDATA", dir.path.string());
  std::filesystem::create_directories(dir.path / "Velmora");
  test_support::ConsoleCapture console;
  EXPECT_TRUE(triggerSyslogReload());
  EXPECT_EQ(test_support::readFile(dir.path / "Velmora" / ".syslog_reload_needed"), "reload_requested");
}

}  // namespace
}  // namespace syslog_analytics
