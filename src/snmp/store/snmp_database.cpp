// Opening snmp.db, the process-wide store and the cell readers.
//
// The set-up statements run one at a time and the first failure throws, so a file that is
// not a database, or a set-up that fails half-way, never becomes the published store.
#include "snmp/store/snmp_database.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "shared/data_folder.hpp"
#include "snmp/store/device_sync.hpp"
#include "snmp/store/schema.hpp"
#include "util/console.hpp"
#include "util/strings.hpp"

namespace snmp::store {
namespace {
std::mutex globalLock;
SnmpDatabasePtr& globalSlot() {
  static SnmpDatabasePtr slot;
  return slot;
}
}  // namespace

std::string getSnmpDbPath() {
  const auto folder = shared::dataFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return (folder / "snmp.db").string();
}

namespace {
void buildStoreSchema(util::Database& db) {
  for (const auto& item : schema::storeItems()) db.exec(item.sql);
}
}  // namespace

namespace {
void buildDashboardFile(util::Database& db) {
  buildStoreSchema(db);
  // The trap receiver the dashboard starts makes these next; a file of its own finds them made.
  db.exec(schema::kTrapHistoryTable);
  db.exec(schema::kTrapFiltersTable);
}
}  // namespace

void makeSnmpDatabaseFileAhead(const util::StampedImageView* image) {
  util::makeDatabaseFileAheadFrom(image, (shared::dataFolder() / "snmp.db").string(), buildDashboardFile);
}

std::optional<util::StampedImage> makeSnmpImage() { return util::makeStampedImage(buildDashboardFile); }

SnmpDatabasePtr newSnmpDatabase(const std::string& path) {
  auto store = std::make_shared<SnmpDatabase>();
  store->path = path.empty() ? getSnmpDbPath() : path;
  // A new file is made whole in one step, and only the connection's settings remain to do.
  std::error_code ec;
  const bool made = !std::filesystem::exists(store->path, ec);
  if (made) util::createDatabaseFile(store->path, buildStoreSchema);
  store->db = util::Database::open(store->path);
  for (auto pragma : schema::pragmas()) store->db.exec(pragma);
  if (!made) buildStoreSchema(store->db);
  util::consoleLine("[SNMP DB] Database initialized: " + store->path);
  return store;
}

void createTrapHistoryTable(SnmpDatabase& store) {
  std::lock_guard hold(store.lock);
  try {
    store.db.exec(schema::kTrapHistoryTable);
  } catch (const std::exception&) {
  }
}

void createTrapFiltersTable(SnmpDatabase& store) {
  std::lock_guard hold(store.lock);
  try {
    store.db.exec(schema::kTrapFiltersTable);
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[SNMP DB] Error creating trap filters table: ") + e.what());
  }
}

SnmpDatabasePtr globalSnmpDb() {
  std::lock_guard hold(globalLock);
  return globalSlot();
}

void setGlobalSnmpDb(SnmpDatabasePtr store) {
  std::lock_guard hold(globalLock);
  globalSlot() = std::move(store);
}

bool startSnmpStore(const std::string& switchesDbPath) {
  SnmpDatabasePtr store;
  try {
    store = newSnmpDatabase("");
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[SNMP] ❌ Failed to open SNMP database: ") + e.what());
    return false;
  }
  setGlobalSnmpDb(store);
  if (!switchesDbPath.empty()) syncAllFromSwitchesDb(*store, switchesDbPath);
  return true;
}

}  // namespace snmp::store
