// Schema and storage of the receiver's tables in switches.db.
//
// Batching: one insert per transaction costs SQLite a WAL append and an update of every
// index and trigger table for a single row; with the dashboard's statistics triggers and
// two dozen indexes on syslog_messages that caps a one-row-per-transaction writer near a
// thousand rows a second. The workers therefore hand over whatever the queue holds (up to
// batch_size) and it is written in one transaction.
#include "syslog_receiver/syslog_database.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "syslog_receiver/receiver_log.hpp"
#include "util/json.hpp"

namespace syslog_receiver {
namespace {

const char* const createSwitches =
    "CREATE TABLE IF NOT EXISTS switches ("
    "id INTEGER PRIMARY KEY, name TEXT NOT NULL, ip TEXT NOT NULL, username TEXT NOT NULL, "
    "password TEXT NOT NULL, enable_password TEXT, port INTEGER DEFAULT 22, protocol TEXT DEFAULT 'ssh', "
    "device_type TEXT DEFAULT 'cisco_ios', device_model TEXT, backup_schedule TEXT, last_backup TEXT, "
    "backup_options TEXT DEFAULT '{\"running\":true,\"vlans\":true}', syslog_enabled INTEGER DEFAULT 1, "
    "UNIQUE(name, ip))";

const char* const createSyslogMessages =
    "CREATE TABLE IF NOT EXISTS syslog_messages ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp DATETIME NOT NULL, device_ip TEXT NOT NULL, "
    "device_name TEXT, hostname TEXT, severity_level INTEGER NOT NULL, severity_name TEXT NOT NULL, "
    "facility INTEGER, subsystem TEXT, subsystem_normalized TEXT, message_code TEXT, category TEXT, "
    "raw_message TEXT NOT NULL, parsed_message TEXT NOT NULL, interface_info TEXT, "
    "acknowledged BOOLEAN DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)";

const char* const syslogMessageIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_syslog_timestamp ON syslog_messages(timestamp DESC)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_device_ip ON syslog_messages(device_ip)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_severity ON syslog_messages(severity_level)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_created_at ON syslog_messages(created_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_device_timestamp ON syslog_messages(device_ip, timestamp DESC)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_severity_timestamp ON syslog_messages(severity_level, timestamp DESC)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_device_severity ON syslog_messages(device_ip, severity_level)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_subsystem ON syslog_messages(subsystem)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_subsystem_normalized ON syslog_messages(subsystem_normalized)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_category ON syslog_messages(category)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_message_code ON syslog_messages(message_code)",
    "CREATE INDEX IF NOT EXISTS idx_syslog_unacknowledged ON syslog_messages(acknowledged, timestamp DESC) "
    "WHERE acknowledged = 0",
    "CREATE INDEX IF NOT EXISTS idx_syslog_critical ON syslog_messages(severity_level, timestamp DESC) "
    "WHERE severity_level <= 2",
};

const char* const createSyslogStatistics =
    "CREATE TABLE IF NOT EXISTS syslog_statistics ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, date DATE NOT NULL, device_ip TEXT NOT NULL, "
    "severity_level INTEGER NOT NULL, message_count INTEGER DEFAULT 0, "
    "last_updated DATETIME DEFAULT CURRENT_TIMESTAMP, UNIQUE(date, device_ip, severity_level))";

const char* const createSyslogConfig =
    "CREATE TABLE IF NOT EXISTS syslog_config ("
    "key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)";

const char* const syslogConfigSeeds[][2] = {
    {"retention_days", "90"}, {"server_port", "514"},           {"batch_size", "100"},
    {"max_message_size", "8192"}, {"allow_mode", "enabled_only"},
};

const char* const createSyslogFilters =
    "CREATE TABLE IF NOT EXISTS syslog_filters ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, filter_string TEXT NOT NULL UNIQUE, description TEXT, "
    "match_type TEXT DEFAULT 'contains', case_sensitive INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, "
    "hit_count INTEGER DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)";

const char* const insertMessageSql =
    "INSERT INTO syslog_messages (timestamp, device_ip, device_name, hostname, severity_level, "
    "severity_name, facility, subsystem, subsystem_normalized, message_code, category, raw_message, "
    "parsed_message, interface_info) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr int kValuesPerRow = 14;

// A batch is stored by one statement, which is then its own transaction. Inside an explicit
// transaction every statement that may fail halfway (the dashboard's triggers' upserts
// make them all such) keeps a statement journal, a copy of every page it changes, so that
// it alone can be undone; with a statement per row that meant opening every index's
// cursor and copying about thirty pages for each row, a third of what a row cost. A single
// statement in its own transaction needs no such copy: should it fail, the whole
// transaction is undone, and the batch is then stored row by row as before.
//
// The statement takes up to kMaxRowsPerInsert rows and stops after the number bound last
// (its LIMIT); a larger batch takes several of them in one transaction.
constexpr std::size_t kMaxRowsPerInsert = 128;

struct PreparedRow {
  const SyslogMessage* message;
  std::string timestamp;
  std::string interfaceInfo;
  std::string deviceName;
  std::string error;
  bool stored = false;
};

// Rows per batch statement: kMaxRowsPerInsert, or fewer where SQLite allows fewer
// parameters.
std::size_t rowsPerBatchInsert(SyslogDatabase& db) {
  const int variables = sqlite3_limit(db.connection.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(variables - 1, 0) / kValuesPerRow), 1,
                                 kMaxRowsPerInsert);
}

std::string batchInsertSql(std::size_t rows) {
  std::string sql =
      "INSERT INTO syslog_messages (timestamp, device_ip, device_name, hostname, severity_level, "
      "severity_name, facility, subsystem, subsystem_normalized, message_code, category, raw_message, "
      "parsed_message, interface_info) SELECT * FROM (VALUES ";
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0) sql += ", ";
    sql += "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  }
  sql += ") LIMIT ?";
  return sql;
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // The row's texts outlive the statement's run and reset drops the bindings, so SQLite
  // need not copy them.
  const int rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) throw util::DbError(sqlite3_errmsg(sqlite3_db_handle(statement)), rc);
}

