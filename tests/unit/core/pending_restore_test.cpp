/*
 * Checks applyPendingSystemRestore. It reads an archive name from a .pending_restore marker in the
 * data folder and extracts Backups/system/<name> into temp_restore. It then copies the archive's
 * top-level files over the live ones, after saving each live file as <name>.pre-restore, and puts
 * those copies back if a later copy fails. In every case tested, the marker and temp_restore are
 * gone afterwards. The fixture builds real zip archives by running bsdtar, so these tests need
 * that tool.
 */
#include <gtest/gtest.h>

#include "core/pending_restore.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"
#include "util/database.hpp"

using namespace core;
using test_support::ConsoleCapture;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;
namespace fs = std::filesystem;

class PendingRestore : public ::testing::Test {
 protected:
  fs::path data() const { return dir.path / "Velmora"; }
  // A zip archive made as the system-backup route makes it.
  void makeArchive(const std::string& name, const std::map<std::string, std::string>& files) {
    // Files are written into a scratch folder and archived relative to it with -C, so the entry
    // names are exactly the map keys, including folders such as sub/.
    TempDir staging;
    std::vector<std::string> argv = {"bsdtar", "-a", "-c", "-f", (data() / "Backups" / "system" / name).string(),
                                     "-C", staging.path.string()};
    for (const auto& [file, content] : files) {
      writeFile(staging.path / file, content);
      argv.push_back(file);
    }
    // The output folder must exist before bsdtar can write the archive into it.
    fs::create_directories(data() / "Backups" / "system");
    ASSERT_TRUE(platform::runProcess(argv).ok());
  }
  void makeArchiveFromFile(const std::string& name, const fs::path& file) {
    fs::create_directories(data() / "Backups" / "system");
    ASSERT_TRUE(platform::runProcess({"bsdtar", "-a", "-c", "-f", (data() / "Backups" / "system" / name).string(), "-C",
                                      file.parent_path().string(), file.filename().string()})
                    .ok());
  }
  TempDir dir;
  ConsoleCapture console;
};

TEST_F(PendingRestore, ReplacesFilesKeepsSafetyCopiesAndConsumesTheMarker) {
  writeFile(data() / "switches.db", "old-switches");
  writeFile(data() / "users.db", "old-users");
  // An existing safety copy is overwritten by the current file, not kept.
  writeFile(data() / "switches.db.pre-restore", "stale copy");
  fs::create_directories(data() / "temp_restore" / "leftover");
  makeArchive("system_backup.zip", {{"switches.db", "new-switches"}, {"users.db", "new-users"},
                                    {"email_config.json", "{}"}, {"sub/inner.db", "nested"}});
  // The blanks and the CRLF around the name are trimmed before the archive is looked up.
  writeFile(data() / ".pending_restore", "  system_backup.zip \r\n");

  applyPendingSystemRestore(data());

  EXPECT_EQ(readFile(data() / "switches.db"), "new-switches");
  EXPECT_EQ(readFile(data() / "users.db"), "new-users");
  EXPECT_EQ(readFile(data() / "email_config.json"), "{}");
  EXPECT_EQ(readFile(data() / "switches.db.pre-restore"), "old-switches");
  EXPECT_EQ(readFile(data() / "users.db.pre-restore"), "old-users");
  // Only top-level files are restored. The nested entry is neither copied to the root nor counted,
  // hence 3 files.
  EXPECT_FALSE(fs::exists(data() / "inner.db"));
  EXPECT_FALSE(fs::exists(data() / ".pending_restore"));
  EXPECT_FALSE(fs::exists(data() / "temp_restore"));
  EXPECT_TRUE(console.has("  Restored 3 files"));
  EXPECT_TRUE(console.has("✓ SYSTEM RESTORE COMPLETED"));
}

TEST_F(PendingRestore, MissingArchiveOrUnsafeNameOnlyConsumesTheMarker) {
  // A name containing .. is refused just like a missing archive. In both cases the marker is
  // removed, so a later call finds nothing to apply.
  for (const char* name : {"missing.zip", "../../etc/passwd"}) {
    writeFile(data() / ".pending_restore", name);
    applyPendingSystemRestore(data());
    EXPECT_FALSE(fs::exists(data() / ".pending_restore"));
  }
  EXPECT_TRUE(console.has("✗ Backup file not found: " + (data() / "Backups" / "system" / "missing.zip").string()));
}

