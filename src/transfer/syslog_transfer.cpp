// Syslog message export and import. Records are written as text straight from the result
// rows (see the header for why); the key order of a record is fixed and shared by every
// export and the import.
#include "transfer/syslog_transfer.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "core/databases.hpp"
#include "core/paths.hpp"
#include "platform/process.hpp"
#include "syslog_analytics/reload_signal.hpp"
#include "transfer/table_transfer.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace fs = std::filesystem;

namespace transfer {
namespace {
using util::consoleLine;

// Console prefixes that tell apart the one-reply export, the multi-part export, the server-side
// file export and the batch import.
const std::string kBackupTag = "[Syslog Backup] ";
const std::string kMultiTag = "[Syslog Multi-Export] ";
const std::string kFileTag = "[Syslog File Export] ";
const std::string kBatchTag = "[Syslog Batch Import] ";

// Rows per query in the one-reply export. Each page is its own LIMIT/OFFSET statement, while the
// reply text still gathers every record.
constexpr std::int64_t kAnswerPage = 25000;
// The total number of attempts for one batch transaction, the first included.
constexpr int kImportAttempts = 3;
constexpr std::size_t kLoggedTextChars = 200;  // request texts quoted on the console

// The column order matches kRecordKeys and the insert's column list; recordText reads cells by
// this position.
const char* const kColumns =
    "timestamp, device_ip, device_name, hostname, severity_level, severity_name, facility, subsystem, message_code, "
    "category, raw_message, parsed_message, interface_info";
// DATE() on both sides compares calendar days, so both dates are inclusive: a row late on the end
// day still matches.
const char* const kRangeCondition = " WHERE DATE(timestamp) >= DATE(?) AND DATE(timestamp) <= DATE(?)";

// Keys of a record with the column each comes from (same position); the two integers are
// at 4 and 6.
const char* const kRecordKeys[] = {"timestamp",     "device_ip", "device_name",  "hostname", "severity_level",
                                   "severity_name", "facility",  "subsystem",    "message_code", "category",
                                   "raw_message",   "parsed_message", "interface_info"};

// The type defaults to "all", which needs no dates. start and end are bound only for other types,
// and savePath is read only by the file export.
struct Range {
  std::string type = "all", start, end, savePath;
  bool all() const { return type == "all"; }
};

util::Json failure(const std::string& message) { return util::failureReply(message); }
// The text form serves the routes that build their reply text by hand instead of as a JSON value.
std::string failureText(const std::string& message) { return util::dumpJson(util::failureReply(message)); }

// Quotes and escapes one text through the JSON library, for the hand-built reply and manifest
// texts.
std::string jsonString(const std::string& text) { return util::dumpJson(util::Json(text)); }

std::string cutShort(const std::string& text) {
  // A 250-character text is logged as its first 200 characters followed by "...".
  return text.size() > kLoggedTextChars ? text.substr(0, kLoggedTextChars) + "..." : text;
}

// Reads the range (and, for the file export, the save path). `nonTextType` is what a range
// type that is not a JSON string reads as. On a body that cannot be read, `error` is set
// and `range` holds what was read before the failure.
Range readRange(const std::string& body, std::string_view nonTextType, bool withSavePath, std::string& error) {
  // An empty body means all messages. When reading fails after range_type, the type already read
  // stays in the result with empty dates, and only the caller decides whether to fall back to
  // Range{}.
  Range range;
  if (body.empty()) return range;
  try {
    const util::Json parsed = util::parseJson(body);
    if (!parsed.is_object()) throw std::invalid_argument("request body is not a JSON object");
    range.type = util::requireString(parsed, "range_type", nonTextType);
    if (!range.all()) {
      range.start = util::requireString(parsed, "start_date");
      range.end = util::requireString(parsed, "end_date");
    }
    if (withSavePath && parsed.contains("save_path")) {
      range.savePath = util::optString(parsed, "save_path");
      consoleLine(kFileTag + "User specified save path: " + cutShort(range.savePath));
    }
  } catch (const std::exception& e) {
    error = util::parseErrorMessage(e);
  }
  return range;
}

util::SqlParams rangeParams(const Range& range) {
  if (range.all()) return {};
  // The two values are bound in the order of the condition's placeholders: start first, then end.
  return {range.start, range.end};
}

std::string countSql(const Range& range) {
  return std::string("SELECT COUNT(*) FROM syslog_messages") + (range.all() ? "" : kRangeCondition);
}

// Placeholders are numbered from 1. For a dated range, start and end take 1 and 2, and limit and
// offset take 3 and 4. For "all", limit and offset are 1 and 2.
util::Statement pageStatement(util::Database& db, const Range& range, std::int64_t limit, std::int64_t offset) {
  util::Statement statement = db.prepare(std::string("SELECT ") + kColumns + " FROM syslog_messages" +
                                         (range.all() ? "" : kRangeCondition) +
                                         " ORDER BY timestamp DESC LIMIT ? OFFSET ?");
  int i = 1;
  for (const auto& value : rangeParams(range)) statement.bind(i++, value);
  statement.bind(i++, limit);
  statement.bind(i, offset);
  return statement;
}

// One row as a compact record: texts blank-trimmed, the two integers read leniently.
std::string recordText(const util::Statement& row) {
  // The record is compact, with no spaces, and its keys are in kRecordKeys order. Severity and
  // facility are written as bare integers, and every other cell as a blank-trimmed JSON string.
  std::string out = "{";
  for (int i = 0; i < 13; ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += kRecordKeys[i];
    out += "\":";
    const std::string cell = row.cellText(i);
    // parseIntLenient with its default fallback turns a cell that is not a number into the
    // fallback instead of throwing.
    if (i == 4 || i == 6) out += std::to_string(parseIntLenient(cell));
    else out += jsonString(util::trimBlank(cell));
  }
  out += '}';
  return out;
}

fs::path databasePath() { return fs::path(core::getDbPath()); }

// An export connection: its own, closed when it leaves scope.
util::Database openExportConnection(const fs::path& path, int busyTimeoutMs, bool wal) {
  util::Database db = util::Database::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  db.setBusyTimeout(busyTimeoutMs);
  if (wal) db.exec("PRAGMA journal_mode=WAL");
  return db;
}

std::int64_t countMessages(util::Database& db, const Range& range) {
  const auto value = db.queryValue(countSql(range), rangeParams(range));
  // No result row counts as 0; a value that is not an integer throws.
  return value ? util::requireInt64(*value) : 0;
}

// Local time with dashes and an underscore, so folder and file names contain no ":".
std::string localStamp() { return util::formatTime(util::SystemClock::now(), "%Y-%m-%d_%H-%M-%S", false); }

// A name from a request as a plain file name: its last component, with nothing that could
// lead out of the export folder.
std::optional<std::string> plainFileName(const std::string& savePath) {
  const auto slash = savePath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? savePath : savePath.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.size() > 200) return std::nullopt;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == ':') return std::nullopt;
  return name;
}