void bindInteger(sqlite3_stmt* statement, int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement, index, value);
  if (rc != SQLITE_OK) throw util::DbError(sqlite3_errmsg(sqlite3_db_handle(statement)), rc);
}

// Binds the rows' values from parameter 1 on, row after row.
void bindRows(sqlite3_stmt* handle, const PreparedRow* rows, std::size_t count) {
  int index = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const PreparedRow& row = rows[i];
    const SyslogMessage& m = *row.message;
    // The two INTEGER columns get the integers their decimal text would have become.
    bindText(handle, ++index, row.timestamp);
    bindText(handle, ++index, m.sourceIp);
    bindText(handle, ++index, row.deviceName);
    bindText(handle, ++index, m.hostname);
    bindInteger(handle, ++index, m.severityLevel);
    bindText(handle, ++index, m.severityName);
    bindInteger(handle, ++index, m.facility);
    bindText(handle, ++index, m.subsystem);
    bindText(handle, ++index, m.subsystemNormalized);
    bindText(handle, ++index, m.messageCode);
    bindText(handle, ++index, m.category);
    bindText(handle, ++index, m.rawMessage);
    bindText(handle, ++index, m.message);
    bindText(handle, ++index, row.interfaceInfo);
  }
}

void runAndReset(util::Statement& st) {
  try {
    st.run();
  } catch (...) {
    st.reset();
    throw;
  }
  st.reset();
}

void insertRow(SyslogDatabase& db, PreparedRow& row) {
  if (!db.insertStatement.handle()) db.insertStatement = db.connection.prepare(insertMessageSql);
  db.insertStatement.reset();
  bindRows(db.insertStatement.handle(), &row, 1);
  runAndReset(db.insertStatement);
}

