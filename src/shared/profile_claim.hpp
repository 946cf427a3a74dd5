// The claim both backup schedulers (the backup-scheduler program and the dashboard's own
// scheduler thread) make on a due backup profile before firing it, so that when both see
// the same due row exactly one of them starts the backup.
//
// A claim moves backup_profiles.next_run from the value the scheduler read to the value the
// row gets once the run is recorded, in one UPDATE that matches the read value; whoever
// changes the row first wins and the other's UPDATE touches nothing. A trigger that is
// refused puts the read value back, so the row stays due and is tried again. Both calls
// throw util::DbError when the database fails; callers decide how to log it.
#pragma once

#include <cstdint>
#include <string_view>

namespace util {
class Database;
}

namespace shared {

// True when this caller won the row.
bool claimProfileRun(util::Database& db, std::int64_t profileId, std::string_view expected, std::string_view claimed);
// Puts `expected` back when next_run still holds `claimed`.
void releaseProfileClaim(util::Database& db, std::int64_t profileId, std::string_view claimed,
                         std::string_view expected);

}  // namespace shared
