/*
 * Builds, as SQL text, the per-hour, per-status backup count table and the six triggers that keep
 * it current. included and deviceIncluded supply the device condition. The one-row and
 * whole-device add and remove helpers adjust counts, and trigger wraps each body.
 * ensureBackupHourCounts rebuilds everything inside one savepoint whenever backupHourCountsKept
 * finds a piece missing.
 */
#include "core/backup_hour_counts.hpp"

#include <string>

#include "util/database.hpp"

namespace core {
namespace {

// Whether a device with options `column` takes part in backup figures: the reports' own
// condition, word for word, on the given column.
std::string included(const std::string& column) {
  // Both JSON spellings of the flag, with and without a space after the colon, mean excluded; a
  // NULL options column means included.
  return "(" + column + " IS NULL OR (" + column + " NOT LIKE '%\"exclude_from_backup\":true%' AND " + column +
         " NOT LIKE '%\"exclude_from_backup\": true%'))";
}

std::string deviceIncluded(const std::string& switchId) {
  // switchId is pasted in as SQL (for example NEW.switch_id), so a backup whose device row does
  // not exist fails the EXISTS and is not counted.
  return "EXISTS (SELECT 1 FROM switches s WHERE s.id = " + switchId + " AND " + included("s.backup_options") + ")";
}

const std::string kHour = "substr(%.timestamp, 1, 13)";

std::string hourOf(const std::string& row) {
  std::string text = kHour;
  // Replaces the '%' with the row alias, so hourOf("NEW") gives substr(NEW.timestamp, 1, 13), the
  // "yyyy-MM-dd HH" key.
  text.replace(text.find('%'), 1, row);
  return text;
}

std::string addOne(const std::string& row, const std::string& condition) {
  // The SELECT has no FROM, so it yields one row only when condition holds. The first backup of an
  // hour and status inserts n = 1, and later ones add one on conflict.
  return "INSERT INTO backup_hour_counts (hour, status, n) SELECT " + hourOf(row) + ", " + row + ".status, 1 WHERE " +
         condition + " ON CONFLICT (hour, status) DO UPDATE SET n = n + 1;";
}

std::string removeOne(const std::string& row, const std::string& condition) {
  const std::string key = "hour = " + hourOf(row) + " AND status = " + row + ".status";
  // Decrements first, then deletes the row once it reaches zero, so an hour with no backups left
  // keeps no row: n = 1 becomes 0 and the row goes.
  return "UPDATE backup_hour_counts SET n = n - 1 WHERE " + key + " AND " + condition +
         "; DELETE FROM backup_hour_counts WHERE " + key + " AND n <= 0;";
}

// All backups of device `id` added to, or taken from, the counts when `condition` holds.
std::string addDevice(const std::string& id, const std::string& condition) {
  // Adds each hour-and-status group's count through excluded.n: three backups of the device in one
  // hour add 3 to that row at once.
  return "INSERT INTO backup_hour_counts (hour, status, n) SELECT substr(timestamp, 1, 13), status, COUNT(*) FROM "
         "backups WHERE switch_id = " + id + " AND " + condition +
         " GROUP BY 1, 2 ON CONFLICT (hour, status) DO UPDATE SET n = n + excluded.n;";
}

std::string removeDevice(const std::string& id, const std::string& condition) {
  return "UPDATE backup_hour_counts SET n = n - g.c FROM (SELECT substr(timestamp, 1, 13) AS h, status AS st, "
         "COUNT(*) AS c FROM backups WHERE switch_id = " + id + " AND " + condition +
         " GROUP BY 1, 2) AS g WHERE backup_hour_counts.hour = g.h AND backup_hour_counts.status = g.st; "
         "DELETE FROM backup_hour_counts WHERE n <= 0;";
}

std::string trigger(std::string_view name, const std::string& event, const std::string& when,
                    const std::string& body) {
  // An empty `when` drops the WHEN clause, so the trigger fires on every such event.
  return "CREATE TRIGGER " + std::string(name) + " AFTER " + event + (when.empty() ? "" : " WHEN " + when) +
         " BEGIN " + body + " END";
}

}  // namespace

const std::array<std::string_view, 6> kBackupHourCountsTriggers = {
    "backup_hour_counts_backup_insert",  "backup_hour_counts_backup_delete", "backup_hour_counts_backup_update",
    "backup_hour_counts_switch_insert", "backup_hour_counts_switch_delete", "backup_hour_counts_switch_update"};

bool backupHourCountsKept(util::Database& db) {
  static const std::string check = [] {
    std::string names;
    for (auto name : kBackupHourCountsTriggers) names += (names.empty() ? "'" : ", '") + std::string(name) + "'";
    return "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'backup_hour_counts') OR "
           "(type = 'trigger' AND name IN (" + names + "))";
  }();
  // The count is 7 only when the table and all six triggers exist; any missing piece gives less
  // and false.
  return db.queryValue(check) == std::to_string(kBackupHourCountsTriggers.size() + 1);
}

void ensureBackupHourCounts(util::Database& db) {
  if (backupHourCountsKept(db)) return;

  const auto& t = kBackupHourCountsTriggers;
  // The savepoint makes the drops, the fill and the triggers commit together or not at all.
  db.exec("SAVEPOINT backup_hour_counts");
  try {
    // Existing pieces are dropped first, so a surviving trigger never counts into a table that is
    // about to be refilled.
    for (auto name : t) db.exec("DROP TRIGGER IF EXISTS " + std::string(name));
    db.exec("DROP TABLE IF EXISTS backup_hour_counts");
    db.exec("CREATE TABLE backup_hour_counts (hour TEXT NOT NULL, status TEXT NOT NULL, n INTEGER NOT NULL, "
            "PRIMARY KEY (hour, status)) WITHOUT ROWID");
    db.exec("INSERT INTO backup_hour_counts (hour, status, n) SELECT substr(b.timestamp, 1, 13), b.status, COUNT(*) "
            "FROM backups b JOIN switches s ON b.switch_id = s.id WHERE " + included("s.backup_options") +
            " GROUP BY 1, 2");
    // Condition "1" is enough here because the WHEN clause has already checked the device.
    db.exec(trigger(t[0], "INSERT ON backups", deviceIncluded("NEW.switch_id"), addOne("NEW", "1")));
    db.exec(trigger(t[1], "DELETE ON backups", deviceIncluded("OLD.switch_id"), removeOne("OLD", "1")));
    db.exec(trigger(t[2], "UPDATE OF switch_id, timestamp, status ON backups",
                    "OLD.switch_id IS NOT NEW.switch_id OR OLD.timestamp IS NOT NEW.timestamp OR "
                    "OLD.status IS NOT NEW.status",
                    removeOne("OLD", deviceIncluded("OLD.switch_id")) + " " +
                        addOne("NEW", deviceIncluded("NEW.switch_id"))));
    db.exec(trigger(t[3], "INSERT ON switches", "", addDevice("NEW.id", included("NEW.backup_options"))));
    db.exec(trigger(t[4], "DELETE ON switches", "", removeDevice("OLD.id", included("OLD.backup_options"))));
    // Fires when the id changes or the included test flips. For example, options gaining
    // "exclude_from_backup":true turn it from 1 to 0, so all the device's backups are removed and
    // none are added back.
    db.exec(trigger(t[5], "UPDATE OF id, backup_options ON switches",
                    "OLD.id IS NOT NEW.id OR " + included("OLD.backup_options") + " IS NOT " +
                        included("NEW.backup_options"),
                    removeDevice("OLD.id", included("OLD.backup_options")) + " " +
                        addDevice("NEW.id", included("NEW.backup_options"))));
    db.exec("RELEASE backup_hour_counts");
  } catch (...) {
    try {
      // Errors during rollback are swallowed so that the original exception is the one rethrown.
      db.exec("ROLLBACK TO backup_hour_counts");
      db.exec("RELEASE backup_hour_counts");
    } catch (...) {
    }
    throw;
  }
}

}  // namespace core
