// SyslogDatabase: the receiver's connection to switches.db and the storage work on it.
//
// One object for the process. `connection` is guarded by `lock` (re-entrant): every
// statement on it runs with the lock held, so the workers, the background loops and the
// shutdown never interleave on the connection. After closeSyslogDatabase the object stays
// valid but every operation finds `closed` set and does nothing.
//
// `settingsConnection` is a second connection, opened lazily and guarded by `settingsLock`,
// for the per-datagram reads and the filter hit counts of the receive thread: the receive
// thread must never wait behind a worker's insert transaction, or datagrams would pile up
// in the kernel while the queue stands empty.
//
// Checkpoints: the store's connection does not copy the log back into the database file
// itself. After a commit that leaves the log at kCheckpointFrames frames or more it wakes
// the checkpointer, a thread with a connection of its own that runs a PASSIVE checkpoint
// (what SQLite's automatic checkpoint would have run inline), so the writer never waits
// for the checkpoint's two file syncs. Should the log still reach kInlineCheckpointFrames,
// the writer checkpoints inline as before. closeSyslogDatabase stops the checkpointer first.
//
// storeMessages inserts a batch in one transaction (messages are lost only with their own
// insert: a failed batch is retried row by row) and then hands every stored message of
// severity 0 to 3 to `notify` outside the lock.
//
// The dashboard may have created switches.db first with its own layout of the syslog
// tables; initializeSyslogDatabase only adds what is missing and never drops anything.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "syslog_receiver/syslog_message.hpp"
#include "util/database.hpp"

namespace syslog_receiver {

// What the store hands on for a severe message (severity 0 to 3).
struct StoredMessage {
  std::string deviceIp;
  std::string deviceName;
  std::int64_t severityLevel = 0;
  std::string severityName;
  std::string message;
  std::string subsystem;
  std::string timestamp;  // "yyyy-MM-dd HH:mm:ss", local time, as stored
  std::string rawMessage;
};
using NotificationHook = std::function<void(const StoredMessage&)>;

// Where the checkpointer is woken, and the point where the writer stops leaving the log to
// it (32 MB of 4 KB pages). Twice SQLite's own automatic threshold: a checkpoint copies
// each page once however often the log holds it, and the pages a batch changes (the
// indexes' last leaves, the statistics rows) are mostly the ones the batches before it
// changed, so checkpoints half as often cost about a third less per message.
constexpr int kCheckpointFrames = 2000;
constexpr int kInlineCheckpointFrames = 8000;

struct SyslogDatabase {
  std::string path;
  util::Database connection;
  std::recursive_mutex lock;
  bool closed = false;
  NotificationHook notify;  // set before the workers start; called outside `lock`

  util::Database settingsConnection;  // see the header comment
  std::mutex settingsLock;

  // Prepared once, used under `lock`.
  util::Statement insertStatement;       // one row
  util::Statement batchInsertStatement;  // a batch (see syslog_database.cpp)
  util::Statement lookupStatement;

  // The checkpointer (see the header comment): started by initializeSyslogDatabase, woken
  // by the store's commits, stopped by closeSyslogDatabase (or at destruction).
  std::mutex checkpointLock;
  std::condition_variable_any checkpointWanted;  // waits with checkpointLock
  bool checkpointDue = false;                    // guarded by checkpointLock
  std::int64_t checkpointsRun = 0;               // guarded by checkpointLock; tests
  std::jthread checkpointer;                     // last: stopped before the members it uses go
};

// Opens (creating) the file; the folder must exist. Throws util::DbError.
std::shared_ptr<SyslogDatabase> newSyslogDatabase(const std::string& path);

// Connection settings, schema and migrations. Logs and rethrows a database error.
void initializeSyslogDatabase(SyslogDatabase& db);

void storeMessage(SyslogDatabase& db, const SyslogMessage& message);
// Returns how many messages were stored.
std::size_t storeMessages(SyslogDatabase& db, const std::vector<SyslogMessage>& messages);

// Name of the device with that address, or "" (no row, empty name, or an error). The
// caller holds `lock`.
std::string lookupDeviceName(SyslogDatabase& db, const std::string& address);

// Final WAL checkpoint (TRUNCATE) and close. Idempotent.
void closeSyslogDatabase(SyslogDatabase& db);

// Runs fn on the settings connection (opened on first use) under settingsLock. Throws
// util::DbError when the database is closed or the connection cannot be opened.
void withSettingsConnection(SyslogDatabase& db, const std::function<void(util::Database&)>& fn);

// The compact JSON object text of the extra fields ("{}" when empty).
std::string extraFieldsJson(const std::map<std::string, std::string>& fields);

}  // namespace syslog_receiver
