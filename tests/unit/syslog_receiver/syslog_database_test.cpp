/*
 * Exercises the syslog store against a real SQLite file in a temporary directory: schema creation
 * and migration, sharing the file with a dashboard's existing layout, storing single messages and
 * batches, handing on severe messages, keeping a refused row from costing its neighbours, closing,
 * and the background checkpointer. The SyslogStore fixture pins the time zone and the file path,
 * and openInitialized creates a store and then initializes it, the order every test needs before
 * it stores anything. Most tests then check results through a second util::Database opened on the
 * same path, so they see only what reached the file. The names and sample helpers supply schema
 * lookups and a message with every field set.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/syslog_database.hpp"
#include "test_support.hpp"

using namespace syslog_receiver;

namespace {

// Collects the sqlite_master names of one type (index, table, trigger) attached to one table into
// a set, so order does not matter and a name counts once; row[0] is the only selected column.
std::set<std::string> names(util::Database& db, const char* type, const char* table) {
  std::set<std::string> out;
  for (const auto& row : db.query("SELECT name FROM sqlite_master WHERE type = ? AND tbl_name = ?", {type, table}))
    out.insert(row[0]);
  return out;
}

// The thirteen index names the receiver is expected to put on syslog_messages; the dashboard test
// adds them to its own count, 15 + 13 - 3 = 25.
const std::set<std::string> kReceiverIndexes = {
    "idx_syslog_timestamp",        "idx_syslog_device_ip",          "idx_syslog_severity",
    "idx_syslog_created_at",       "idx_syslog_device_timestamp",   "idx_syslog_severity_timestamp",
    "idx_syslog_device_severity",  "idx_syslog_subsystem",          "idx_syslog_subsystem_normalized",
    "idx_syslog_category",         "idx_syslog_message_code",       "idx_syslog_unacknowledged",
    "idx_syslog_critical"};

// Fills every column the store writes so a stored row can be compared field by field; severityName
// comes from severity so the pair always agrees, and ip and raw vary per call to tell rows apart
// and to hit the "poison" triggers.
SyslogMessage sample(std::int64_t severity, const std::string& ip = "10.0.0.1", const std::string& raw = "raw text") {
  SyslogMessage m;
  m.sourceIp = ip;
  m.rawMessage = raw;
  m.message = "parsed text";
  m.timestamp = test_support::localTime(2024, 5, 1, 14, 3, 7);
  m.severityLevel = severity;
  m.severityName = syslogSeverityName(severity);
  m.facility = 23;
  m.hostname = "sw1";
  m.subsystem = "LINK";
  m.subsystemNormalized = "INTERFACE";
  m.messageCode = "UPDOWN";
  m.category = "interface_down";
  return m;
}

class SyslogStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any timestamp is built or stored, so the local-time text written to the database
    // (2024-05-01 14:03:07) is the same on every machine.
    test_support::useFixedTimeZone();
    path = dir.file("switches.db");
  }
  // Returns the shared pointer so tests can set notify and read the checkpointer fields.
  std::shared_ptr<SyslogDatabase> openInitialized() {
    auto db = newSyslogDatabase(path);
    initializeSyslogDatabase(*db);
    return db;
  }
  test_support::TempDir dir;
  std::string path;
};

}  // namespace

TEST_F(SyslogStore, NewFileGetsTablesIndexesAndSeeds) {
  test_support::CapturedLog log;
  // The threshold is global state: it is lowered only around initialization so the DEBUG migration
  // line is captured, then put back to info for the rest of the run.
  setLogThreshold(LogLevel::debug);
  auto db = openInitialized();
  setLogThreshold(LogLevel::info);
  util::Database check = util::Database::open(path);
  for (const char* table : {"switches", "syslog_messages", "syslog_statistics", "syslog_config", "syslog_filters"})
    EXPECT_TRUE(check.tableExists(table)) << table;
  auto indexes = names(check, "index", "syslog_messages");
  for (const auto& index : kReceiverIndexes) EXPECT_EQ(indexes.count(index), 1u) << index;
  EXPECT_EQ(names(check, "index", "syslog_filters").count("idx_syslog_filters_enabled"), 1u);
  // The ordered subquery makes group_concat yield one stable string holding all five seeded
  // settings.
  EXPECT_EQ(check.queryValue("SELECT group_concat(key || '=' || value, ',') FROM (SELECT * FROM syslog_config ORDER BY key)"),
            "allow_mode=enabled_only,batch_size=100,max_message_size=8192,retention_days=90,server_port=514");
  // WAL mode is stored in the file, so a fresh connection sees it after the store set it.
  EXPECT_EQ(check.queryValue("PRAGMA journal_mode"), "wal");
  // On a new file both migrations find their columns already there.
  EXPECT_FALSE(log.contains("Added syslog_enabled column"));
  EXPECT_FALSE(log.contains("Added subsystem_normalized column"));
  EXPECT_TRUE(log.contains("DEBUG: subsystem_normalized column already exists or migration not needed"));
}

TEST_F(SyslogStore, SecondRunKeepsSchemaRowsAndChangedSettings) {
  { auto db = openInitialized(); closeSyslogDatabase(*db); }
  {
    util::Database c = util::Database::open(path);
    c.exec("UPDATE syslog_config SET value = '30' WHERE key = 'retention_days'");
  }
  // A snapshot of all schema SQL; an unchanged string afterwards shows the second run rewrote no
  // table, index or trigger.
  const std::string before = *util::Database::open(path).queryValue("SELECT group_concat(sql, ';') FROM sqlite_master");
  auto db = openInitialized();
  util::Database c = util::Database::open(path);
  EXPECT_EQ(c.queryValue("SELECT group_concat(sql, ';') FROM sqlite_master"), before);
  // Seeding keeps the changed value 30 instead of resetting it to 90, and adds no duplicate key,
  // so the count stays at five.
  EXPECT_EQ(c.queryValue("SELECT value FROM syslog_config WHERE key = 'retention_days'"), "30");
  EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM syslog_config"), "5");
}

TEST_F(SyslogStore, OldTablesGainTheirColumns) {
  {
    util::Database c = util::Database::open(path);
    // Both tables are created without the syslog_enabled and subsystem_normalized columns, so
    // initialization has to add them.
    c.exec("CREATE TABLE switches (id INTEGER PRIMARY KEY, name TEXT NOT NULL, ip TEXT NOT NULL, username TEXT NOT NULL, password TEXT NOT NULL)");
    c.exec("INSERT INTO switches (name, ip, username, password) VALUES ('core', '10.0.0.1', 'u', 'p')");
    c.exec("CREATE TABLE syslog_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp DATETIME NOT NULL, device_ip TEXT NOT NULL, "
           "device_name TEXT, hostname TEXT, severity_level INTEGER NOT NULL, severity_name TEXT NOT NULL, facility INTEGER, subsystem TEXT, "
           "message_code TEXT, category TEXT, raw_message TEXT NOT NULL, parsed_message TEXT NOT NULL, interface_info TEXT, "
           "acknowledged BOOLEAN DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)");
  }
  test_support::CapturedLog log;
  auto db = openInitialized();
  EXPECT_TRUE(log.contains("Added syslog_enabled column to switches table"));
  EXPECT_TRUE(log.contains("Added subsystem_normalized column to syslog_messages table"));
  util::Database c = util::Database::open(path);
  // The row that existed before the migration reads 1 in the added column.
  EXPECT_EQ(c.queryValue("SELECT syslog_enabled FROM switches WHERE name = 'core'"), "1");
  // The index on the added column exists, so it is created after that column is added.
  EXPECT_EQ(names(c, "index", "syslog_messages").count("idx_syslog_subsystem_normalized"), 1u);
}

TEST_F(SyslogStore, DashboardLayoutFirstIsKeptAndItsTriggersCount) {
  {
    util::Database c = util::Database::open(path);
    c.exec(test_support::dashboardSchemaSql());
    // The switch is known before the store opens, so its name can be looked up by IP when a
    // message arrives.
    c.exec("INSERT INTO switches (name, ip, username, password) VALUES ('core-sw', '10.0.0.1', 'u', 'p')");
  }
  auto db = openInitialized();
  storeMessage(*db, sample(5));
  storeMessage(*db, sample(3, "10.0.0.2"));
  util::Database c = util::Database::open(path);
  // The key/value statistics table is not replaced by the receiver's layout.
  EXPECT_EQ(c.columnNames("syslog_statistics"), (std::vector<std::string>{"stat_key", "stat_value", "last_updated"}));
  // Two messages give total_messages 2, and two distinct IPs give total_devices 2, counted in the
  // dashboard's key/value table.
  EXPECT_EQ(c.queryValue("SELECT stat_value FROM syslog_statistics WHERE stat_key = 'total_messages'"), "2");
  EXPECT_EQ(c.queryValue("SELECT stat_value FROM syslog_statistics WHERE stat_key = 'total_devices'"), "2");
  EXPECT_EQ(c.queryValue("SELECT device_name FROM syslog_device_summary WHERE device_ip = '10.0.0.1'"), "core-sw");
  // The expected total is 15 + 13 - 3 = 25 indexes.
  EXPECT_EQ(names(c, "index", "syslog_messages").size(), 15u + kReceiverIndexes.size() - 3u);
}

TEST_F(SyslogStore, StoredRowHoldsEveryField) {
  auto db = openInitialized();
  {
    util::Database c = util::Database::open(path);
    // The switch is added after initialization through another connection, so its name is looked
    // up when the message is stored, not cached at start.
    c.exec("INSERT INTO switches (name, ip, username, password) VALUES ('core-sw', '10.0.0.1', 'u', 'p')");
  }
  SyslogMessage withInterface = sample(4);
  // Quotes in the interface name check the escaping of the JSON written to interface_info.
  withInterface.extraFields["name"] = "Gi1/0/1 \"quoted\"";
  storeMessage(*db, withInterface);
  storeMessage(*db, sample(6, "10.9.9.9"));
  util::Database c = util::Database::open(path);
  auto rows = c.query(
      "SELECT timestamp, device_ip, device_name, hostname, severity_level, typeof(severity_level), severity_name, facility, "
      "subsystem, subsystem_normalized, message_code, category, raw_message, parsed_message, interface_info, acknowledged, "
      "typeof(device_name) FROM syslog_messages ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  // Severity 4 is stored as WARNING, and typeof reports integer, so the level is bound as a
  // number, not as text.
  const std::vector<std::string> first = {"2024-05-01 14:03:07", "10.0.0.1", "core-sw", "sw1", "4", "integer", "WARNING", "23",
                                          "LINK", "INTERFACE", "UPDOWN", "interface_down", "raw text", "parsed text",
                                          R"({"name":"Gi1/0/1 \"quoted\""})", "0", "text"};
  EXPECT_EQ(rows[0].cells, first);
  // Unknown sender: empty text, not NULL; no extra fields: "{}".
  EXPECT_EQ(rows[1][2], "");
  EXPECT_EQ(rows[1][16], "text");
  EXPECT_EQ(rows[1][14], "{}");
  // created_at is SQLite's UTC clock, timestamp the receiver's local text.
  const auto createdAt = util::parseUtc(*c.queryValue("SELECT created_at FROM syslog_messages WHERE id = 1"));
  ASSERT_TRUE(createdAt.has_value());
  EXPECT_LT(std::chrono::abs(*createdAt - util::SystemClock::now()), std::chrono::minutes(1));
}

TEST_F(SyslogStore, SevereMessagesAreHandedOnOnce) {
  auto db = openInitialized();
  std::vector<StoredMessage> notified;
  db->notify = [&](const StoredMessage& m) { notified.push_back(m); };
  // Of severities 0, 3, 4 and 7 only 0 and 3 reach notify, in input order and once each.
  storeMessages(*db, {sample(0), sample(3), sample(4), sample(7)});
  ASSERT_EQ(notified.size(), 2u);
  EXPECT_EQ(notified[0].severityName, "EMERGENCY");
  EXPECT_EQ(notified[1].severityLevel, 3);
  EXPECT_EQ(notified[1].timestamp, "2024-05-01 14:03:07");
  EXPECT_EQ(notified[1].rawMessage, "raw text");
}

TEST_F(SyslogStore, ABadRowCostsOnlyItself) {
  auto db = openInitialized();
  {
    util::Database c = util::Database::open(path);
    // The trigger aborts only the insert whose raw_message is poison, standing in for any row the
    // database refuses.
    c.exec("CREATE TRIGGER refuse BEFORE INSERT ON syslog_messages WHEN NEW.raw_message = 'poison' "
           "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  }
  std::vector<std::int64_t> notified;
  db->notify = [&](const StoredMessage& m) { notified.push_back(m.severityLevel); };
  test_support::CapturedLog log;
  // The return value counts stored rows: the first and third of three.
  EXPECT_EQ(storeMessages(*db, {sample(1, "10.0.0.1", "a"), sample(0, "10.0.0.5", "poison"), sample(2, "10.0.0.1", "b")}), 2u);
  EXPECT_TRUE(log.contains("ERROR: Error storing message: refused by test"));
  // The refused row is logged twice, once with the trigger's message alone and once with the
  // sender's IP and the error type.
  EXPECT_TRUE(log.contains("ERROR: ❌ SYSLOG DB: Failed to store message from 10.0.0.5: DbError: refused by test"));
  // The refused row had severity 0, which would be handed on if stored, so its absence shows
  // notify runs only for rows that were written.
  EXPECT_EQ(notified, (std::vector<std::int64_t>{1, 2}));
  util::Database c = util::Database::open(path);
  // The rows before and after the refused one are both in the file.
  EXPECT_EQ(c.queryValue("SELECT group_concat(raw_message) FROM syslog_messages"), "a,b");
}

TEST_F(SyslogStore, ClosedDatabaseRefusesQuietly) {
  auto db = openInitialized();
  closeSyslogDatabase(*db);
  closeSyslogDatabase(*db);  // a second close is harmless
  test_support::CapturedLog log;
  // Storing after close returns 0 and logs the failure instead of throwing.
  EXPECT_EQ(storeMessages(*db, {sample(1)}), 0u);
  EXPECT_TRUE(log.contains("Failed to store message from 10.0.0.1"));
  // The final checkpoint emptied the write-ahead log (the last close may remove it).
  const std::string wal = path + "-wal";
  // Either outcome counts: no WAL file, or one of zero bytes.
  EXPECT_TRUE(!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0u);
}

TEST_F(SyslogStore, StartBesideAnotherWriterWaitsForItsLock) {
  // The dashboard may be creating its own tables in the same new file at that moment.
  util::Database other = util::Database::open(path);
  // An exclusive transaction on the new file holds the lock for 500 ms, so initialization has to
  // wait for it rather than fail at once.
  other.exec("BEGIN EXCLUSIVE");
  other.exec("CREATE TABLE system_settings (setting_key TEXT PRIMARY KEY, setting_value TEXT)");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    other.exec("COMMIT");
  });
  std::shared_ptr<SyslogDatabase> db;
  EXPECT_NO_THROW(db = openInitialized());
  release.join();
  ASSERT_TRUE(db);
  util::Database check = util::Database::open(path);
  EXPECT_TRUE(check.tableExists("syslog_messages"));
  // Both the receiver's tables and the other writer's table exist, so neither set of changes was
  // lost.
  EXPECT_TRUE(check.tableExists("system_settings"));
  EXPECT_EQ(check.queryValue("PRAGMA journal_mode"), "wal");
}

TEST_F(SyslogStore, TheCheckpointerKeepsTheLogShortAndStopsAtClose) {
  {
    util::Database c = util::Database::open(path);
    // The dashboard's indexes and triggers make each batch touch many pages, which grows the WAL
    // quickly.
    c.exec(test_support::dashboardSchemaSql());  // the full set of indexes and triggers
  }
  auto db = openInitialized();
  // Each WAL frame is a 24-byte header plus one page, taken here as 4096 bytes; the 32-byte file
  // header is dropped by the integer division, so 32 + 10 * 4120 = 41232 bytes gives 10 frames. A
  // missing file reads as 0.
  const auto walFrames = [&] {
    std::error_code error;
    const auto size = std::filesystem::file_size(path + "-wal", error);
    return error ? 0 : static_cast<std::int64_t>(size / (4096 + 24));
  };
  std::int64_t largest = 0;
  std::vector<SyslogMessage> batch;
  for (int i = 0; i < 100; ++i) batch.push_back(sample(6, "10.0.0." + std::to_string(i % 7), "row " + std::to_string(i)));
  // 150 rounds of 100 rows make the 15000 rows counted at the end; the largest WAL size is sampled
  // after every batch.
  for (int round = 0; round < 150; ++round) {
    ASSERT_EQ(storeMessages(*db, batch), batch.size());
    largest = std::max(largest, walFrames());
  }
  // The checkpointer was woken; on a busy machine it may not have had its turn yet.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::int64_t checkpoints = 0;
  while (checkpoints == 0 && std::chrono::steady_clock::now() < until) {
    {
      // checkpointsRun is written by the checkpointer thread, so it is read under checkpointLock;
      // the loop polls every 5 ms for up to 10 seconds.
      std::lock_guard guard(db->checkpointLock);
      checkpoints = db->checkpointsRun;
    }
    if (checkpoints == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(checkpoints, 0);
  // The log starts over once checkpointed; should the checkpointer fall behind, the writer
  // checkpoints itself after the commit that reaches kInlineCheckpointFrames. The log passes
  // that mark by a batch's pages (several hundred with the dashboard's indexes), or a few
  // batches when the writer's checkpoint finds the checkpointer's still running on a busy
  // machine; with nothing checkpointing it would reach tens of thousands of frames here.
  EXPECT_GT(largest, 0);
  // Twice kInlineCheckpointFrames leaves room for one batch or a few past the mark, as the comment
  // above explains.
  EXPECT_LT(largest, 2 * kInlineCheckpointFrames);
  closeSyslogDatabase(*db);
  // Close has joined the checkpointer thread and emptied the log.
  EXPECT_FALSE(db->checkpointer.joinable());
  EXPECT_EQ(walFrames(), 0);
  EXPECT_EQ(util::Database::open(path).queryValue("SELECT COUNT(*) FROM syslog_messages"), "15000");
}

// Batches of every shape (one row, a few, just under, at and over the rows one statement
// takes) must leave the very rows, ids and trigger counts that storing the same messages one
// at a time leaves, a refused row in a batch costing only itself.
TEST_F(SyslogStore, BatchesStoreWhatOneAtATimeStores) {
  const std::string poisonTrigger =
      "CREATE TRIGGER refuse BEFORE INSERT ON syslog_messages WHEN NEW.raw_message = 'poison' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END";
  // Both files get the same dashboard schema, known switch and trigger; the trigger is added after
  // initialization, outside the store.
  const auto prepare = [&](const std::string& file) {
    util::Database c = util::Database::open(file);
    c.exec(test_support::dashboardSchemaSql());
    c.exec("INSERT INTO switches (name, ip, username, password) VALUES ('core-sw', '10.0.0.1', 'u', 'p')");
    auto db = newSyslogDatabase(file);
    initializeSyslogDatabase(*db);
    c.exec(poisonTrigger);
    return db;
  };
  std::vector<SyslogMessage> messages;
  for (int i = 0; i < 400; ++i) {
    SyslogMessage m = sample(i % 11 - 1, "10.0.0." + std::to_string(i % 5 + 1), "row " + std::to_string(i) + " \"q\" é");
    m.facility = i % 24;
    // Each message is one second later than the one before, so the device summary's last message
    // time depends on order.
    m.timestamp += std::chrono::seconds(i);
    // Every third message has an interface name and every seventh an empty hostname, so rows
    // differ in interface_info and hostname.
    if (i % 3 == 0) m.extraFields["name"] = "Gi1/0/" + std::to_string(i);
    if (i % 7 == 0) m.hostname.clear();
    messages.push_back(m);
  }
  // Batches of 1, 2, 5, 127, 128, 129 and 8 start at 0, 1, 3, 8, 135, 263 and 392, so message 200
  // lies in 135-262 and message 300 in 263-391.
  messages[200].rawMessage = "poison";  // in the batch of 128
  messages[300].rawMessage = "poison";  // in the batch of 129, more than one statement takes

  auto single = prepare(dir.file("single.db"));
  std::size_t storedSingly = 0;
  // The reference: every message stored in a batch of its own.
  for (const auto& m : messages) storedSingly += storeMessages(*single, {m});
  closeSyslogDatabase(*single);

  auto batched = prepare(path);
  std::size_t storedBatched = 0;
  std::size_t first = 0;
  for (std::size_t size : {1, 2, 5, 127, 128, 129, 8}) {
    std::vector<SyslogMessage> batch(messages.begin() + first, messages.begin() + first + size);
    storedBatched += storeMessages(*batched, batch);
    first += size;
  }
  ASSERT_EQ(first, messages.size());
  closeSyslogDatabase(*batched);

  // 400 messages less the two refused ones.
  EXPECT_EQ(storedSingly, 398u);
  EXPECT_EQ(storedBatched, 398u);
  // Dumps the stored rows, with the types of the nullable and numeric columns, plus both summary
  // tables and the statistics, so any difference in what triggers counted shows up too.
  const auto dump = [](const std::string& file) {
    util::Database c = util::Database::open(file);
    std::vector<std::vector<std::string>> out;
    for (const char* sql :
         {"SELECT id, timestamp, device_ip, device_name, typeof(device_name), hostname, severity_level, "
          "typeof(severity_level), severity_name, facility, typeof(facility), subsystem, subsystem_normalized, "
          "message_code, category, raw_message, parsed_message, interface_info, acknowledged FROM syslog_messages "
          "ORDER BY id",
          "SELECT device_ip, device_name, message_count, last_message_time FROM syslog_device_summary ORDER BY device_ip",
          "SELECT severity_name, severity_level, message_count FROM syslog_severity_summary ORDER BY severity_name",
          "SELECT stat_key, stat_value FROM syslog_statistics ORDER BY stat_key"}) {
      for (const auto& row : c.query(sql)) out.push_back(row.cells);
    }
    return out;
  };
  const auto expected = dump(dir.file("single.db"));
  EXPECT_EQ(dump(path), expected);
  // More than 398 lines means the summary and statistics queries added rows after the messages.
  ASSERT_GT(expected.size(), 398u);
  EXPECT_EQ(expected[0][15], "row 0 \"q\" é");
  // Index 397 holds message 399: the two refused messages take no id.
  EXPECT_EQ(expected[397][15], "row 399 \"q\" é");
}

// The batch statement is kept prepared across batches: a trigger, index or column that
// another program adds or drops meanwhile applies from the next batch on.
TEST_F(SyslogStore, AKeptBatchStatementFollowsSchemaChanges) {
  auto db = openInitialized();
  const auto batch = [](int from) {
    std::vector<SyslogMessage> out;
    for (int i = from; i < from + 10; ++i) out.push_back(sample(5, "10.0.0.1", "m" + std::to_string(i)));
    return out;
  };
  // The first batch prepares the statement that is then kept for later batches.
  ASSERT_EQ(storeMessages(*db, batch(0)), 10u);
  {
    util::Database c = util::Database::open(path);
    // The changes come through another connection while the store's statement stays prepared.
    c.exec("CREATE TABLE seen (raw TEXT)");
    c.exec("CREATE TRIGGER note_insert AFTER INSERT ON syslog_messages BEGIN INSERT INTO seen VALUES (NEW.raw_message); END");
    c.exec("DROP INDEX idx_syslog_category");
    c.exec("ALTER TABLE syslog_messages ADD COLUMN note TEXT DEFAULT 'added'");
  }
  ASSERT_EQ(storeMessages(*db, batch(10)), 10u);
  util::Database c = util::Database::open(path);
  // The new trigger fires only for the second batch, m10 to m19.
  EXPECT_EQ(c.queryValue("SELECT group_concat(raw, ',') FROM seen"), "m10,m11,m12,m13,m14,m15,m16,m17,m18,m19");
  // All 20 rows read the default: the ten older ones through ADD COLUMN's default, the ten newer
  // ones because the insert leaves the column out.
  EXPECT_EQ(c.queryValue("SELECT COUNT(*) FROM syslog_messages WHERE note = 'added'"), "20");
  // Ids follow on across the schema change: m9 is directly followed by m10.
  EXPECT_EQ(c.queryValue("SELECT group_concat(raw_message, ',') FROM (SELECT raw_message FROM syslog_messages ORDER BY id LIMIT 3 OFFSET 9)"),
            "m9,m10,m11");
}
