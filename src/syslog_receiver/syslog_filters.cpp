/*
 * Reads message filters and the sender allow-list from the SQLite store, and checks in memory
 * whether a message matches a filter. getSyslogFilters and getAllowedDevices hold the database
 * object's lock and use its main connection, checking the closed flag first. The hit counter and
 * the protection setting go through withSettingsConnection. Cells stored with an unexpected type
 * are read leniently and fall back to defaults. findMatchingSyslogFilter works on the list
 * getSyslogFilters returns, and the id it yields is what incrementSyslogFilterHits takes.
 */
#include "syslog_receiver/syslog_filters.hpp"

#include "syslog_receiver/receiver_log.hpp"
#include "util/strings.hpp"

namespace syslog_receiver {
namespace {

// id and hit_count: an integer as it is, a text that must be a whole number, else 0.
std::int64_t integerCell(const util::Statement& st, int column) {
  // Floats, blobs and NULL give 0, so a row with a NULL hit_count reads as zero hits.
  switch (st.columnType(column)) {
    case SQLITE_INTEGER: return st.int64(column);
    case SQLITE_TEXT: return util::requireInt64(st.cellText(column));
    default: return 0;
  }
}

// Any non-text cell, NULL included, yields the fallback, so a NULL match_type reads as "contains".
std::string textOr(const util::Statement& st, int column, std::string fallback) {
  return st.columnType(column) == SQLITE_TEXT ? st.cellText(column) : fallback;
}

// True only for the integer 1 or the exact text "1"; 2, "true", 1.0 and NULL all read as false.
bool isOne(const util::Statement& st, int column) {
  const int type = st.columnType(column);
  if (type == SQLITE_INTEGER) return st.int64(column) == 1;
  if (type == SQLITE_TEXT) return st.cellText(column) == "1";
  return false;
}

// The SQL literal of a value that is not text, for a filter string stored as something else.
std::string literalText(const util::Statement& st, int column, const char*& kind) {
  switch (st.columnType(column)) {
    // kind names the storage class for the caller's warning line; an integer 42 becomes the text
    // "42".
    case SQLITE_INTEGER: kind = "dvkInt"; return std::to_string(st.int64(column));
    case SQLITE_FLOAT: kind = "dvkFloat"; return st.cellText(column);
    case SQLITE_BLOB: {
      kind = "dvkBlob";
      // SQLite returns a null pointer for a zero-length blob; the empty literal keeps the view
      // valid, giving x''.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st.handle(), column));
      const int size = sqlite3_column_bytes(st.handle(), column);
      return "x'" + util::toHex(std::string_view(bytes ? bytes : "", static_cast<std::size_t>(size))) + "'";
    }
    // NULL becomes the four-letter text "NULL", which is not empty, so the caller keeps the row.
    default: kind = "dvkNull"; return "NULL";
  }
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Any match type other than the three named ones, empty or misspelled included, falls through to
// substring search; the caller skips empty patterns before calling.
bool matches(std::string_view message, std::string_view pattern, const std::string& matchType) {
  if (matchType == "exact") return message == pattern;
  if (matchType == "startswith") return util::startsWith(message, pattern);
  if (matchType == "endswith") return util::endsWith(message, pattern);
  return message.find(pattern) != std::string_view::npos;
}

}  // namespace

std::vector<SyslogFilter> getSyslogFilters(SyslogDatabase& db, bool enabledOnly) {
  // Holding db.lock for the whole loop keeps other users of the main connection off it until the
  // statement is done.
  std::lock_guard guard(db.lock);
  std::vector<SyslogFilter> filters;
  try {
    // A closed database takes the same catch path as an SQL error, giving an empty list.
    if (db.closed) throw util::DbError("database is closed", SQLITE_MISUSE);
    std::string sql =
        "SELECT id, filter_string, description, match_type, case_sensitive, enabled, hit_count, created_at "
        "FROM syslog_filters";
    // With enabledOnly the SQL keeps rows equal to 1; isOne below still sets filter.enabled from
    // the same cell.
    if (enabledOnly) sql += " WHERE enabled = 1";
    sql += " ORDER BY created_at DESC";
    auto st = db.connection.prepare(sql);
    while (st.step()) {
      SyslogFilter filter;
      filter.id = integerCell(st, 0);
      // A non-text filter string is turned into its SQL literal rather than dropped, so an integer
      // 5 still matches messages containing "5".
      if (st.columnType(1) == SQLITE_TEXT) {
        filter.filterString = st.cellText(1);
      } else {
        const char* kind = "dvkNull";
        filter.filterString = literalText(st, 1, kind);
        SLOG_WARN("Filter string was not dvkString, converted from: {}", kind);
      }
      filter.description = textOr(st, 2, "");
      filter.matchType = textOr(st, 3, "contains");
      filter.caseSensitive = isOne(st, 4);
      filter.enabled = isOne(st, 5);
      filter.hitCount = integerCell(st, 6);
      filter.createdAt = textOr(st, 7, "");
      // Rows whose filter string is empty are dropped here; a quoted pair such as '' survives and
      // is skipped at match time after unquoting.
      if (!filter.filterString.empty()) filters.push_back(std::move(filter));
    }
    SLOG_DEBUG("Retrieved {} syslog filters from database", filters.size());
  } catch (const std::exception& e) {
    SLOG_ERROR("Error getting syslog filters: {}", e.what());
    // Rows read before the error are discarded, so callers get either the full list or none.
    filters.clear();
  }
  return filters;
}

std::string unquoteFilterString(std::string_view text) {
  // "'abc'" gives abc and "''" gives an empty string; a lone "'" is returned unchanged because the
  // size check needs two distinct end characters.
  if (text.size() >= 2 && ((text.front() == '\'' && text.back() == '\'') ||
                           (text.front() == '"' && text.back() == '"'))) {
    return std::string(text.substr(1, text.size() - 2));
  }
  return std::string(text);
}

std::optional<std::int64_t> findMatchingSyslogFilter(std::string_view message,
                                                     const std::vector<SyslogFilter>& filters) {
  // The message is lowered at most once, and only when a case-insensitive filter is reached; each
  // such filter's pattern is lowered anew.
  std::string lowered;
  bool haveLowered = false;
  for (const auto& filter : filters) {
    // Disabled filters are skipped even when the list was read with enabledOnly false.
    if (!filter.enabled) continue;
    const std::string pattern = unquoteFilterString(filter.filterString);
    if (pattern.empty()) continue;
    bool matched;
    if (filter.caseSensitive) {
      matched = matches(message, pattern, filter.matchType);
    } else {
      if (!haveLowered) {
        lowered = asciiLower(message);
        haveLowered = true;
      }
      matched = matches(lowered, asciiLower(pattern), filter.matchType);
    }
    // The first match in list order wins, and getSyslogFilters orders newest first, so a newer
    // filter shadows an older one.
    if (matched) return filter.id;
  }
  return std::nullopt;
}

void incrementSyslogFilterHits(SyslogDatabase& db, std::int64_t id) {
  try {
    withSettingsConnection(db, [&](util::Database& c) {
      // The id is bound as a parameter; an id with no row updates nothing.
      c.execute("UPDATE syslog_filters SET hit_count = hit_count + 1 WHERE id = ?", {id});
    });
  } catch (...) {
    // The datagram stays discarded; a lost count is not worth a line per datagram.
  }
}

bool isSyslogProtectionEnabled(SyslogDatabase& db) {
  bool enabled = false;
  try {
    withSettingsConnection(db, [&](util::Database& c) {
      auto st = c.prepare(
          "SELECT setting_value FROM system_settings WHERE setting_key = 'syslog_protection_enabled'");
      // Only the exact text "true" enables protection: no row, NULL, "TRUE" or "1" all leave it
      // off.
      enabled = st.step() && st.columnType(0) == SQLITE_TEXT && st.cellText(0) == "true";
    });
  } catch (const std::exception& e) {
    SLOG_WARN("Error checking syslog protection setting: {} (defaulting to disabled)", e.what());
    // A failing read also yields disabled.
    return false;
  }
  return enabled;
}

std::vector<std::string> getAllowedDevices(SyslogDatabase& db) {
  std::lock_guard guard(db.lock);
  std::vector<std::string> addresses;
  try {
    if (db.closed) throw util::DbError("database is closed", SQLITE_MISUSE);
    // The mode stays enabled_only when the key is missing, NULL, non-text or empty; any value
    // other than "all_devices" behaves the same.
    std::string mode = "enabled_only";
    {
      auto st = db.connection.prepare("SELECT value FROM syslog_config WHERE key = ?");
      st.bind(1, "allow_mode");
      if (st.step() && st.columnType(0) == SQLITE_TEXT && !st.cellText(0).empty()) mode = st.cellText(0);
    }
    const char* sql = mode == "all_devices"
                          ? "SELECT DISTINCT ip FROM switches WHERE ip IS NOT NULL"
                          : "SELECT DISTINCT ip FROM switches WHERE ip IS NOT NULL AND syslog_enabled = 1";
    auto st = db.connection.prepare(sql);
    while (st.step()) {
      // Non-text and empty addresses are skipped; DISTINCT only merges identical strings.
      if (st.columnType(0) == SQLITE_TEXT && !st.cellText(0).empty()) addresses.push_back(st.cellText(0));
    }
    SLOG_INFO("Retrieved {} allowed syslog devices (mode: {})", addresses.size(), mode);
  } catch (const util::DbError& e) {
    SLOG_ERROR("Error getting allowed syslog devices: {}", e.what());
    addresses.clear();
  }
  return addresses;
}

}  // namespace syslog_receiver
