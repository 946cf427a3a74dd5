// Opening netmap.db and the process-wide store.
//
// The schema steps run one at a time; the first failure of a step that is not a tolerated
// migration throws, so a file that is not a database never becomes the published store.
#include "netmap/netmap_database.hpp"

#include <filesystem>
#include <system_error>

#include "netmap/schema.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"

namespace netmap {
namespace {
std::mutex globalLock;
NetMapDatabasePtr& globalSlot() {
  static NetMapDatabasePtr slot;
  return slot;
}

// `settings`: also the PRAGMA steps, which cannot run inside the creating transaction.
void runOpeningSteps(util::Database& db, bool settings) {
  for (const auto& step : schema::openingSteps()) {
    if (!settings && step.sql.starts_with("PRAGMA")) continue;
    if (!step.tolerated) {
      db.exec(step.sql);
      continue;
    }
    try {
      db.exec(step.sql);
    } catch (const util::DbError&) {
      // An older file gains the column here; a current one already has it.
    }
  }
}

void buildSchema(util::Database& db) { runOpeningSteps(db, false); }

void runSettingSteps(util::Database& db) {
  for (const auto& step : schema::openingSteps())
    if (step.sql.starts_with("PRAGMA")) db.exec(step.sql);
}
}  // namespace

std::string getNetMapDbPath() {
  const auto folder = shared::dataFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return (folder / "netmap.db").string();
}

NetMapDatabasePtr newNetMapDatabase(const std::string& path) {
  auto store = std::make_shared<NetMapDatabase>();
  store->path = path.empty() ? getNetMapDbPath() : path;
  util::consoleLine("[NetMap DB] Initializing database at: " + store->path);
  std::error_code ec;
  util::consoleLine(std::string("[NetMap DB] Database file exists: ") +
                    (std::filesystem::is_regular_file(store->path, ec) ? "true" : "false"));
  // A new file is made whole in one step, and only the connection's own settings remain to do.
  const bool made = !std::filesystem::exists(store->path, ec);
  if (made) util::createDatabaseFile(store->path, buildSchema);
  store->db = util::Database::open(store->path);
  util::consoleLine("[NetMap DB] Database opened successfully");
  if (made) runSettingSteps(store->db);
  else runOpeningSteps(store->db, true);
  return store;
}

void makeNetMapDatabaseFileAhead(const util::StampedImageView* image) {
  util::makeDatabaseFileAheadFrom(image, (shared::dataFolder() / "netmap.db").string(), buildSchema);
}

std::optional<util::StampedImage> makeNetMapImage() { return util::makeStampedImage(buildSchema); }

NetMapDatabasePtr globalNetMapDb() {
  std::lock_guard hold(globalLock);
  return globalSlot();
}

void setGlobalNetMapDb(NetMapDatabasePtr store) {
  std::lock_guard hold(globalLock);
  globalSlot() = std::move(store);
}

}  // namespace netmap