// Inserts `count` rows (at most rowsPerBatchInsert), in their order, with one statement.
void insertRows(SyslogDatabase& db, const PreparedRow* rows, std::size_t count, std::size_t perStatement) {
  util::Statement& st = db.batchInsertStatement;
  if (!st.handle()) st = db.connection.prepare(batchInsertSql(perStatement));
  st.reset();  // the rows not bound this time are NULL, and beyond the LIMIT
  bindRows(st.handle(), rows, count);
  bindInteger(st.handle(), static_cast<int>(perStatement) * kValuesPerRow + 1, static_cast<std::int64_t>(count));
  runAndReset(st);
}

// Inserts one row in its own statement; records the error text on failure.
void insertAlone(SyslogDatabase& db, PreparedRow& row) {
  try {
    row.deviceName = lookupDeviceName(db, row.message->sourceIp);
    insertRow(db, row);
    row.stored = true;
  } catch (const util::DbError& e) {
    row.error = std::string("DbError: ") + e.what();
    SLOG_ERROR("Error storing message: {}", e.what());
  } catch (const std::exception& e) {
    row.error = std::string("Exception: ") + e.what();
    SLOG_ERROR("Unexpected error storing message: {}", e.what());
  }
}

// Called by SQLite on the store's connection after every commit, with the log's length.
int walCommitted(void* context, sqlite3* handle, const char* schema, int frames) {
  auto& db = *static_cast<SyslogDatabase*>(context);
  if (frames >= kInlineCheckpointFrames) {
    // The checkpointer has not kept up (or a reader keeps the log from starting over).
    sqlite3_wal_checkpoint_v2(handle, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  } else if (frames >= kCheckpointFrames) {
    {
      std::lock_guard guard(db.checkpointLock);
      db.checkpointDue = true;
    }
    db.checkpointWanted.notify_one();
  }
  return SQLITE_OK;
}

void checkpointerLoop(std::stop_token stop, SyslogDatabase& db) {
  util::Database connection;
  while (true) {
    {
      std::unique_lock guard(db.checkpointLock);
      if (!db.checkpointWanted.wait(guard, stop, [&] { return db.checkpointDue; })) break;
      db.checkpointDue = false;
    }
    try {
      if (!connection.isOpen()) {
        connection = util::Database::open(db.path);
        connection.exec("PRAGMA synchronous=NORMAL");
      }
      const int rc = sqlite3_wal_checkpoint_v2(connection.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                               nullptr);
      if (rc != SQLITE_OK && rc != SQLITE_BUSY) SLOG_DEBUG("Background WAL checkpoint failed: {}", rc);
    } catch (const std::exception& e) {
      SLOG_DEBUG("Background WAL checkpoint failed: {}", e.what());
    }
    std::lock_guard guard(db.checkpointLock);
    ++db.checkpointsRun;
  }
}

void startCheckpointer(SyslogDatabase& db) {
  if (db.checkpointer.joinable()) return;
  db.checkpointer = std::jthread([&db](std::stop_token stop) { checkpointerLoop(stop, db); });
  sqlite3_wal_hook(db.connection.handle(), walCommitted, &db);
}

void stopCheckpointer(SyslogDatabase& db) {
  if (!db.checkpointer.joinable()) return;
  if (db.connection.isOpen()) sqlite3_wal_hook(db.connection.handle(), nullptr, nullptr);
  db.checkpointer.request_stop();
  db.checkpointer.join();
}

void insertBatch(SyslogDatabase& db, std::vector<PreparedRow>& rows) {
  if (rows.size() == 1) {
    insertAlone(db, rows.front());
    return;
  }
  try {
    {
      // One read transaction for the look-ups rather than one each.
      util::Transaction reading(db.connection, util::Transaction::Begin::Deferred);
      std::unordered_map<std::string, std::string> names;
      for (auto& row : rows) {
        auto it = names.find(row.message->sourceIp);
        if (it == names.end()) {
          it = names.emplace(row.message->sourceIp, lookupDeviceName(db, row.message->sourceIp)).first;
        }
        row.deviceName = it->second;
      }
      reading.commit();
    }
    const std::size_t perStatement = rowsPerBatchInsert(db);
    if (rows.size() <= perStatement) {
      insertRows(db, rows.data(), rows.size(), perStatement);
    } else {
      util::Transaction transaction(db.connection);
      for (std::size_t done = 0; done < rows.size(); done += perStatement) {
        insertRows(db, rows.data() + done, std::min(perStatement, rows.size() - done), perStatement);
      }
      transaction.commit();
    }
    for (auto& row : rows) row.stored = true;
  } catch (const std::exception& e) {
    // The batch rolled back; store what can be stored one by one so that one bad row (or
    // a transaction that could not start) costs no other message.
    SLOG_DEBUG("Batch of {} messages failed ({}), storing them one by one", rows.size(), e.what());
    for (auto& row : rows) {
      row.stored = false;
      insertAlone(db, row);
    }
  }
}

}  // namespace

