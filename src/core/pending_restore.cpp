// Archives are zip files; bsdtar unpacks them (GNU tar cannot). It runs from an argument
// vector, so an archive name can never become part of a command line.
#include "core/pending_restore.hpp"

#include <algorithm>
#include <vector>

#include "platform/process.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/console.hpp"
#include "util/strings.hpp"

namespace fs = std::filesystem;

namespace core {
namespace {
using util::consoleLine;
const std::string kLine48(48, '=');

void removeAllQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

void removeQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The archive name must be a plain file name inside the system backups folder.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// A database left by a process that did not close it cleanly keeps committed pages in its
// "-wal" file. Those pages belong to the old file: they are folded into it before the safety
// copy is taken (so the copy is complete), and a replaced file must never meet them, or
// SQLite reads the restored database as corrupt.
void settleWriteAheadLog(const fs::path& database) {
  std::error_code ec;
  const fs::path wal = database.string() + "-wal";
  const fs::path shm = database.string() + "-shm";
  if (!fs::exists(wal, ec) && !fs::exists(shm, ec)) return;
  try {
    util::Database db = util::Database::open(database.string(), SQLITE_OPEN_READWRITE);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const std::exception&) {
    // Not a database, or unreadable: its side files are moved aside below all the same.
  }
  if (fs::exists(wal, ec) && fs::file_size(wal, ec) > 0) fs::rename(wal, wal.string() + ".pre-restore", ec);
  fs::remove(wal, ec);
  fs::remove(shm, ec);
}

void rollBack(const std::vector<fs::path>& safetyCopies) {
  for (const auto& copy : safetyCopies) {
    std::error_code ec;
    if (!fs::exists(copy, ec)) continue;
    const fs::path original = util::replaceAll(copy.string(), ".pre-restore", "");
    try {
      fs::remove(original);
      fs::copy_file(copy, original);
      consoleLine("  ↶ Rolled back: " + original.filename().string());
    } catch (const std::exception& e) {
      consoleLine("  ✗ Could not roll back " + original.filename().string() + ": " + e.what());
    }
  }
}
}  // namespace

void applyPendingSystemRestore(const fs::path& dataFolder) {
  const fs::path marker = dataFolder / ".pending_restore";
  std::error_code ec;
  if (!fs::exists(marker, ec)) return;
  consoleLine(kLine48);
  consoleLine("⚠️  PENDING SYSTEM RESTORE DETECTED");
  consoleLine(kLine48);
  const fs::path temp = dataFolder / "temp_restore";
  try {
    const auto content = util::readFile(marker);
    if (!content) throw std::runtime_error("cannot read " + marker.string());
    const std::string name = util::trimBlank(*content);
    consoleLine("Restore backup: " + name);
    const fs::path archive = dataFolder / "Backups" / "system" / name;
    if (!isPlainFileName(name) || !fs::is_regular_file(archive, ec)) {
      consoleLine("✗ Backup file not found: " + archive.string());
      removeQuietly(marker);
      consoleLine("");
      return;
    }
    consoleLine("Extracting backup...");
    removeAllQuietly(temp);
    fs::create_directories(temp);
    platform::ProcessOptions options;
    options.mergeStderr = true;
    options.timeout = std::chrono::minutes(10);
    const auto result = platform::runProcess({"bsdtar", "-x", "-f", archive.string(), "-C", temp.string()}, options);
    if (!result.ok()) {
      consoleLine("✗ Failed to extract backup: " + (result.output.empty() ? result.error : result.output));
      removeQuietly(marker);
      consoleLine("");
      return;
    }
    consoleLine("✓ Backup extracted successfully");
    consoleLine("Restoring database files...");

    std::vector<fs::path> safetyCopies;
    int restored = 0;
    try {
      for (const auto& entry : fs::directory_iterator(temp)) {
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        const std::string fileName = entry.path().filename().string();
        const fs::path target = dataFolder / fileName;
        if (fs::exists(target)) {
          settleWriteAheadLog(target);
          const fs::path safety = target.string() + ".pre-restore";
          fs::remove(safety);
          fs::copy_file(target, safety);
          safetyCopies.push_back(safety);
          consoleLine("  • Backed up: " + fileName);
          fs::remove(target);
        }
        fs::copy_file(entry.path(), target);
        consoleLine("  ✓ Restored: " + fileName);
        ++restored;
      }
      fs::remove_all(temp);
      fs::remove(marker);
      consoleLine(kLine48);
      consoleLine("✓ SYSTEM RESTORE COMPLETED");
      consoleLine("  Restored " + std::to_string(restored) + " files");
      consoleLine(kLine48);
    } catch (const std::exception& e) {
      consoleLine(std::string("✗ RESTORE FAILED: ") + e.what());
      consoleLine("⚠️  ROLLING BACK TO PRE-RESTORE STATE...");
      rollBack(safetyCopies);
      removeAllQuietly(temp);
      removeQuietly(marker);
      consoleLine(kLine48);
      consoleLine("✗ RESTORE FAILED - ROLLED BACK TO PREVIOUS STATE");
      consoleLine(kLine48);
    }
  } catch (const std::exception& e) {
    consoleLine(std::string("✗ Restore failed: ") + e.what());
    removeQuietly(marker);
  }
  consoleLine("");
}

}  // namespace core
