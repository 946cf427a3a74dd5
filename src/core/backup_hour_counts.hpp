// Backups counted per hour and outcome, for the devices that take part in backup figures,
// kept exact by triggers in switches.db itself. The backup history's totals read a week from
// a few hundred of these rows instead of visiting every backup of the week and its device.
//
// Triggers on backups (insert, delete, change of device, time or status) and on switches
// (insert, delete, change of id or backup options) keep the counts, so writes by any program
// on the file keep them too. Limit: a row removed by REPLACE conflict resolution fires no
// delete trigger (SQLite runs those only with recursive_triggers on); nothing here writes
// backups or switches that way.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace util {
class Database;
}

namespace core {

// The table: hour is the first 13 characters of the backup's timestamp ("yyyy-MM-dd HH"),
// status the backup's own, n the number of such backups whose device exists and is not
// excluded from backups.
inline constexpr std::string_view kBackupHourCountsTable = "backup_hour_counts";
inline constexpr std::size_t kBackupHourKeyLength = 13;

// Creates the table and its triggers and fills it from the backups, when the table or any
// trigger is missing (a new file, an older one, or a table rebuilt without its triggers).
// Atomic: a writer elsewhere sees either no counts or complete ones. Prints nothing.
void ensureBackupHourCounts(util::Database& db);

// Whether the table and all its triggers are in the file: counts read from it are exact only
// then (a table rebuilt by another program can lose the triggers while the counts stay).
bool backupHourCountsKept(util::Database& db);

// Every trigger's name, for tests and the check above.
extern const std::array<std::string_view, 6> kBackupHourCountsTriggers;

}  // namespace core
