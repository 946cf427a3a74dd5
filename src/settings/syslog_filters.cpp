// Filter strings are typed by users and may be long; console lines quote at most the first
// 200 characters of one.
#include "settings/syslog_filters.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "settings/filter_match.hpp"
#include "settings/reply_guard.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace fs = std::filesystem;

namespace settings {

// Listing and adding run this before they use the table, so it exists even when the receiver has
// not created it yet. filter_string is UNIQUE, so the database also rejects a duplicate insert.
const char* const kCreateSyslogFilters =
    "CREATE TABLE IF NOT EXISTS syslog_filters ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, filter_string TEXT NOT NULL UNIQUE, description TEXT, "
    "match_type TEXT DEFAULT 'contains', case_sensitive INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, "
    "hit_count INTEGER DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)";

namespace {

constexpr std::size_t kQuotedFilterChars = 200;

// The own connection of one request; closed when it goes out of scope.
struct FilterDb {
  // path is declared before db, so it is already set when db's initialiser opens it; swapping the
  // two members would have open read path before it is built.
  std::string path = core::getDbPath();
  util::Database db = open(path);

  static util::Database open(const std::string& path) {
    util::Database db = util::Database::open(path);
    // The receiver writes hit counts on its own connection; waiting up to 5000 ms turns a brief
    // lock into a delay instead of a busy error.
    db.exec("PRAGMA busy_timeout=5000");
    return db;
  }
};

std::string shortened(std::string_view filter) {
  std::string text = firstCharacters(filter, kQuotedFilterChars);
  // Sizes are in bytes, so "..." is added only when characters were actually cut.
  if (text.size() < filter.size()) text += "...";
  return text;
}

// An integer column: its integer, a text that is one, else 0.
std::int64_t integerCell(const util::Statement& st, int column) {
  // For example, an integer 7 gives 7, a text "42" gives 42, and a text that is no integer gives
  // 0.
  if (st.columnType(column) == SQLITE_INTEGER) return st.int64(column);
  return util::parseInt64(st.cellText(column)).value_or(0);
}

// Only a cell whose text is exactly "1" is true; a stored "true" reads as false.
bool isOne(const util::Statement& st, int column) { return st.cellText(column) == "1"; }

// The signal goes into the database's folder: "/data/switches.db" gives
// "/data/.syslog_filters_reload", while a bare "switches.db" has an empty parent and so puts the
// file in the working folder.
void signalReload(const std::string& dbPath) { writeFilterReloadSignal(fs::path(dbPath).parent_path()); }

}  // namespace

void writeFilterReloadSignal(const fs::path& folder) {
  // Seconds since the epoch as a double, written with six decimals, so the content has microsecond
  // resolution.
  const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Written atomically with mode 0640, replacing any earlier signal that the receiver has not yet
  // consumed.
  util::writeFileAtomicOrThrow(folder / ".syslog_filters_reload", fmt::format("{:.6f}", now), 0640);
}

util::Json syslogFiltersReply() {
  return guardedReply("[ERROR] Failed to get syslog filters: ", [] {
    FilterDb own;
    // Creating the table first lets a fresh installation list zero filters instead of failing.
    own.db.exec(kCreateSyslogFilters);
    auto st = own.db.prepare(
        "SELECT id, filter_string, description, match_type, case_sensitive, enabled, hit_count, created_at "
        "FROM syslog_filters ORDER BY created_at DESC");
    util::Json filters = util::Json::array();
    while (st.step()) {
      util::Json filter = util::Json::object();
      filter["id"] = integerCell(st, 0);
      filter["filter_string"] = st.cellText(1);
      filter["description"] = st.cellText(2);
      filter["match_type"] = st.cellText(3);
      filter["case_sensitive"] = isOne(st, 4);
      filter["enabled"] = isOne(st, 5);
      filter["hit_count"] = integerCell(st, 6);
      filter["created_at"] = st.cellText(7);
      filters.push_back(std::move(filter));
    }
    const std::size_t count = filters.size();
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["filters"] = std::move(filters);
    reply["count"] = count;
    return reply;
  });
}

util::Json addSyslogFilterReply(std::string_view body) {
  return guardedReply("[ERROR] Failed to add syslog filter: ", [&] {
    const util::Json request = util::parseJson(body);
    const std::string filterString = util::requireString(request, "filter_string");
    const std::string description = util::requireString(request, "description");
    const std::string matchType = util::requireString(request, "match_type", "contains");
    const bool caseSensitive = util::requireBool(request, "case_sensitive");
    // Checked after parsing, so a missing key still fails through the guard, while an empty string
    // gets its own message before any database access.
    if (filterString.empty()) return util::failureReply("Filter string cannot be empty");

    std::int64_t id = 0;
    std::string path;
    {
      FilterDb own;
      path = own.path;
      own.db.exec(kCreateSyslogFilters);
      // Returning here leaves the block, which closes the connection, and skips the reload signal
      // because nothing changed.
      if (own.db.queryValue("SELECT id FROM syslog_filters WHERE filter_string = ?", {filterString}))
        return util::failureReply("Filter already exists");
      // case_sensitive is stored as the text "1" or "0", which isOne reads back.
      own.db.execute(
          "INSERT INTO syslog_filters (filter_string, description, match_type, case_sensitive, enabled, hit_count) "
          "VALUES (?, ?, ?, ?, 1, 0)",
          {filterString, description, matchType, std::string(caseSensitive ? "1" : "0")});
      // last_insert_rowid is per connection, so it must run on the same connection as the insert.
      id = util::requireInt64(own.db.queryValue("SELECT last_insert_rowid()").value_or(""));
    }
    // Runs after the block, so the connection is closed before the signal is written. A signal
    // failure throws into the guard, and the stored row stays.
    signalReload(path);
    util::consoleLine("[Syslog Filter] Added filter: " + shortened(filterString));
    util::Json reply = util::successMessageReply("Filter added successfully");
    reply["id"] = id;
    return reply;
  });
}

util::Json updateSyslogFilterReply(std::string_view idText, std::string_view body) {
  return guardedReply("[ERROR] Failed to update syslog filter: ", [&] {
    // A path id that is not an integer throws and is answered as a failure before the database is
    // opened.
    const std::int64_t id = util::requireInt64(idText);
    const bool enabled = util::requireBool(util::parseJson(body), "enabled");
    std::string path;
    {
      FilterDb own;
      path = own.path;
      // A change that touches no row is not a success, and gives the receiver nothing to reload.
      if (own.db.execute("UPDATE syslog_filters SET enabled = ? WHERE id = ?", {std::string(enabled ? "1" : "0"), id}) == 0)
        return util::failureReply("Filter not found");
    }
    signalReload(path);
    util::consoleLine("[Syslog Filter] Updated filter " + std::to_string(id) + " enabled=" + (enabled ? "true" : "false"));
    return util::successMessageReply("Filter updated successfully");
  });
}

util::Json deleteSyslogFilterReply(std::string_view idText) {
  return guardedReply("[ERROR] Failed to delete syslog filter: ", [&] {
    const std::int64_t id = util::requireInt64(idText);
    std::string path;
    std::string filterString;
    {
      FilterDb own;
      path = own.path;
      // The string is read before the delete so that the console line can quote the removed
      // filter.
      const auto found = own.db.queryValue("SELECT filter_string FROM syslog_filters WHERE id = ?", {id});
      if (!found) return util::failureReply("Filter not found");
      filterString = *found;
      own.db.execute("DELETE FROM syslog_filters WHERE id = ?", {id});
    }
    signalReload(path);
    util::consoleLine("[Syslog Filter] Removed filter: " + shortened(filterString));
    return util::successMessageReply("Filter removed successfully");
  });
}

util::Json testSyslogFilterReply(std::string_view body) {
  return guardedReply("[ERROR] Failed to test syslog filter: ", [&] {
    const std::string message = util::requireString(util::parseJson(body), "message");
    if (message.empty()) return util::failureReply("Test message cannot be empty");

    std::vector<FilterRule> rules;
    {
      FilterDb own;
      // Only enabled rows are loaded, and hit counts are not touched, so a test leaves the
      // receiver's statistics alone.
      auto st = own.db.prepare("SELECT id, filter_string, match_type, case_sensitive FROM syslog_filters WHERE enabled = 1");
      while (st.step()) rules.push_back({integerCell(st, 0), st.cellText(1), st.cellText(2), isOne(st, 3)});
    }
    const auto hits = filtersMatching(message, rules);
    // Quotes at most the first 51 characters of the message; the reply below echoes it in full.
    util::consoleLine("[Filter Test] Message: '" + firstCharacters(message, 51) +
                      "...' Would drop: " + (hits.empty() ? "false" : "true"));

    util::Json matched = util::Json::array();
    for (const auto& hit : hits) {
      util::Json entry = util::Json::object();
      entry["id"] = hit.id;
      entry["filter_string"] = hit.pattern;
      entry["match_type"] = hit.matchType;
      matched.push_back(std::move(entry));
    }
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["would_drop"] = !hits.empty();
    reply["matched_filters"] = std::move(matched);
    reply["test_message"] = message;
    return reply;
  });
}

util::Json syslogFilterStatsReply() {
  return guardedReply("[ERROR] Failed to get syslog filter stats: ", [] {
    FilterDb own;
    // requireInt64 parses the single value, and value_or supplies "0" when the query yields none.
    auto count = [&](const char* sql) { return util::requireInt64(own.db.queryValue(sql).value_or("0")); };
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["total_filters"] = count("SELECT COUNT(*) FROM syslog_filters");
    reply["enabled_filters"] = count("SELECT COUNT(*) FROM syslog_filters WHERE enabled = 1");
    // COALESCE turns the SUM over an empty table, which is NULL, into 0.
    reply["total_hits"] = count("SELECT COALESCE(SUM(hit_count), 0) FROM syslog_filters");
    return reply;
  });
}

}  // namespace settings
