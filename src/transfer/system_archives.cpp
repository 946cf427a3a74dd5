// The system-backup archives. Copying a live SQLite file while connections write to it can
// capture a torn database (pages from before and after a commit, or committed pages still in
// the "-wal" file), so each database is copied through the backup API, which reads one
// consistent snapshot, into a temporary folder; the copy is switched to a rollback journal
// so the archived file stands alone. bsdtar then packs the folder's files by name.
#include "transfer/system_archives.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/process.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace fs = std::filesystem;

namespace transfer {
namespace {
using util::consoleLine;

// The data files an archive carries, in this order; the databases are the first two.
const std::vector<std::string> kSystemFiles = {"switches.db", "users.db", "admin_password.json",
                                               "admin_email.json"};
constexpr const char* kSecretKeyFile = "secret.key";

// One process-wide mutex, built on first use, that createSystemBackupReply holds for its whole
// run. Two runs in the same second would otherwise share one temporary folder and one archive
// name.
std::mutex& creationMutex() {
  static std::mutex m;
  return m;
}

bool isDatabase(const std::string& name) { return util::endsWith(name, ".db"); }

// Accepts a single path component only: it rejects empty, "." and "..", any '/' and any embedded
// NUL. So "../x.zip" or "a/b.zip" cannot step out of the backup folder once joined to it.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A regular file that is not a link.
bool isPlainFile(const fs::path& p) {
  // symlink_status does not follow links, so a link to a regular file reports as a link and fails.
  // Errors such as a missing file land in ec and give false instead of throwing.
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

// Whole seconds since the epoch of the last change. Unlike the helpers above, this throws, so a
// file removed between listing and this call fails the whole reply.
std::int64_t modifiedSeconds(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("cannot read the time of " + p.string());
  return static_cast<std::int64_t>(st.st_mtime);
}

// Copies a database through the online backup API in one step (one read snapshot).
void snapshotDatabase(const fs::path& source, const fs::path& target) {
  // The source opens read-only, and the busy timeout of 10,000 ms lets it wait while a writer
  // holds its lock.
  util::Database from = util::Database::open(source.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  from.setBusyTimeout(10000);
  util::Database to = util::Database::open(target.string());
  sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
  if (!backup) throw util::DbError(sqlite3_errmsg(to.handle()), sqlite3_errcode(to.handle()));
  int rc = SQLITE_OK;
  // A step of -1 copies every page in one call, so the copy comes from one read snapshot. Busy or
  // locked results are retried up to 100 times with 100 ms sleeps, about ten seconds in all; any
  // other result ends the loop.
  for (int attempt = 0; attempt < 100; ++attempt) {
    rc = sqlite3_backup_step(backup, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    sqlite3_sleep(100);
  }
  // finish runs on every path, so the handle is released before a throw. rc keeps the last step's
  // code, and only SQLITE_DONE counts as success.
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw util::DbError(std::string("backup of ") + source.filename().string() + " failed: " + sqlite3_errstr(rc), rc);
  // The copy carries the source's journal mode. DELETE makes the target one file with no "-wal"
  // companion, so the archived file stands alone.
  to.exec("PRAGMA journal_mode=DELETE");
}

// Throws when the body is not JSON or backup_name is absent or not a string; the callers turn that
// into a failure reply.
std::string readBackupName(const std::string& body) {
  return util::requireString(util::parseJson(body), "backup_name");
}
}  // namespace

fs::path systemBackupFolder() { return shared::dataFolder() / "Backups" / "system"; }

std::string archiveNameFor(const std::string& localStamp) { return "system_backup_" + localStamp + ".zip"; }

// A name with folder parts never reaches the filesystem, and a link or folder of that name counts
// as absent.
std::optional<fs::path> findArchive(const std::string& name) {
  if (!isPlainName(name)) return std::nullopt;
  const fs::path archive = systemBackupFolder() / name;
  if (!isPlainFile(archive)) return std::nullopt;
  return archive;
}

util::Json createSystemBackupReply() {
  std::lock_guard lock(creationMutex());
  const fs::path data = shared::dataFolder();
  const fs::path folder = systemBackupFolder();
  fs::create_directories(folder);
  const std::string stamp = util::formatTime(util::SystemClock::now(), "%Y-%m-%d_%H-%M-%S", false);
  const std::string name = archiveNameFor(stamp);
  const fs::path archive = folder / name;
  // The temporary folder sits beside the archive as temp_<stamp>, so it follows the same
  // one-per-second naming.
  const fs::path temp = folder / ("temp_" + stamp);
  try {
    // A folder left by an earlier failed run of the same second is cleared first. The new folder
    // is owner-only because the copies include secret.key.
    fs::remove_all(temp);
    fs::create_directory(temp);
    fs::permissions(temp, fs::perms::owner_all);
    std::vector<std::string> packed;
    std::vector<std::string> names = kSystemFiles;
    names.push_back(kSecretKeyFile);
    for (const auto& file : names) {
      const fs::path source = data / file;
      // Missing files and links are skipped, not treated as errors. packed records only the names
      // actually copied; it builds bsdtar's argument list and gives the count in the message.
      if (!isPlainFile(source)) continue;
      if (isDatabase(file)) snapshotDatabase(source, temp / file);
      else fs::copy_file(source, temp / file);
      packed.push_back(file);
    }
    // -a picks the format from the ".zip" suffix, and -C makes bsdtar enter the temporary folder,
    // so entries are stored by bare name at the top level. The vector goes to runProcess, so no
    // shell parses it.
    std::vector<std::string> argv = {"bsdtar", "-a", "-c", "-f", archive.string(), "-C", temp.string()};
    argv.insert(argv.end(), packed.begin(), packed.end());
    platform::ProcessOptions options;
    options.timeout = std::chrono::minutes(10);
    std::error_code ec;
    fs::remove(archive, ec);  // an archive of the same second is replaced
    const auto result = platform::runProcess(argv, options);
    // A start failure throws; the catch below removes the temporary folder before rethrowing.
    if (!result.started) throw std::runtime_error("cannot start bsdtar: " + result.error);
    // The copies are removed once bsdtar ends, whatever its result. A nonzero exit, a timeout
    // after ten minutes or a missing archive then yields a failure reply rather than a throw.
    fs::remove_all(temp);
    if (result.exitCode != 0 || result.timedOut || !isPlainFile(archive)) {
      return util::failureReply("Failed to create zip archive");
    }
    // Owner read and write only, since the archive carries the key; a failure here is kept in ec
    // and does not fail the reply.
    fs::permissions(archive, fs::perms::owner_read | fs::perms::owner_write, ec);
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["backup_name"] = name;
    reply["message"] = "System backup created successfully (" + std::to_string(packed.size()) + " files)";
    return reply;
  } catch (...) {
    std::error_code ec;
    fs::remove_all(temp, ec);
    throw;
  }
}

util::Json scheduleRestoreReply(const std::string& body) {
  try {
    const std::string name = readBackupName(body);
    if (!findArchive(name)) return util::failureReply("Backup file not found");
    const fs::path marker = shared::dataFolder() / ".pending_restore";
    // The marker's whole content is the archive name, written with mode 0600. A later call
    // replaces an earlier choice, and a write failure throws into the catch below.
    util::writeFileAtomicOrThrow(marker, name, 0600);
    consoleLine("[RESTORE] Scheduled restore from: " + name);
    consoleLine("[RESTORE] Marker file created at: " + marker.string());
    consoleLine("[RESTORE] Restore will be performed on next application restart");
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["message"] = "System restore scheduled. Please restart the Velmora service now.";
    reply["backup_name"] = name;
    reply["requires_restart"] = true;
    return reply;
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[ERROR] Failed to schedule system restore: " + message);
    return util::failureReply(message);
  }
}

util::Json deleteSystemBackupReply(const std::string& body) {
  try {
    const std::string name = readBackupName(body);
    const auto archive = findArchive(name);
    if (!archive) return util::failureReply("Backup file not found");
    // fs::remove throws on failure, and the catch reports that as a failure reply.
    fs::remove(*archive);
    return util::successMessageReply("Backup deleted successfully");
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[ERROR] Failed to delete system backup: " + message);
    return util::failureReply(message);
  }
}

util::Json listSystemBackupsReply() {
  try {
    struct Entry {
      std::string name;
      std::int64_t created;
      std::uintmax_t size;
    };
    std::vector<Entry> entries;
    const fs::path folder = systemBackupFolder();
    std::error_code ec;
    // A missing backup folder gives an empty list, not an error.
    if (fs::is_directory(folder, ec)) {
      for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        // Only regular ".zip" files are kept, so temp_ folders and links are passed over.
        if (!util::endsWith(name, ".zip") || !isPlainFile(item.path())) continue;
        entries.push_back({name, modifiedSeconds(item.path()), fs::file_size(item.path())});
      }
    }
    // Newest first by modification time; stable_sort keeps directory order among archives of the
    // same second.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.created > b.created; });
    util::Json list = util::Json::array();
    for (const auto& e : entries) {
      util::Json item = util::Json::object();
      item["name"] = e.name;
      item["created"] = e.created;
      item["size"] = e.size;
      item["files_count"] = 4;
      list.push_back(std::move(item));
    }
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["backups"] = std::move(list);
    return reply;
  } catch (const std::exception& e) {
    consoleLine(std::string("[ERROR] Failed to list backups: ") + e.what());
    return util::failureReply(e.what());
  }
}

util::Json listDataFilesReply() {
  try {
    util::Json list = util::Json::array();
    // Walks kSystemFiles only, so secret.key never appears here, and files that are absent or
    // links are left out.
    for (const auto& file : kSystemFiles) {
      const fs::path p = shared::dataFolder() / file;
      if (!isPlainFile(p)) continue;
      util::Json item = util::Json::object();
      item["name"] = file;
      item["size"] = fs::file_size(p);
      item["modified"] = modifiedSeconds(p);
      list.push_back(std::move(item));
    }
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["databases"] = std::move(list);
    return reply;
  } catch (const std::exception& e) {
    consoleLine(std::string("[ERROR] Failed to list databases: ") + e.what());
    return util::failureReply(e.what());
  }
}

}  // namespace transfer