std::string extraFieldsJson(const std::map<std::string, std::string>& fields) {
  if (fields.empty()) return "{}";  // most messages; spares building a document for each
  util::Json object = util::Json::object();
  for (const auto& [key, value] : fields) object[key] = value;
  return util::dumpJson(object);
}

std::shared_ptr<SyslogDatabase> newSyslogDatabase(const std::string& path) {
  auto db = std::make_shared<SyslogDatabase>();
  db->path = path;
  db->connection = util::Database::open(path);
  SLOG_INFO("Syslog database initialized: {}", path);
  return db;
}

void initializeSyslogDatabase(SyslogDatabase& db) {
  std::lock_guard guard(db.lock);
  auto& c = db.connection;
  try {
    // Switching to WAL needs the file to itself: a start beside the dashboard's own schema
    // work must wait for that lock, not fail on it.
    c.setBusyTimeout(5000);
    c.exec("PRAGMA journal_mode=WAL");
    SLOG_INFO("SQLite WAL mode enabled for better performance");
    c.exec("PRAGMA busy_timeout=5000");
    SLOG_INFO("SQLite busy_timeout set to 5000ms");
    for (const char* pragma : {"PRAGMA cache_size=10000", "PRAGMA mmap_size=268435456", "PRAGMA synchronous=NORMAL",
                               "PRAGMA page_size=4096", "PRAGMA temp_store=MEMORY", "PRAGMA locking_mode=NORMAL"}) {
      c.exec(pragma);
    }
    SLOG_INFO("SQLite performance optimizations applied");

    c.exec(createSwitches);
    SLOG_INFO("Switches table ensured to exist");
    try {
      c.exec("ALTER TABLE switches ADD COLUMN syslog_enabled INTEGER DEFAULT 1");
      SLOG_INFO("Added syslog_enabled column to switches table");
    } catch (const util::DbError&) {
      // The column is there already.
    }

    c.exec(createSyslogMessages);
    try {
      c.exec("ALTER TABLE syslog_messages ADD COLUMN subsystem_normalized TEXT");
      SLOG_INFO("Added subsystem_normalized column to syslog_messages table");
    } catch (...) {
      SLOG_DEBUG("subsystem_normalized column already exists or migration not needed");
    }
    for (const char* index : syslogMessageIndexes) c.exec(index);

    c.exec(createSyslogStatistics);

    c.exec(createSyslogConfig);
    for (const auto& seed : syslogConfigSeeds) {
      c.execute("INSERT OR IGNORE INTO syslog_config (key, value) VALUES (?, ?)", {seed[0], seed[1]});
    }

    c.exec(createSyslogFilters);
    c.exec("CREATE INDEX IF NOT EXISTS idx_syslog_filters_enabled ON syslog_filters(enabled)");
    SLOG_INFO("Syslog filters table initialized");
    SLOG_INFO("Syslog database tables initialized successfully");
    startCheckpointer(db);
  } catch (const util::DbError& e) {
    SLOG_ERROR("Error initializing syslog database: {}", e.what());
    throw;
  }
}