// Day texts come from the request; only letters, digits and dashes reach a file name.
std::string nameSafe(const std::string& text) {
  // Every character other than letters, digits and "-" becomes "_", so "a b/c" gives "a_b_c" while
  // dashed dates keep their shape.
  std::string out;
  for (unsigned char c : text) out += (std::isalnum(c) || c == '-') ? static_cast<char>(c) : '_';
  return out;
}

// One mutex for the whole process, created on first use. It lets only one file export stage and
// zip at a time.
std::mutex& fileExportMutex() {
  static std::mutex m;
  return m;
}

std::string twoDecimals(double value) {
  char buffer[64];
  // Formats with printf's "%.2f", so 1.5 becomes "1.50".
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// The keys the first record of an import must carry, in the order they are reported.
std::optional<std::string> missingFieldsMessage(const util::Json& first) {
  // Only the record passed in is checked. If it is not an object, all five keys are reported
  // missing, in the order listed.
  std::vector<std::string> missing;
  for (const char* key : {"timestamp", "device_ip", "severity_level", "facility", "raw_message"})
    if (!first.is_object() || !first.contains(key)) missing.emplace_back(key);
  if (missing.empty()) return std::nullopt;
  return "Invalid syslog messages backup file format. Missing required fields: " + util::join(missing, ", ") +
         ". This might be a different backup file type (e.g., network devices, email config, etc.).";
}

// With OR IGNORE, SQLite drops a row that breaks a constraint without an error. run() then returns
// normally and the callers count the record under imported.
const char* const kInsertSql =
    "INSERT OR IGNORE INTO syslog_messages (timestamp, device_ip, device_name, hostname, severity_level, "
    "severity_name, facility, subsystem, message_code, category, raw_message, parsed_message, interface_info) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Inserts one record; throws "key not found: <key>" when a required key is missing.
void insertRecord(util::Statement& insert, const util::Json& record) {
  // All required keys are read before reset and bind, so a record lacking one throws without
  // touching the statement. interface_info defaults to "{}" and the other optional texts to
  // optString's default.
  if (!record.is_object()) throw std::invalid_argument("key not found: timestamp");
  const std::string timestamp = util::requireString(record, "timestamp");
  const std::string deviceIp = util::requireString(record, "device_ip");
  const std::string raw = util::requireString(record, "raw_message");
  const std::int64_t severity = util::requireInt(record, "severity_level");
  const std::int64_t facility = util::requireInt(record, "facility");
  // reset lets the prepared statement run again for the next record; all 13 values are bound anew
  // below.
  insert.reset();
  insert.bind(1, timestamp);
  insert.bind(2, deviceIp);
  insert.bind(3, util::optString(record, "device_name"));
  insert.bind(4, util::optString(record, "hostname"));
  insert.bind(5, severity);
  insert.bind(6, util::optString(record, "severity_name"));
  insert.bind(7, facility);
  insert.bind(8, util::optString(record, "subsystem"));
  insert.bind(9, util::optString(record, "message_code"));
  insert.bind(10, util::optString(record, "category"));
  insert.bind(11, raw);
  insert.bind(12, util::optString(record, "parsed_message"));
  insert.bind(13, util::optString(record, "interface_info", "{}"));
  insert.run();
}

// A ROLLBACK that fails, for example when no transaction is open, is swallowed so the caller can
// report its first error.
void rollbackQuietly(util::Database& db) {
  try {
    db.exec("ROLLBACK");
  } catch (const std::exception&) {
    // the failure being handled matters more
  }
}

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// One request of a multi-request import: batch_index counts from 0 and total_batches gives the
// count. The batch runs in one transaction that is retried whole when the database is busy. The
// last batch asks the syslog service to reload.
util::Json importBatch(const util::Json& parsed) {
  const std::int64_t batchIndex = util::requireInt(parsed, "batch_index");
  const std::int64_t totalBatches = util::requireInt(parsed, "total_batches");
  // Throwing inside the conditional gives the same "key not found" text as a missing required key.
  const util::Json& messages = parsed.contains("messages") ? parsed.at("messages")
                                                           : throw std::invalid_argument("key not found: messages");
  if (!messages.is_array()) return failure("Invalid data format: 'messages' must be an array");
  consoleLine(kBatchTag + "Batch " + std::to_string(batchIndex + 1) + "/" + std::to_string(totalBatches) + " with " +
              std::to_string(messages.size()) + " messages");
  // Only the first record of batch 0 is checked for the required keys; later batches go straight
  // to insertion.
  if (batchIndex == 0 && !messages.empty()) {
    if (auto message = missingFieldsMessage(messages[0])) {
      consoleLine(kBatchTag + "Validation failed: " + *message);
      return failure(*message);
    }
  }
  if (!core::mainDbConfigured()) return failure("Database not connected");
  util::Database& db = core::mainDb();

  std::int64_t imported = 0, skipped = 0;
  for (int failures = 0;;) {
    // Counters restart with each attempt, because a rolled-back attempt inserted nothing.
    imported = 0;
    skipped = 0;
    try {
      // IMMEDIATE takes the write lock when the transaction begins, so a busy database fails here
      // and the attempt is retried before any insert.
      db.exec("BEGIN IMMEDIATE TRANSACTION");
      util::Statement insert = db.prepare(kInsertSql);
      for (const auto& record : messages) {
        try {
          insertRecord(insert, record);
          ++imported;
        } catch (const util::DbError& e) {
          // Only a busy error aborts the attempt; any other error from one record skips that
          // record and the batch goes on.
          if (e.busy()) throw;  // the whole attempt is retried
          ++skipped;
        } catch (const std::exception&) {
          ++skipped;
        }
      }
      // The prepared insert is released before COMMIT, so no statement of this connection is still
      // open when the transaction ends.
      insert = util::Statement();
      db.exec("COMMIT");
      pause(10);
      break;
    } catch (const std::exception& e) {
      const std::string message = e.what();
      rollbackQuietly(db);
      ++failures;
      // Attempts pause 100 ms and then 200 ms. The third failure returns a failure reply with the
      // last error.
      if (failures >= kImportAttempts) {
        consoleLine("[ERROR] Batch import failed: " + message);
        return failure("Database busy or error: " + message + ". Please try again.");
      }
      consoleLine(kBatchTag + "Retry " + std::to_string(failures) + "/" + std::to_string(kImportAttempts) +
                  " after error: " + message);
      pause(failures * 100);
    }
  }
  consoleLine(kBatchTag + "Batch " + std::to_string(batchIndex + 1) + " complete: Imported=" +
              std::to_string(imported) + ", Skipped=" + std::to_string(skipped));
  util::Json reply = util::Json::object();
  reply["success"] = true;
  reply["batch_index"] = batchIndex;
  reply["imported"] = imported;
  reply["skipped"] = skipped;
  // With 4 batches, index 3 is the last. Its reply also carries the reload result and
  // "import_complete".
  if (batchIndex == totalBatches - 1) {
    consoleLine(kBatchTag + "Final batch - triggering syslog service reload...");
    reply["syslog_reload_triggered"] = syslog_analytics::triggerSyslogReload();
    reply["import_complete"] = true;
  }
  return reply;
}

// A whole file in one request and one transaction, with no retry. The database file must exist and
// the array must be non-empty. The first record is checked for the required keys, and the reload
// runs only when at least one record was imported.
util::Json importWhole(const util::Json& parsed) {
  consoleLine(kBackupTag + "Legacy import requested");
  if (!util::isRegularFile(databasePath())) return failure("Database not found");
  if (!parsed.contains("messages")) return failure("Missing 'messages' field in request");
  const util::Json& messages = parsed.at("messages");
  if (!messages.is_array()) return failure("Invalid data format: 'messages' must be an array");
  if (messages.empty()) return failure("No messages found in file");
  if (auto message = missingFieldsMessage(messages[0])) {
    consoleLine(kBackupTag + "Validation failed: " + *message);
    return failure(*message);
  }
  if (!core::mainDbConfigured()) return failure("Database not connected");
  util::Database& db = core::mainDb();
  consoleLine(kBackupTag + "Processing " + std::to_string(messages.size()) + " message(s) for import");

  std::int64_t imported = 0, skipped = 0;
  // Tracks whether a rollback is owed: a failing BEGIN leaves no transaction to roll back.
  bool open = false;
  try {
    db.exec("BEGIN IMMEDIATE TRANSACTION");
    open = true;
    util::Statement insert = db.prepare(kInsertSql);
    for (const auto& record : messages) {
      try {
        insertRecord(insert, record);
        ++imported;
      } catch (const util::DbError& e) {
        if (e.busy()) throw;
        consoleLine(std::string("[WARNING] Skipped message due to error: ") + e.what());
        ++skipped;
      } catch (const std::exception& e) {
        consoleLine(std::string("[WARNING] Skipped message due to error: ") + e.what());
        ++skipped;
      }
    }
    insert = util::Statement();
    db.exec("COMMIT");
    open = false;
  } catch (const std::exception& e) {
    if (open) rollbackQuietly(db);
    consoleLine(std::string("[ERROR] Database operation failed: ") + e.what());
    return failure(std::string("Database error: ") + e.what());
  }
  util::Json reply = util::Json::object();
  reply["success"] = true;
  reply["imported"] = imported;
  reply["skipped"] = skipped;
  // Each record adds to exactly one counter, or a busy error ends the import, so total equals the
  // number of records sent.
  reply["total"] = imported + skipped;
  consoleLine(kBackupTag + "Import complete: Imported=" + std::to_string(imported) +
              ", Skipped=" + std::to_string(skipped));
  if (imported > 0) {
    consoleLine(kBackupTag + "Triggering syslog service to refresh device references...");
    reply["syslog_reload_triggered"] = syslog_analytics::triggerSyslogReload();
  }
  return reply;
}
}  // namespace