TEST_F(PendingRestore, CorruptArchiveReportsTheExtractionFailure) {
  writeFile(data() / "Backups" / "system" / "bad.zip", "this is not a zip");
  writeFile(data() / ".pending_restore", "bad.zip");
  applyPendingSystemRestore(data());
  EXPECT_TRUE(console.has("✗ Failed to extract backup: "));
  EXPECT_FALSE(fs::exists(data() / ".pending_restore"));
}

// The restore visits the extracted files in directory order, which depends on the file
// system; the failing file must come last so that the others are replaced before it.
std::string listedLast(const std::vector<std::string>& names) {
  TempDir probe;
  for (const auto& name : names) writeFile(probe.path / name, "x");
  std::string last;
  for (const auto& entry : fs::directory_iterator(probe.path)) last = entry.path().filename().string();
  return last;
}

TEST_F(PendingRestore, AFailingCopyRollsBackWhatWasReplaced) {
  const std::vector<std::string> names = {"a.db", "b.db", "c.db"};
  // The file listed last becomes the blocker, so the other two are backed up and replaced before
  // its copy fails.
  const std::string blocker = listedLast(names);
  std::map<std::string, std::string> archived;
  std::vector<std::string> replaced;
  for (const auto& name : names) {
    archived[name] = "new " + name;
    if (name == blocker) {
      // A folder where the file must go makes its copy fail, whoever runs the test.
      writeFile(data() / name / "keep", "x");
    } else {
      writeFile(data() / name, "old " + name);
      replaced.push_back(name);
    }
  }
  makeArchive("r.zip", archived);
  writeFile(data() / ".pending_restore", "r.zip");

  applyPendingSystemRestore(data());

  EXPECT_TRUE(console.has("✗ RESTORE FAILED: "));
  EXPECT_TRUE(console.has("✗ RESTORE FAILED - ROLLED BACK TO PREVIOUS STATE"));
  // Each replaced file was logged as backed up, then put back from its safety copy.
  for (const auto& name : replaced) {
    EXPECT_TRUE(console.has("  • Backed up: " + name)) << name;
    EXPECT_EQ(readFile(data() / name), "old " + name);
  }
  EXPECT_FALSE(fs::exists(data() / ".pending_restore"));
  EXPECT_FALSE(fs::exists(data() / "temp_restore"));
}

TEST_F(PendingRestore, DatabaseLeftWithAWriteAheadLogIsSettledFirst) {
  // The files of a process that died with committed rows still in its WAL.
  TempDir live;
  {
    util::Database db = util::Database::openShared((live.path / "switches.db").string());
    // With automatic checkpoints off, the inserted row lives only in the -wal file, so the main
    // file on its own lacks it.
    db.exec("PRAGMA wal_autocheckpoint=0");
    db.exec("CREATE TABLE t (v TEXT)");
    db.exec("INSERT INTO t VALUES ('committed-before-crash')");
    fs::create_directories(data());
    // Both files are copied while the connection is still open, the state a process that died
    // mid-run would leave.
    fs::copy_file(live.path / "switches.db", data() / "switches.db");
    fs::copy_file(live.path / "switches.db-wal", data() / "switches.db-wal");
  }
  {
    TempDir fresh;
    util::Database db = util::Database::open((fresh.path / "switches.db").string());
    db.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('from-archive');");
    // Closed so that the file is complete before it is archived.
    db.close();
    makeArchiveFromFile("sys.zip", fresh.path / "switches.db");
  }
  writeFile(data() / ".pending_restore", "sys.zip");

  applyPendingSystemRestore(data());

  util::Database restored = util::Database::open((data() / "switches.db").string());
  EXPECT_EQ(restored.queryValue("SELECT v FROM t"), "from-archive");
  // The safety copy holds the row that existed only in the WAL. This shows the log was folded into
  // the old database before it was saved; copying the main file alone would have lost that row.
  util::Database safety = util::Database::open((data() / "switches.db.pre-restore").string());
  EXPECT_EQ(safety.queryValue("SELECT v FROM t"), "committed-before-crash");
}
