// Thin RAII wrapper over SQLite.
//
// Database owns one sqlite3 connection; Statement owns one prepared statement and must not
// outlive its Database. Neither is thread-safe: a connection belongs to one thread at a
// time (the dashboard gives each thread its own, see ThreadConnections).
//
// Cells are read by the system's rules in one place:
//   cellText(i)  - an integer as its decimal text, a real as SQLite prints it, a text as
//                  stored, NULL as the four letters "NULL";
//   cellInt(i)   - cellText parsed as a decimal integer; anything else (NULL included)
//                  throws std::invalid_argument("invalid integer: " + text).
// Errors from SQLite throw DbError carrying SQLite's message and result code.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace util {

struct DbError : std::runtime_error {
  DbError(const std::string& message, int code) : std::runtime_error(message), code(code) {}
  int code;
  bool busy() const { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; }
};

// A value bound to a positional parameter.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Positional parameters are 1-based, as in SQLite.
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const SqlValue& value);
  Statement& bindAll(const SqlParams& params);

  // Advances to the next row: true when a row is available, false when done.
  bool step();
  // Runs a statement that returns no rows (steps until done).
  void run();
  void reset();

  int columnCount() const;
  std::string columnName(int index) const;
  bool isNull(int index) const;
  int columnType(int index) const;  // SQLITE_INTEGER, SQLITE_TEXT, ...

  std::string cellText(int index) const;
  std::int64_t cellInt(int index) const;
  // Typed access without the text rules, for code that owns its own schema.
  std::optional<std::string> text(int index) const;   // nullopt for NULL
  std::int64_t int64(int index) const;                 // NULL as 0
  double real(int index) const;                        // NULL as 0.0

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  void check(int rc) const;
  sqlite3_stmt* stmt_ = nullptr;
};

// A row read by Database::query: each cell with the text rules above, plus NULL-ness.
struct Row {
  std::vector<std::string> cells;  // cellText of each column
  std::vector<bool> nulls;
  const std::string& operator[](std::size_t i) const { return cells.at(i); }
  std::int64_t integer(std::size_t i) const;  // cellInt rules
  std::size_t size() const { return cells.size(); }
};

class Database {
 public:
  Database() = default;
  // Opens (creating when flags allow) the file; throws DbError on failure.
  static Database open(const std::string& path,
                       int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                       const char* vfs = nullptr);
  // Opens with the settings every long-lived connection of the system uses:
  // busy_timeout (milliseconds), journal_mode=WAL, synchronous=NORMAL and a page cache of
  // at most 512 KB.
  static Database openShared(const std::string& path, int busyTimeoutMs = 5000);

  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  bool isOpen() const { return db_ != nullptr; }
  void close();

  void exec(std::string_view sql);  // one or more statements, no parameters
  Statement prepare(std::string_view sql);
  // Prepares, binds and runs; returns sqlite3_changes().
  int execute(std::string_view sql, const SqlParams& params = {});
  std::vector<Row> query(std::string_view sql, const SqlParams& params = {});
  std::optional<Row> queryOne(std::string_view sql, const SqlParams& params = {});
  // First cell of the first row as cellText, or nullopt when there is no row.
  std::optional<std::string> queryValue(std::string_view sql, const SqlParams& params = {});

  std::int64_t lastInsertRowid() const;
  int changes() const;
  void setBusyTimeout(int milliseconds);
  bool tableExists(std::string_view table);
  std::vector<std::string> columnNames(std::string_view table);  // PRAGMA table_info

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

 private:
  // execute/query/queryOne/queryValue keep their statements prepared, keyed by the SQL
  // text: the same few statements run on every request, and preparing is most of their
  // cost. A statement is taken out while it runs, so a nested use of the same text
  // prepares its own; the cache is emptied when it grows past kStatementCacheLimit.
  static constexpr std::size_t kStatementCacheLimit = 64;
  struct Lease;
  Statement takeStatement(std::string_view sql);
  void returnStatement(std::string_view sql, Statement statement);
  void clearStatementCache();

  sqlite3* db_ = nullptr;
  std::string path_;
  std::unordered_map<std::string, Statement> statements_;
};

// Process-wide SQLite settings made before the first connection opens (Database::open
// applies them once): SQLite's memory-usage statistics are turned off, since keeping them
// takes one process-wide mutex on every allocation, which serialises the dashboard's
// threads. Safe to call any number of times.
void configureSqlite();