std::string lookupDeviceName(SyslogDatabase& db, const std::string& address) {
  try {
    if (!db.lookupStatement.handle()) {
      db.lookupStatement = db.connection.prepare("SELECT name FROM switches WHERE ip = ?");
    }
    auto& st = db.lookupStatement;
    st.reset();
    st.bind(1, address);
    std::string name;
    if (st.step() && st.columnType(0) == SQLITE_TEXT) name = st.cellText(0);
    st.reset();
    return name;
  } catch (...) {
    if (db.lookupStatement.handle()) db.lookupStatement.reset();
    return {};
  }
}

std::size_t storeMessages(SyslogDatabase& db, const std::vector<SyslogMessage>& messages) {
  if (messages.empty()) return 0;
  std::vector<PreparedRow> rows;
  rows.reserve(messages.size());
  for (const auto& message : messages) {
    PreparedRow row;
    row.message = &message;
    row.timestamp = util::formatLocal(message.timestamp);
    row.interfaceInfo = extraFieldsJson(message.extraFields);
    rows.push_back(std::move(row));
  }

  {
    std::lock_guard guard(db.lock);
    if (db.closed) {
      for (auto& row : rows) row.error = "Exception: database is closed";
    } else {
      insertBatch(db, rows);
    }
  }

  std::size_t stored = 0;
  for (const auto& row : rows) {
    const SyslogMessage& m = *row.message;
    if (!row.stored) {
      SLOG_ERROR("❌ SYSLOG DB: Failed to store message from {}: {}", m.sourceIp, row.error);
      continue;
    }
    ++stored;
    SLOG_INFO("✅ SYSLOG DB: Message stored from {} at {} | {} | {}", m.sourceIp, row.timestamp,
              m.severityName, m.message);
    if (m.severityLevel <= 3 && db.notify) {
      try {
        db.notify(StoredMessage{m.sourceIp, row.deviceName, m.severityLevel, m.severityName, m.message,
                                m.subsystem, row.timestamp, m.rawMessage});
      } catch (...) {
        // Notifying is fire and forget; the message is stored.
      }
    }
  }
  return stored;
}

void storeMessage(SyslogDatabase& db, const SyslogMessage& message) {
  std::vector<SyslogMessage> one{message};
  storeMessages(db, one);
}

void withSettingsConnection(SyslogDatabase& db, const std::function<void(util::Database&)>& fn) {
  std::lock_guard guard(db.settingsLock);
  if (!db.settingsConnection.isOpen()) {
    {
      std::lock_guard mainGuard(db.lock);
      if (db.closed) throw util::DbError("database is closed", SQLITE_MISUSE);
    }
    db.settingsConnection = util::Database::open(db.path);
    db.settingsConnection.setBusyTimeout(5000);
    // Filter hit counts commit once per filtered datagram on the receive thread; a full sync
    // of the log for each would stall receiving. Like the store's connection, it syncs the
    // log at checkpoints only.
    db.settingsConnection.exec("PRAGMA synchronous=NORMAL");
  }
  fn(db.settingsConnection);
}

void closeSyslogDatabase(SyslogDatabase& db) {
  // Same order as withSettingsConnection: settingsLock, then lock.
  std::lock_guard settingsGuard(db.settingsLock);
  db.settingsConnection.close();
  std::lock_guard guard(db.lock);
  if (db.closed) return;
  stopCheckpointer(db);
  try {
    db.connection.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    SLOG_INFO("Final WAL checkpoint completed");
  } catch (...) {
  }
  db.insertStatement = util::Statement();
  db.batchInsertStatement = util::Statement();
  db.lookupStatement = util::Statement();
  db.connection.close();
  db.closed = true;
  SLOG_INFO("Syslog database connection closed");
}

}  // namespace syslog_receiver
