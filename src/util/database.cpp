#include "util/database.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/strings.hpp"
#include "util/thread_annotations.hpp"

namespace util {
namespace {
[[noreturn]] void throwDb(sqlite3* db, int rc, std::string_view context = {}) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (!context.empty()) message = std::string(context) + ": " + message;
  throw DbError(message, db ? sqlite3_extended_errcode(db) : rc);
}
}  // namespace

// ---- Statement ----

Statement::Statement(sqlite3* db, std::string_view sql) {
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    stmt_ = nullptr;
    throwDb(db, rc);
  }
}

Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::check(int rc) const {
  if (rc != SQLITE_OK) throwDb(sqlite3_db_handle(stmt_), rc);
}

Statement& Statement::bind(int index, std::nullptr_t) {
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}
Statement& Statement::bind(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Statement& Statement::bind(int index, const SqlValue& value) {
  std::visit([&](const auto& v) { bind(index, v); }, value);
  return *this;
}
Statement& Statement::bindAll(const SqlParams& params) {
  for (std::size_t i = 0; i < params.size(); ++i) bind(static_cast<int>(i + 1), params[i]);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throwDb(sqlite3_db_handle(stmt_), rc);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }
std::string Statement::columnName(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}
int Statement::columnType(int index) const { return sqlite3_column_type(stmt_, index); }
bool Statement::isNull(int index) const { return columnType(index) == SQLITE_NULL; }

std::string Statement::cellText(int index) const {
  if (isNull(index)) return "NULL";
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

std::int64_t Statement::cellInt(int index) const { return requireInt64(cellText(index)); }

std::optional<std::string> Statement::text(int index) const {
  if (isNull(index)) return std::nullopt;
  return cellText(index);
}
std::int64_t Statement::int64(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::real(int index) const { return sqlite3_column_double(stmt_, index); }

std::int64_t Row::integer(std::size_t i) const { return requireInt64(cells.at(i)); }

// ---- Database ----

void configureSqlite() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Refused (SQLITE_MISUSE) once SQLite is initialised; then the default stays.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

Database Database::open(const std::string& path, int flags, const char* vfs) {
  configureSqlite();
  Database database;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    throw DbError(message, rc);
  }
  sqlite3_extended_result_codes(db, 1);
  database.db_ = db;
  database.path_ = path;
  return database;
}

Database Database::openShared(const std::string& path, int busyTimeoutMs) {
  Database database = open(path);
  database.setBusyTimeout(busyTimeoutMs);
  database.exec("PRAGMA journal_mode=WAL");
  // As the syslog receiver's connections: in WAL mode a commit needs no sync of its own,
  // the database stays consistent, and checkpoints still sync.
  database.exec("PRAGMA synchronous=NORMAL");
  // Long-lived connections are many (one a dashboard thread): each keeps at most 512 KB of
  // pages rather than SQLite's 2 MB default; the system's file cache holds the rest.
  database.exec("PRAGMA cache_size=-512");
  return database;
}

Database::Database(Database&& other) noexcept
    : db_(other.db_), path_(std::move(other.path_)), statements_(std::move(other.statements_)) {
  other.db_ = nullptr;
  other.statements_.clear();
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    path_ = std::move(other.path_);
    statements_ = std::move(other.statements_);
    other.db_ = nullptr;
    other.statements_.clear();
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  // Statements left unfinalised would keep the file open after close.
  clearStatementCache();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void Database::exec(std::string_view sql) {
  char* error = nullptr;
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw DbError(message, sqlite3_extended_errcode(db_));
  }
}

Statement Database::prepare(std::string_view sql) { return Statement(db_, sql); }

Statement Database::takeStatement(std::string_view sql) {
  if (auto it = statements_.find(std::string(sql)); it != statements_.end()) {
    Statement statement = std::move(it->second);
    statements_.erase(it);
    return statement;
  }
  return prepare(sql);
}

void Database::returnStatement(std::string_view sql, Statement statement) {
  if (!statement.handle() || !db_) return;
  sqlite3_reset(statement.handle());
  sqlite3_clear_bindings(statement.handle());
  if (statements_.size() >= kStatementCacheLimit) statements_.clear();
  statements_.insert_or_assign(std::string(sql), std::move(statement));
}

void Database::clearStatementCache() { statements_.clear(); }

// Holds a cached statement while it runs and puts it back, reset, when the caller is done,
// also when a step throws.
struct Database::Lease {
  Lease(Database& db, std::string_view sql) : db(db), sql(sql), statement(db.takeStatement(sql)) {}
  ~Lease() { db.returnStatement(sql, std::move(statement)); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Database& db;
  std::string_view sql;
  Statement statement;
};

int Database::execute(std::string_view sql, const SqlParams& params) {
  Lease lease(*this, sql);
  Statement& statement = lease.statement;
  statement.bindAll(params);
  statement.run();
  return changes();
}

std::vector<Row> Database::query(std::string_view sql, const SqlParams& params) {
  Lease lease(*this, sql);
  Statement& statement = lease.statement;
  statement.bindAll(params);
  std::vector<Row> rows;
  while (statement.step()) {
    // Read after the step: a kept statement is prepared again there when the schema
    // changed, and `SELECT *` may then have more columns than before.
    const int columns = statement.columnCount();
    Row row;
    row.cells.reserve(columns);
    row.nulls.reserve(columns);
    for (int i = 0; i < columns; ++i) {
      row.nulls.push_back(statement.isNull(i));
      row.cells.push_back(statement.cellText(i));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<Row> Database::queryOne(std::string_view sql, const SqlParams& params) {
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

std::optional<std::string> Database::queryValue(std::string_view sql, const SqlParams& params) {
  Lease lease(*this, sql);
  Statement& statement = lease.statement;
  statement.bindAll(params);
  if (!statement.step() || statement.columnCount() == 0) return std::nullopt;
  return statement.cellText(0);
}

std::int64_t Database::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }
void Database::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

bool Database::tableExists(std::string_view table) {
  return queryOne("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?",
                  {std::string(table)})
      .has_value();
}

std::vector<std::string> Database::columnNames(std::string_view table) {
  std::vector<std::string> names;
  // Table names cannot be bound; callers pass names from their own fixed lists.
  for (const auto& row : query("PRAGMA table_info(" + std::string(table) + ")")) {
    names.push_back(row[1]);
  }
  return names;
}

// ---- Transaction ----

Transaction::Transaction(Database& db, Begin begin) : db_(db) {
  db_.exec(begin == Begin::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  done_ = true;
}

namespace {
void removeSideFiles(const std::string& side) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((side + suffix).c_str());
}

bool syncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

void buildInPlace(const std::string& path, const std::function<void(Database&)>& build) {
  Database db = Database::open(path);
  Transaction transaction(db);
  build(db);
  transaction.commit();
}

bool ownFile(const std::string& path) { return !path.empty() && path != ":memory:" && !path.starts_with("file:"); }

// Writes all of `data` to a new file at `path` and syncs it; false when any step failed.
bool writeSynced(const std::string& path, const unsigned char* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A database's whole content, built in memory: the pages of its file.
struct Image {
  std::unique_ptr<unsigned char, void (*)(void*)> bytes{nullptr, sqlite3_free};
  std::size_t size = 0;
};

// The header as a commit to a file in WAL mode leaves it: the write and read versions 2
// (1 is the rollback journal), the change counter and the number it is valid for, and the
// SQLite version that wrote the file (a database in memory keeps none of these).
void setCommittedHeader(unsigned char* header) {
  header[18] = header[19] = 2;
  const auto put32 = [](unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
  };
  put32(header + 24, 1);
  put32(header + 92, 1);
  put32(header + 96, static_cast<std::uint32_t>(sqlite3_libversion_number()));
}

Image serialized(Database& db) {
  sqlite3_int64 size = 0;
  Image image;
  image.bytes.reset(sqlite3_serialize(db.handle(), "main", &size, 0));
  if (!image.bytes) throw DbError("cannot copy the database built in memory", SQLITE_NOMEM);
  image.size = static_cast<std::size_t>(size);
  return image;
}

Image buildImage(const std::function<void(Database&)>& build, const char* vfs = nullptr) {
  Database db = Database::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, vfs);
  Transaction transaction(db);
  build(db);
  transaction.commit();
  Image image = serialized(db);
  setCommittedHeader(image.bytes.get());
  return image;
}

// The pages made beforehand, as a build's.
Image imageOf(const std::string& pages) {
  constexpr std::size_t kHeader = 100;
  if (pages.size() < kHeader) throw DbError("a database image without its header", SQLITE_CORRUPT);
  // sqlite3_malloc64 initialises SQLite: the process-wide settings go first, or they are refused.
  configureSqlite();
  Image image;
  image.bytes.reset(static_cast<unsigned char*>(sqlite3_malloc64(pages.size())));
  if (!image.bytes) throw DbError("cannot copy a database image", SQLITE_NOMEM);
  std::memcpy(image.bytes.get(), pages.data(), pages.size());
  image.size = pages.size();
  setCommittedHeader(image.bytes.get());
  return image;
}

// A VFS that is the default one with its clock stopped where stoppedClockMs says
// (milliseconds since the Julian epoch, as SQLite counts them).
std::atomic<sqlite3_int64> stoppedClockMs{0};
constexpr const char* kStoppedClockVfs = "velmora-stopped-clock";

int stoppedClockInt64(sqlite3_vfs*, sqlite3_int64* now) {
  *now = stoppedClockMs.load();
  return SQLITE_OK;
}

int stoppedClock(sqlite3_vfs*, double* now) {
  *now = static_cast<double>(stoppedClockMs.load()) / 86400000.0;
  return SQLITE_OK;
}

void registerStoppedClockVfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    configureSqlite();
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (!base) throw DbError("no SQLite file system to wrap", SQLITE_ERROR);
    static sqlite3_vfs stopped = *base;
    stopped.zName = kStoppedClockVfs;
    stopped.pNext = nullptr;
    stopped.xCurrentTime = stoppedClock;
    if (stopped.iVersion >= 2) stopped.xCurrentTimeInt64 = stoppedClockInt64;
    const int rc = sqlite3_vfs_register(&stopped, 0);
    if (rc != SQLITE_OK) throw DbError("cannot register the stopped clock", rc);
  });
}

// The file on `side`, synced; false when it could not be written or synced (the file is then
// not linked, and the taker builds in place, where SQLite reports what fails). A side file
// left by a crash during an earlier creation is started over.
bool writeSideFile(const std::string& side, const Image& image) {
  removeSideFiles(side);
  if (writeSynced(side, image.bytes.get(), image.size)) return true;
  removeSideFiles(side);
  return false;
}

// Built in memory and written in one go: the file's pages are written once, in one call,
// rather than page by page.
bool buildSideFile(const std::string& side, const std::function<void(Database&)>& build) {
  return writeSideFile(side, buildImage(build));
}

std::string folderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

void syncFolder(const std::string& folder) { syncPath(folder, O_RDONLY | O_DIRECTORY); }

// false when the file must be built in place instead (the side file is gone either way).
bool linkSideFile(const std::string& path, const std::string& side, bool synced) {
  // link() does not replace: a file another program made meanwhile is kept as it is.
  const bool linked = synced && ::link(side.c_str(), path.c_str()) == 0;
  removeSideFiles(side);
  return linked;
}

void placeSideFile(const std::string& path, const std::string& side, bool synced,
                   const std::function<void(Database&)>& build) {
  if (!linkSideFile(path, side, synced)) {
    buildInPlace(path, build);
    return;
  }
  syncFolder(folderOf(path));
}

// A side file built on a worker thread, waiting for the createDatabaseFile that places it.
// One never placed is removed when the program ends, so it never outlives the start-up
// that made it except after a crash, and the next creation starts that one over.
// The content is built in memory first; the side file is written once `placing` says so (the
// folder is there and the file is still missing), or never.
struct AheadBuild {
  std::string side;
  std::exception_ptr failure;
  bool synced = false;
  bool taken = false;
  std::promise<bool> placing;
  bool decided = false;  // whether `placing` has its value
  std::jthread worker;   // last: joined first when the build is destroyed
  void decide(bool place) {
    if (decided) return;
    decided = true;
    placing.set_value(place);
  }
  ~AheadBuild() {
    decide(false);
    if (worker.joinable()) worker.join();
    if (!taken && !failure) removeSideFiles(side);
  }
};

class AheadBuilds {
 public:
  void start(const std::string& path, std::function<Image()> make, bool place) {
    LockGuard hold(lock_);
    if (builds_.contains(path)) return;
    auto ahead = std::make_unique<AheadBuild>();
    ahead->side = path + ".new";
    AheadBuild& slot = *ahead;
    ahead->worker = std::jthread([&slot, placing = slot.placing.get_future(), make = std::move(make)]() mutable {
      try {
        const Image image = make();
        if (placing.get()) slot.synced = writeSideFile(slot.side, image);
      } catch (...) {
        slot.failure = std::current_exception();
      }
    });
    if (place) ahead->decide(true);
    builds_.emplace(path, std::move(ahead));
  }

  // Lets a build started for `path` write its side file, or drops it when `path` exists by
  // now; false when none was started.
  bool decide(const std::string& path, bool exists) {
    std::unique_ptr<AheadBuild> dropped;
    LockGuard hold(lock_);
    auto it = builds_.find(path);
    if (it == builds_.end()) return false;
    if (!exists) {
      it->second->decide(true);
      return true;
    }
    dropped = std::move(it->second);
    builds_.erase(it);
    return true;
  }

  // Makes a link durable on a worker: the start-up that took an ahead build goes on at once.
  // Nothing waits for it but the program's end.
  void syncFolderLater(const std::string& folder) {
    LockGuard hold(lock_);
    folderSyncs_.emplace_back([folder] { syncFolder(folder); });
  }

  // The finished build for `path`, or nullptr when none was started.
  std::unique_ptr<AheadBuild> take(const std::string& path) {
    std::unique_ptr<AheadBuild> ahead;
    {
      LockGuard hold(lock_);
      auto it = builds_.find(path);
      if (it == builds_.end()) return nullptr;
      ahead = std::move(it->second);
      builds_.erase(it);
      ahead->decide(true);
    }
    ahead->worker.join();
    ahead->taken = true;
    return ahead;
  }

 private:
  Mutex lock_;
  std::map<std::string, std::unique_ptr<AheadBuild>> builds_ GUARDED_BY(lock_);
  std::vector<std::jthread> folderSyncs_ GUARDED_BY(lock_);
};

AheadBuilds& aheadBuilds() {
  static AheadBuilds builds;
  return builds;
}
}  // namespace

void createDatabaseFile(const std::string& path, const std::function<void(Database&)>& build) {
  if (!ownFile(path)) {  // no file of its own to link
    buildInPlace(path, build);
    return;
  }
  const std::string side = path + ".new";
  if (const auto ahead = aheadBuilds().take(path)) {
    if (ahead->failure) std::rethrow_exception(ahead->failure);
    if (linkSideFile(path, side, ahead->synced)) aheadBuilds().syncFolderLater(folderOf(path));
    else buildInPlace(path, build);
    return;
  }
  placeSideFile(path, side, buildSideFile(side, build), build);
}

void makeDatabaseFileAhead(const std::string& path, std::function<void(Database&)> build) {
  if (!ownFile(path)) return;
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec) || ec;
  if (aheadBuilds().decide(path, exists) || exists) return;
  aheadBuilds().start(path, [build = std::move(build)] { return buildImage(build); }, true);
}

void buildDatabaseInMemoryAhead(const std::string& path, std::function<void(Database&)> build) {
  if (std::error_code ec; !ownFile(path) || std::filesystem::exists(path, ec) || ec) return;
  aheadBuilds().start(path, [build = std::move(build)] { return buildImage(build); }, false);
}

void writeDatabaseImageAhead(const std::string& path, std::function<std::string()> pages) {
  if (std::error_code ec; !ownFile(path) || std::filesystem::exists(path, ec) || ec) return;
  aheadBuilds().start(path, [pages = std::move(pages)] { return imageOf(pages()); }, false);
}

std::string buildDatabasePagesAt(const std::function<void(Database&)>& build, std::int64_t unixSeconds) {
  registerStoppedClockVfs();
  // SQLite's Julian day number of the Unix epoch, in milliseconds.
  constexpr sqlite3_int64 kUnixEpochMs = 210866760000000;
  stoppedClockMs = kUnixEpochMs + unixSeconds * 1000;
  const Image image = buildImage(build, kStoppedClockVfs);
  return std::string(reinterpret_cast<const char*>(image.bytes.get()), image.size);
}

std::optional<std::vector<std::size_t>> stampOffsets(std::string_view first, std::string_view second,
                                                     std::string_view firstStamp, std::string_view secondStamp) {
  if (first.size() != second.size() || firstStamp.size() != secondStamp.size() || firstStamp.empty())
    return std::nullopt;
  std::vector<std::size_t> stamps;
  std::size_t same = 0;  // the bytes before this are a stamp or the same in both
  for (std::size_t at = first.find(firstStamp); at != std::string_view::npos; at = first.find(firstStamp, at + 1)) {
    if (at < same || second.substr(at, secondStamp.size()) != secondStamp) return std::nullopt;
    if (first.substr(same, at - same) != second.substr(same, at - same)) return std::nullopt;
    stamps.push_back(at);
    same = at + firstStamp.size();
  }
  if (first.substr(same) != second.substr(same)) return std::nullopt;
  return stamps;
}

namespace {
std::string utcStampOf(std::int64_t unixSeconds) {
  const std::time_t at = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  ::gmtime_r(&at, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}
}  // namespace

std::optional<StampedImage> makeStampedImage(const std::function<void(Database&)>& build) {
  constexpr std::int64_t kFirst = 1321009871;   // 2011-11-11 11:11:11 UTC
  constexpr std::int64_t kSecond = 1645568542;  // 2022-02-22 22:22:22 UTC
  try {
    StampedImage image;
    image.pages = buildDatabasePagesAt(build, kFirst);
    const std::string other = buildDatabasePagesAt(build, kSecond);
    auto stamps = stampOffsets(image.pages, other, utcStampOf(kFirst), utcStampOf(kSecond));
    if (!stamps || image.pages.empty()) return std::nullopt;
    image.stamps = std::move(*stamps);
    return image;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string stampedPages(const StampedImageView& image, std::int64_t unixSeconds) {
  std::string pages(image.pages);
  const std::string now = utcStampOf(unixSeconds);
  for (const std::size_t at : image.stamps) pages.replace(at, now.size(), now);
  return pages;
}

void makeDatabaseFileAheadFrom(const StampedImageView* image, const std::string& path,
                               std::function<void(Database&)> build) {
  if (image)
    writeDatabaseImageAhead(path, [image] { return stampedPages(*image, static_cast<std::int64_t>(std::time(nullptr))); });
  makeDatabaseFileAhead(path, std::move(build));
}

void retryWhileBusy(const std::function<void()>& fn, int attempts, int pauseMs) {
  for (int attempt = 1;; ++attempt) {
    try {
      fn();
      return;
    } catch (const DbError& error) {
      if (!error.busy() || attempt >= attempts) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
  }
}

// ---- ThreadConnections ----

namespace {
std::atomic<std::uint64_t> nextConnectionsId{1};
thread_local std::unordered_map<std::uint64_t, Database> threadDatabases;
}  // namespace

ThreadConnections::ThreadConnections(std::string path, int busyTimeoutMs)
    : path_(std::move(path)), busyTimeoutMs_(busyTimeoutMs), id_(nextConnectionsId++) {}

void ThreadConnections::adopt(Database db) {
  if (threadDatabases.contains(id_)) return;
  db.setBusyTimeout(busyTimeoutMs_);
  db.exec("PRAGMA journal_mode=WAL");
  db.exec("PRAGMA synchronous=NORMAL");
  db.exec("PRAGMA cache_size=-512");
  threadDatabases.emplace(id_, std::move(db));
}

Database* threadConnectionTo(const std::string& path) {
  for (auto& [id, db] : threadDatabases)
    if (db.path() == path) return &db;
  return nullptr;
}

Database& ThreadConnections::get() {
  auto it = threadDatabases.find(id_);
  if (it == threadDatabases.end()) {
    it = threadDatabases.emplace(id_, Database::openShared(path_, busyTimeoutMs_)).first;
  }
  return it->second;
}

}  // namespace util