// BEGIN IMMEDIATE on construction; ROLLBACK in the destructor unless commit() ran.
class Transaction {
 public:
  // Immediate takes the write lock at once; Deferred takes a lock only when a statement needs
  // one (a read transaction when nothing writes).
  enum class Begin { Immediate, Deferred };
  explicit Transaction(Database& db, Begin begin = Begin::Immediate);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

// Makes the database file `path` when it does not exist: `build` runs (in one transaction)
// on a side file next to it, with journal_mode=WAL and no syncs, since nothing in that file is
// anyone's data yet; the finished file is synced once and linked into place. A crash leaves
// either no file at `path` or a complete one, never a half-built one. When another program
// made `path` meanwhile, or the file system cannot link, `build` runs on `path` itself in a
// transaction instead. Throws DbError when `build` or SQLite fails.
void createDatabaseFile(const std::string& path, const std::function<void(Database&)>& build);

// Starts making `path` as createDatabaseFile would, on a worker thread, when it does not
// exist; returns at once. A program that makes several files at start-up builds them side by
// side this way. Nothing appears at `path` until the program's own createDatabaseFile(path,
// ...) waits for the build and links it into place (`build` then runs only if the file must
// be built in place after all; the folder is synced on a worker, not waited for), or throws
// what the build threw. A build that no
// createDatabaseFile takes is removed when the program ends.
void makeDatabaseFileAhead(const std::string& path, std::function<void(Database&)> build);
// Starts building `path`'s content in memory on a worker thread when it does not exist, before
// its folder need exist:
// nothing is written until makeDatabaseFileAhead(path, ...) (whose own `build` is then not
// used) lets the build write its side file, or drops it when `path` exists by then. From
// there it is a build made ahead as any other. One that is never let write is dropped.
void buildDatabaseInMemoryAhead(const std::string& path, std::function<void(Database&)> build);
// As buildDatabaseInMemoryAhead, with the file's pages made by `pages` (on the worker; an
// image of what a build makes, made beforehand) instead of a build: the createDatabaseFile
// that takes it builds in place only when the file cannot be linked. The header is set as a
// build's would be.
void writeDatabaseImageAhead(const std::string& path, std::function<std::string()> pages);

// The pages of the database `build` makes in memory (the file createDatabaseFile would
// write), with SQLite's clock ('now', CURRENT_TIMESTAMP) stopped at `unixSeconds`: for an
// image made ahead of time, whose time stamps are then found by making it at two times.
std::string buildDatabasePagesAt(const std::function<void(Database&)>& build, std::int64_t unixSeconds);
// Where `first` (made at the time `firstStamp` spells) holds `firstStamp` and `second` (made
// at `secondStamp`, of the same length) holds `secondStamp`, when the two are otherwise the
// same byte for byte; nullopt when they differ anywhere else.
std::optional<std::vector<std::size_t>> stampOffsets(std::string_view first, std::string_view second,
                                                     std::string_view firstStamp, std::string_view secondStamp);

// A new file's pages made beforehand, with where they hold the UTC time stamp of their making.
struct StampedImageView {
  std::string_view pages;
  std::span<const std::size_t> stamps;
};
struct StampedImage {
  std::string pages;
  std::vector<std::size_t> stamps;
};
// The file `build` makes, made at two clock times that differ in every field; nullopt when the
// two differ anywhere but in UTC stamps of those times (or the build throws), so that such a
// file is built where it is needed instead.
std::optional<StampedImage> makeStampedImage(const std::function<void(Database&)>& build);
// `image`'s pages with the UTC time `unixSeconds` (as CURRENT_TIMESTAMP spells it) at each stamp.
std::string stampedPages(const StampedImageView& image, std::int64_t unixSeconds);
// As makeDatabaseFileAhead, with the file written from `image` (stamped with the time it is
// written) when there is one.
void makeDatabaseFileAheadFrom(const StampedImageView* image, const std::string& path,
                               std::function<void(Database&)> build);

// Runs fn, retrying while SQLite reports the database busy or locked, up to `attempts`
// times with `pauseMs` between tries. The last error is rethrown.
void retryWhileBusy(const std::function<void()>& fn, int attempts = 5, int pauseMs = 200);

// One connection per thread to one database file, opened on first use with openShared.
// The dashboard's route handlers run on a thread pool; giving each thread its own
// connection keeps transactions from interleaving. Thread-safe.
class ThreadConnections {
 public:
  explicit ThreadConnections(std::string path, int busyTimeoutMs = 5000);
  Database& get();  // throws DbError when the file cannot be opened
  // Makes `db`, a connection to this file, this thread's connection with the settings of
  // openShared, so a connection already open is not closed and opened again. Ignored when
  // this thread has one.
  void adopt(Database db);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int busyTimeoutMs_;
  std::uint64_t id_;
};

// This thread's connection to `path` among those ThreadConnections opened or adopted, or
// nullptr: code that reads another module's file uses it rather than opening (and reading
// the schema of) a second one.
Database* threadConnectionTo(const std::string& path);

}  // namespace util
