/*
 * Checks where file locations are found from environment variables. The database and backups live
 * under PROGRAMDATA, and the users database is found through a fixed search order. The embedded
 * interpreter and the bridge folder are chosen among candidate folders, and the GUI config is
 * searched for in the user folders. The fixture points PROGRAMDATA, USERPROFILE and the users root
 * into a temporary folder and clears LOCALAPPDATA. ConsoleCapture lets each test check the
 * messages the lookups print.
 */
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "util/json.hpp"
#include "platform/program_dir.hpp"
#include "test_support.hpp"

using namespace core;
using test_support::ConsoleCapture;
using test_support::EnvGuard;
using test_support::TempDir;
using test_support::writeFile;
namespace fs = std::filesystem;

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("PROGRAMDATA", (dir.path / "pd").string());
    env.set("USERPROFILE", (dir.path / "home" / "me").string());
    // Cleared so that the users-database search starts without a LOCALAPPDATA candidate.
    env.set("LOCALAPPDATA", std::nullopt);
    env.set("VELMORA_USERS_ROOT", (dir.path / "home").string());
  }
  TempDir dir;
  EnvGuard env;
  ConsoleCapture console;
};

TEST_F(Paths, DatabasePathFollowsProgramData) {
  EXPECT_EQ(getDbPath(), (dir.path / "pd" / "Velmora" / "switches.db").string());
  EXPECT_TRUE(console.has("Using fixed database path: "));
  // With PROGRAMDATA unset, the path falls back to a fixed system folder.
  env.set("PROGRAMDATA", std::nullopt);
  EXPECT_EQ(getDbPath(), "/var/lib/Velmora/switches.db");
}

TEST_F(Paths, EmbeddedPythonPrefersTheEarliestCandidate) {
  // Candidates beside the program cannot be planted here; the data folder's can.
  const auto candidate = dir.path / "pd" / "Velmora" / "python_embedded" / "bin" / "python3";
  writeFile(candidate, "");
  const auto found = findEmbeddedPython();
  // The loop treats the last candidate as the data folder's. If any earlier candidate already
  // holds an interpreter on this machine, the lookup returns that one instead, so the exact checks
  // are skipped.
  const auto earlier = embeddedPythonCandidates();
  bool earlierExists = false;
  for (std::size_t i = 0; i + 1 < earlier.size(); ++i)
    earlierExists |= fs::exists(earlier[i] / "python.exe") || fs::exists(earlier[i] / "bin/python3") ||
                     fs::exists(earlier[i] / "python3");
  if (!earlierExists) {
    EXPECT_EQ(found, candidate.string());
    EXPECT_TRUE(console.has("[PYTHON] Found Python in ProgramData: "));
  }
}

TEST_F(Paths, UsersDatabaseSearchOrder) {
  // Nothing anywhere: the data folder's path.
  EXPECT_EQ(findUsersDb(), (dir.path / "pd" / "Velmora" / "users.db").string());
  EXPECT_TRUE(console.has("No existing users database found, using ProgramData default: "));

  // A legacy file in another user's folder is found; names starting with "." are skipped.
  writeFile(dir.path / "home" / ".hidden" / ".local" / "share" / "Velmora" / "users.db", "");
  writeFile(dir.path / "home" / "alice" / ".local" / "share" / "Velmora" / "users.db", "");
  EXPECT_EQ(findUsersDb(), (dir.path / "home" / "alice" / ".local" / "share" / "Velmora" / "users.db").string());

  // LOCALAPPDATA beats the user folders.
  env.set("LOCALAPPDATA", (dir.path / "local").string());
  writeFile(dir.path / "local" / "Velmora" / "users.db", "");
  EXPECT_EQ(findUsersDb(), (dir.path / "local" / "Velmora" / "users.db").string());

  // A service account profile skips LOCALAPPDATA.
  env.set("USERPROFILE", "/srv/systemprofile");
  // NE rather than EQ: the test pins down only that the LOCALAPPDATA copy is passed over, not
  // which user-folder copy is chosen instead.
  EXPECT_NE(findUsersDb(), (dir.path / "local" / "Velmora" / "users.db").string());

  // The data folder wins over everything.
  writeFile(dir.path / "pd" / "Velmora" / "users.db", "");
  EXPECT_EQ(findUsersDb(), (dir.path / "pd" / "Velmora" / "users.db").string());
}

TEST_F(Paths, BackupDirIsCreatedAndTheDesktopConfigNeverRead) {
  // A malformed GUI config sits where a lookup would find it. getBackupDir must not parse it,
  // which the absent warning at the end confirms.
  writeFile(dir.path / "home" / "me" / ".tidemark" / "config.json", "{not json");
  EXPECT_EQ(getBackupDir(), (dir.path / "pd" / "Velmora" / "backups").string());
  EXPECT_TRUE(fs::is_directory(dir.path / "pd" / "Velmora" / "backups"));
  EXPECT_TRUE(console.has("✅ Created backup directory: "));
  EXPECT_FALSE(console.has("Could not read GUI config"));
}

TEST_F(Paths, GuiConfigCandidates) {
  // No user folder holds a config.json yet, so the lookup returns an empty string.
  EXPECT_EQ(findGuiConfigPath(), "");
  writeFile(dir.path / "home" / "bob" / ".tidemark" / "config.json", R"({"backup_directory":"/x"})");
  EXPECT_EQ(findGuiConfigPath(), (dir.path / "home" / "bob" / ".tidemark" / "config.json").string());
  EXPECT_TRUE(console.has("Found GUI config in user directory: "));
  auto config = loadGuiConfig();
  ASSERT_TRUE(config);
  // The current user's broken copy is now the one loaded, ahead of the valid copy in the other
  // user's folder. A parse failure yields an empty result plus a warning, not an exception.
  writeFile(dir.path / "home" / "me" / ".tidemark" / "config.json", "{broken");
  EXPECT_FALSE(loadGuiConfig());
  EXPECT_TRUE(console.has("Warning: Could not read GUI config: "));
}

TEST_F(Paths, BridgeDirFallsBackToTheDataFolder) {
  const auto programDir = platform::programDir();
  // These checks run only where no bridge folder exists beside the program. In that case the
  // program-side path is the default until the data folder's copy is created.
  if (!fs::exists(programDir / "python_bridge") && !fs::exists(programDir.parent_path() / "python_bridge") &&
      !fs::exists(programDir / "orv_www" / "python_bridge")) {
    EXPECT_EQ(findPythonBridgeDir(), (programDir / "python_bridge").string());
    fs::create_directories(dir.path / "pd" / "Velmora" / "python_bridge");
    EXPECT_EQ(findPythonBridgeDir(), (dir.path / "pd" / "Velmora" / "python_bridge").string());
  }
}
