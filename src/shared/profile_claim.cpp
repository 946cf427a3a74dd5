/*
 * Claims and releases a due backup profile with one compare-and-set UPDATE on next_run; claiming
 * runs it forward, and releasing runs it with its two values swapped.
 */
#include "shared/profile_claim.hpp"

#include <string>

#include "util/database.hpp"

namespace shared {
namespace {
constexpr const char* kMoveNextRun = "UPDATE backup_profiles SET next_run = ? WHERE id = ? AND next_run = ?";
}

// Zero changed rows means next_run no longer held `expected`.
bool claimProfileRun(util::Database& db, std::int64_t profileId, std::string_view expected, std::string_view claimed) {
  return db.execute(kMoveNextRun, {std::string(claimed), profileId, std::string(expected)}) == 1;
}

void releaseProfileClaim(util::Database& db, std::int64_t profileId, std::string_view claimed,
                         std::string_view expected) {
  db.execute(kMoveNextRun, {std::string(expected), profileId, std::string(claimed)});
}

}  // namespace shared
