/*
 * Runs the periodic database chores: the WAL checkpoint, the retention delete, ANALYZE and a
 * count-and-size snapshot. Each chore holds the database lock for its whole run and fails when the
 * handle is marked closed. It turns database errors into a log line or a zero or empty result
 * instead of passing them to the caller.
 */
#include "syslog_receiver/maintenance.hpp"

#include <algorithm>

#include "syslog_receiver/receiver_log.hpp"
#include "util/strings.hpp"

namespace syslog_receiver {
namespace {

void requireOpen(SyslogDatabase& db) {
  // Raised as a DbError so that each chore's own catch handles a closed handle like any other
  // database failure.
  if (db.closed) throw util::DbError("database is closed", SQLITE_MISUSE);
}

// An integer cell, or a text that reads as one; anything else 0.
std::int64_t integerValue(util::Statement& st) {
  if (st.columnType(0) == SQLITE_INTEGER) return st.int64(0);
  // Text that does not parse as an integer counts as 0.
  if (st.columnType(0) == SQLITE_TEXT) return util::parseInt64(st.cellText(0)).value_or(0);
  return 0;
}

}  // namespace

void checkpointWal(SyslogDatabase& db) {
  std::lock_guard guard(db.lock);
  try {
    requireOpen(db);
    db.connection.exec("PRAGMA wal_checkpoint(PASSIVE)");
    SLOG_DEBUG("WAL checkpoint completed");
  } catch (const util::DbError& e) {
    SLOG_WARN("WAL checkpoint failed: {}", e.what());
  }
}

std::int64_t cleanupOldMessages(SyslogDatabase& db, std::int64_t retentionDays, util::TimePoint now) {
  std::lock_guard guard(db.lock);
  try {
    requireOpen(db);
    // Retention is in whole days: 30 gives a cutoff 720 hours before now, formatted as local time
    // text and compared as text in SQL.
    const auto cutoffTime = now - std::chrono::hours(24 * retentionDays);
    const std::string cutoff = util::formatLocal(cutoffTime);
    std::int64_t count = 0;
    {
      auto st = db.connection.prepare("SELECT COUNT(*) FROM syslog_messages WHERE timestamp < ?");
      st.bind(1, cutoff);
      if (st.step()) count = integerValue(st);
    }
    // Counting first lets an empty run skip the delete and the VACUUM.
    if (count <= 0) {
      SLOG_DEBUG("No old syslog messages to clean up");
      return 0;
    }
    db.connection.execute("DELETE FROM syslog_messages WHERE timestamp < ?", {cutoff});

    // The statistics table's columns are checked at run time, and its rows are trimmed by the
    // cutoff's calendar date only when a date column exists.
    const auto columns = db.connection.columnNames("syslog_statistics");
    if (std::find(columns.begin(), columns.end(), "date") != columns.end()) {
      db.connection.execute("DELETE FROM syslog_statistics WHERE date < ?", {util::formatLocalDate(cutoffTime)});
    } else {
      SLOG_DEBUG("syslog_statistics has no date column (the dashboard keeps it); statistics clean-up skipped");
    }
    db.connection.exec("VACUUM");
    SLOG_INFO("Cleaned up {} old syslog messages (older than {} days)", count, retentionDays);
    return count;
  } catch (const util::DbError& e) {
    SLOG_ERROR("Error cleaning up old messages: {}", e.what());
    return 0;
  }
}

void optimizeSyslogDatabase(SyslogDatabase& db) {
  std::lock_guard guard(db.lock);
  try {
    requireOpen(db);
    db.connection.exec("ANALYZE");
    SLOG_INFO("Database ANALYZE completed");
  } catch (const util::DbError& e) {
    SLOG_WARN("Database ANALYZE failed: {}", e.what());
  }
}

SyslogDatabaseStats getSyslogDatabaseStats(SyslogDatabase& db) {
  std::lock_guard guard(db.lock);
  try {
    requireOpen(db);
    SyslogDatabaseStats stats;
    auto read = [&](const char* sql, std::int64_t& out) {
      auto st = db.connection.prepare(sql);
      if (!st.step()) return false;
      out = integerValue(st);
      return true;
    };
    read("SELECT COUNT(*) FROM syslog_messages", stats.messageCount);
    std::int64_t pages = 0, pageSize = 0;
    if (read("PRAGMA page_count", pages) && read("PRAGMA page_size", pageSize)) {
      std::int64_t bytes = 0;
      // An overflowing page_count times page_size gives empty stats. Otherwise, for example, 2500
      // pages of 4096 bytes is 10000 KB.
      if (__builtin_mul_overflow(pages, pageSize, &bytes)) return {};
      stats.sizeKb = bytes / 1024;
    }
    return stats;
  } catch (...) {
    return {};
  }
}

}  // namespace syslog_receiver