std::int64_t syslogPartCount(std::int64_t total, std::int64_t perPart) {
  // This is ceiling division: 250001 messages at 50000 per part give 249999 / 50000 + 1 = 5 + 1 =
  // 6 parts. A total of 0 or less gives 0 parts. perPart must be positive.
  return total <= 0 ? 0 : (total - 1) / perPart + 1;
}

std::int64_t parseIntLenient(std::string_view text, std::int64_t fallback) {
  return syslog_analytics::parseIntLenient(text, fallback);
}

std::string syslogPartFileName(std::int64_t part) {
  char buffer[48];
  // Zero-padded to three digits, so 7 gives "syslog_part_007.json" and 1234 gives
  // "syslog_part_1234.json". The file export numbers its parts from 0.
  std::snprintf(buffer, sizeof buffer, "syslog_part_%03lld.json", static_cast<long long>(part));
  return buffer;
}

// The text is built by hand so the keys keep a fixed order. Dates appear only for a range other
// than "all", and total_parts is taken from the part names listed.
std::string syslogManifestText(const SyslogManifest& m) {
  std::vector<std::string> names;
  for (const auto& part : m.parts) names.push_back(jsonString(part));
  std::string text = "{\n";
  text += "  \"version\": \"2.0\",\n";
  text += "  \"type\": \"syslog_backup\",\n";
  text += "  \"created_at\": " + jsonString(m.createdAt) + ",\n";
  text += "  \"range_type\": " + jsonString(m.rangeType) + ",\n";
  if (m.rangeType != "all") {
    text += "  \"start_date\": " + jsonString(m.startDate) + ",\n";
    text += "  \"end_date\": " + jsonString(m.endDate) + ",\n";
  }
  text += "  \"total_messages\": " + std::to_string(m.totalMessages) + ",\n";
  text += "  \"total_parts\": " + std::to_string(m.parts.size()) + ",\n";
  text += "  \"messages_per_part\": " + std::to_string(kSyslogMessagesPerFile) + ",\n";
  text += "  \"parts\": [" + util::join(names, ", ") + "]\n";
  text += "}\n";
  return text;
}

