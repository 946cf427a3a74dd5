// Opening snmp.db, the process-wide store and the cell readers.
//
// The set-up statements run one at a time and the first failure throws, so a file that is
// not a database, or a set-up that fails half-way, never becomes the published store.
#include "snmp/store/snmp_database.hpp"

#include <charconv>
#include <cmath>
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

constexpr std::string_view kCellTrim = " \t\r\n\"'";

std::string realText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}
}  // namespace

std::string getSnmpDbPath() {
  const auto folder = shared::dataFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return (folder / "snmp.db").string();
}

SnmpDatabasePtr newSnmpDatabase(const std::string& path) {
  auto store = std::make_shared<SnmpDatabase>();
  store->path = path.empty() ? getSnmpDbPath() : path;
  store->db = util::Database::open(store->path);
  for (auto pragma : schema::pragmas()) store->db.exec(pragma);
  for (const auto& item : schema::storeItems()) store->db.exec(item.sql);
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

std::string cellText(const util::Statement& row, int column) {
  std::string text;
  switch (row.columnType(column)) {
    case SQLITE_NULL:
      return "";
    case SQLITE_INTEGER:
      text = std::to_string(row.int64(column));
      break;
    case SQLITE_FLOAT:
      text = realText(row.real(column));
      break;
    default:
      text = *row.text(column);
  }
  text = util::trimChars(text, kCellTrim);
  if (util::equalsIgnoreCase(text, "null")) return "";
  return text;
}

std::int64_t cellInt(const util::Statement& row, int column, std::int64_t fallback) {
  // An integer cell reads as its own value: its decimal text would parse back to it.
  if (row.columnType(column) == SQLITE_INTEGER) return row.int64(column);
  const std::string text = cellText(row, column);
  if (text.empty()) return fallback;
  return util::parseInt64(text).value_or(fallback);
}

bool cellIsInteger(const util::Statement& row, int column) { return row.columnType(column) == SQLITE_INTEGER; }

NamedCells::NamedCells(const util::Statement& statement) : statement_(statement) {
  for (int i = 0; i < statement.columnCount(); ++i) names_.push_back(statement.columnName(i));
}

int NamedCells::index(std::string_view column) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == column) return static_cast<int>(i);
  throw std::out_of_range("no column " + std::string(column) + " in the statement");
}

std::string NamedCells::text(std::string_view column) const { return cellText(statement_, index(column)); }

std::int64_t NamedCells::integer(std::string_view column, std::int64_t fallback) const {
  return cellInt(statement_, index(column), fallback);
}

bool NamedCells::isOne(std::string_view column) const { return storedInteger(column, 0) == 1; }

std::int64_t NamedCells::storedInteger(std::string_view column, std::int64_t fallback) const {
  const int i = index(column);
  return cellIsInteger(statement_, i) ? statement_.int64(i) : fallback;
}

}  // namespace snmp::store