fs::path syslogExportBaseFolder() {
  // USERPROFILE is tried first and then HOME, and an empty value is passed over. Without either,
  // the Public Downloads folder under the users root is used.
  for (const char* variable : {"USERPROFILE", "HOME"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return fs::path(value) / "Downloads";
  }
  return core::usersRoot() / "Public" / "Downloads";
}

// The whole export is answered as one text built by hand. A body that cannot be read falls back to
// all messages. The size cap is checked against the count before any row is read. A row that fails
// to format is skipped, so "count" is the number of records written, which can be below n.
std::string exportSyslogMessagesReply(const std::string& body) {
  consoleLine(kBackupTag + "Export requested");
  std::string error;
  Range range = readRange(body, "", false, error);
  if (!error.empty()) {
    consoleLine(kBackupTag + "Error parsing request: " + error);
    consoleLine(kBackupTag + "No date range specified, exporting all messages");
    range = Range{};
  } else if (!range.all()) {
    consoleLine(kBackupTag + "Date range: " + cutShort(range.start) + " to " + cutShort(range.end));
  }
  const fs::path path = databasePath();
  if (!util::isRegularFile(path)) return failureText("Database not found");
  util::Database db;
  try {
    db = openExportConnection(path, 10000, true);
    consoleLine(kBackupTag + "Database opened successfully");
  } catch (const std::exception& e) {
    consoleLine(kBackupTag + "Failed to open database: " + e.what());
    return failureText(std::string("Failed to open database: ") + e.what());
  }
  try {
    const auto value = db.queryValue(countSql(range), rangeParams(range));
    // Unlike countMessages, this count is read leniently instead of throwing on a value that is
    // not an integer.
    const std::int64_t n = value ? parseIntLenient(*value) : 0;
    consoleLine(kBackupTag + "Found " + std::to_string(n) + " message(s) to export");
    if (n > kSyslogExportMax) {
      db.close();
      return failureText("Export too large (" + std::to_string(n) + " messages). Maximum is 500000 messages. "
                         "Please use a smaller date range.");
    }
    std::string records;
    std::int64_t done = 0;
    // With n = 60000, pages start at offsets 0, 25000 and 50000, and the last page returns 10000
    // rows.
    for (std::int64_t offset = 0; offset < n; offset += kAnswerPage) {
      consoleLine(kBackupTag + "Processing batch: " + std::to_string(offset) + " to " +
                  std::to_string(std::min(offset + kAnswerPage, n)));
      try {
        util::Statement page = pageStatement(db, range, kAnswerPage, offset);
        while (page.step()) {
          try {
            std::string record = recordText(page);
            // The separator depends on records already written, so a skipped row leaves no empty
            // slot or doubled comma.
            if (done > 0) records += ',';
            records += record;
            ++done;
          } catch (const std::exception& e) {
            consoleLine(kBackupTag + "Skipping row due to error: " + e.what());
          }
        }
      } catch (const util::DbError& e) {
        consoleLine(kBackupTag + "Batch fetch error: " + e.what());
        db.close();
        return failureText(std::string("Database query failed: ") + e.what());
      }
      consoleLine(kBackupTag + "Progress: " + std::to_string(done) + "/" + std::to_string(n) + " (" +
                  std::to_string(done * 100 / n) + "%)");
    }
    db.close();
    std::string reply;
    // The reply is reserved first and the record text is released right after its copy. At most
    // two copies of the records exist at once, and only briefly.
    reply.reserve(records.size() + 128);
    reply += "{\"success\":true,\"count\":" + std::to_string(done) + ",\"messages\":[";
    reply += records;
    records.clear();
    records.shrink_to_fit();
    reply += "],\"exported_at\":" + jsonString(util::formatIsoLocal(util::SystemClock::now())) + "}";
    consoleLine(kBackupTag + "Export successful: " + std::to_string(done) + " message(s)");
    return reply;
  } catch (const std::exception& e) {
    db.close();
    consoleLine(std::string("[ERROR] Failed to export syslog messages: ") + e.what());
    return failureText(e.what());
  }
}

// Only counts messages and parts; it reads no rows. Errors in reading the body are ignored, so the
// range keeps what was read before the failure.
util::Json syslogExportInfoReply(const std::string& body) {
  consoleLine(kMultiTag + "Getting export info...");
  std::string ignored;
  const Range range = readRange(body, "", false, ignored);
  try {
    const fs::path path = databasePath();
    if (!util::isRegularFile(path)) return failure("Database not found");
    util::Database db = openExportConnection(path, 10000, false);
    const std::int64_t n = countMessages(db, range);
    db.close();
    const std::int64_t parts = syslogPartCount(n, kSyslogMessagesPerPart);
    consoleLine(kMultiTag + "Total: " + std::to_string(n) + " messages, " + std::to_string(parts) + " parts");
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["total_messages"] = n;
    reply["messages_per_part"] = kSyslogMessagesPerPart;
    reply["total_parts"] = parts;
    return reply;
  } catch (const std::exception& e) {
    consoleLine(kMultiTag + "Error: " + util::parseErrorMessage(e));
    return failure(util::parseErrorMessage(e));
  }
}

// part_number counts from 0, and each part is kSyslogMessagesPerPart rows of the newest-first
// order, starting at part × kSyslogMessagesPerPart. A part past the end answers with message_count
// 0.
std::string exportSyslogPartReply(const std::string& body) {
  try {
    const util::Json parsed = util::parseJson(body);
    if (!parsed.is_object()) throw std::invalid_argument("key not found: part_number");
    const std::int64_t part = util::requireInt(parsed, "part_number");
    Range range;
    range.type = util::requireString(parsed, "range_type", "all");
    range.start = util::requireString(parsed, "start_date");
    range.end = util::requireString(parsed, "end_date");
    consoleLine(kMultiTag + "Exporting part " + std::to_string(part));
    // A negative part is refused before a database connection is opened.
    if (part < 0) throw std::invalid_argument("part_number must not be negative");
    util::Database db = openExportConnection(databasePath(), 15000, true);
    // A part number so large that its offset leaves 64 bits lies past the end of any table.
    const std::int64_t offset = part > INT64_MAX / kSyslogMessagesPerPart ? INT64_MAX : part * kSyslogMessagesPerPart;
    util::Statement page = pageStatement(db, range, kSyslogMessagesPerPart, offset);
    std::string records;
    std::int64_t m = 0;
    while (page.step()) {
      if (m > 0) records += ',';
      records += recordText(page);
      ++m;
    }
    // The statement is released before its connection is closed.
    page = util::Statement();
    db.close();
    consoleLine(kMultiTag + "Part " + std::to_string(part) + " contains " + std::to_string(m) + " messages");
    std::string reply = "{\"success\":true,\"part_number\":" + std::to_string(part) +
                        ",\"message_count\":" + std::to_string(m) + ",\"messages\":[";
    reply.reserve(reply.size() + records.size() + 4);
    reply += records;
    reply += "]}";
    return reply;
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine(kMultiTag + "Part export error: " + message);
    return failureText(message);
  }
}

// Holds the file-export mutex for the whole call. It writes each part as a JSON array file in a
// time-stamped folder under Downloads, adds manifest.json, and zips the folder with bsdtar. When
// the zip fails, the folder is kept and its path returned; when an exception occurs, the folder is
// removed.
util::Json exportSyslogToFileReply(const std::string& body) {
  std::lock_guard lock(fileExportMutex());
  consoleLine(kFileTag + "Starting server-side export...");
  std::string ignored;
  // A range type that is not a JSON string reads as "all". Errors in reading the body are ignored.
  const Range range = readRange(body, "all", true, ignored);
  fs::path exportFolder;
  try {
    const fs::path path = databasePath();
    if (!util::isRegularFile(path)) return failure("Database not found");
    std::optional<std::string> chosenName;
    if (!range.savePath.empty()) {
      // An invalid save path is refused before any folder is created.
      chosenName = plainFileName(range.savePath);
      if (!chosenName) return failure("Invalid save path: only a file name is accepted");
    }
    const fs::path base = syslogExportBaseFolder();
    fs::create_directories(base);
    const std::string stamp = localStamp();
    exportFolder = base / ("syslog_export_" + stamp);
    fs::create_directories(exportFolder);
    consoleLine(kFileTag + "Export folder: " + exportFolder.string());

    util::Database db = openExportConnection(path, 30000, true);
    const std::int64_t n = countMessages(db, range);
    consoleLine(kFileTag + "Total messages to export: " + std::to_string(n));
    // With no matching messages, the empty export folder is removed again and the answer is a
    // failure.
    if (n == 0) {
      db.close();
      std::error_code ec;
      fs::remove_all(exportFolder, ec);
      return failure("No messages found for the selected date range");
    }
    std::int64_t written = 0;
    std::vector<std::string> parts;
    // With n = kSyslogMessagesPerFile + 1, k takes 0 and 1 and two files are written, the second
    // with one message.
    for (std::int64_t k = 0; k * kSyslogMessagesPerFile < n; ++k) {
      const std::int64_t offset = k * kSyslogMessagesPerFile;
      consoleLine(kFileTag + "Processing batch " + std::to_string(k + 1) + ": messages " + std::to_string(offset) +
                  " to " + std::to_string(std::min(offset + kSyslogMessagesPerFile, n)));
      util::Statement page = pageStatement(db, range, kSyslogMessagesPerFile, offset);
      const std::string name = syslogPartFileName(k);
      const fs::path file = exportFolder / name;
      // Each part file is a JSON array with one record per line.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("cannot open " + file.string());
      out << "[\n";
      std::int64_t rows = 0;
      while (page.step()) {
        try {
          const std::string record = recordText(page);
          if (rows > 0) out << ",\n";
          out << record;
          ++rows;
        } catch (const std::exception& e) {
          consoleLine(kFileTag + "Skipping row: " + e.what());
        }
      }
      out << "\n]";
      out.close();
      // Checking the stream after close also catches a write failure that only shows when the
      // buffer is flushed.
      if (!out) throw std::runtime_error("cannot write " + file.string());
      written += rows;
      consoleLine(kFileTag + "Part " + std::to_string(k + 1) + " written: " + std::to_string(rows) +
                  " messages to " + file.string());
      parts.push_back(name);
    }
    db.close();

    SyslogManifest manifest;
    manifest.createdAt = util::formatIsoLocal(util::SystemClock::now());
    manifest.rangeType = range.type;
    manifest.startDate = range.start;
    manifest.endDate = range.end;
    // The total counts rows actually written, which can be below n when rows were skipped.
    manifest.totalMessages = written;
    manifest.parts = parts;
    const fs::path manifestPath = exportFolder / "manifest.json";
    util::writeFileAtomicOrThrow(manifestPath, syslogManifestText(manifest), 0640);
    consoleLine(kFileTag + "Manifest written to " + manifestPath.string());

    // Without a chosen name, the archive is "syslog_backup_all_<stamp>.zip", or
    // "syslog_backup_<start>_to_<end>_<stamp>.zip" with the dates passed through nameSafe.
    const std::string archiveName =
        chosenName ? *chosenName
                   : "syslog_backup_" + (range.all() ? std::string("all") : nameSafe(range.start) + "_to_" +
                                                                                nameSafe(range.end)) +
                         "_" + stamp + ".zip";
    // The archive sits in the base folder beside the export folder, not inside it, so packing the
    // export folder's "." does not include the archive.
    const fs::path archive = base / archiveName;
    consoleLine(kFileTag + "Creating ZIP: " + archive.string());
    std::error_code ec;
    fs::remove(archive, ec);  // bsdtar would otherwise refuse or append
    platform::ProcessOptions options;
    options.timeout = std::chrono::minutes(30);
    const auto result =
        platform::runProcess({"bsdtar", "-a", "-c", "-f", archive.string(), "-C", exportFolder.string(), "."}, options);
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["total_messages"] = written;
    reply["total_parts"] = parts.size();
    // Success needs both a clean exit and an archive file on disk; only then is the staging folder
    // removed.
    if (result.ok() && util::isRegularFile(archive)) {
      fs::remove_all(exportFolder, ec);
      if (!ec) consoleLine(kFileTag + "Cleaned up temp folder");
      const auto size = static_cast<std::int64_t>(fs::file_size(archive));
      const std::string megabytes = twoDecimals(static_cast<double>(size) / 1048576.0);
      consoleLine(kFileTag + "✓ Export complete: " + archive.string() + " (" + megabytes + " MB)");
      reply["filename"] = archiveName;
      reply["filepath"] = archive.string();
      reply["filesize_bytes"] = size;
      reply["filesize_mb"] = megabytes;
      return reply;
    }
    // A failed zip still answers success true, with zip_failed set and the path of the kept folder
    // of part files.
    consoleLine(kFileTag + "ZIP creation failed, export folder: " + exportFolder.string());
    reply["folder_path"] = exportFolder.string();
    reply["zip_failed"] = true;
    reply["message"] = "Export files created in folder (ZIP creation failed)";
    return reply;
  } catch (const std::exception& e) {
    if (!exportFolder.empty()) {
      std::error_code ec;
      fs::remove_all(exportFolder, ec);
    }
    const std::string message = util::parseErrorMessage(e);
    consoleLine(kFileTag + "ERROR: " + message);
    return failure(message);
  }
}

util::Json importSyslogMessagesReply(const std::string& body) {
  try {
    const util::Json parsed = util::parseJson(body);
    if (!parsed.is_object()) throw std::invalid_argument("request body is not a JSON object");
    // The presence of "batch_index" alone chooses the batch import; any other object goes to the
    // whole-file import.
    return parsed.contains("batch_index") ? importBatch(parsed) : importWhole(parsed);
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[ERROR] Failed to import syslog messages: " + message);
    return failure(message);
  }
}

}  // namespace transfer
