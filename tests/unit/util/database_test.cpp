#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "util/database.hpp"

using namespace util;

namespace {
std::string tempDbPath(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / ("velmora_db_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = dir / name;
  std::filesystem::remove(path);
  return path.string();
}
}  // namespace

TEST(Database, CellsAreReadByTheTextRules) {
  Database db = Database::open(":memory:");
  db.exec("CREATE TABLE t (i INTEGER, s TEXT, r REAL, n TEXT)");
  db.execute("INSERT INTO t VALUES (?, ?, ?, ?)", {std::int64_t{-12}, std::string("  x "), 2.5, nullptr});
  auto row = db.queryOne("SELECT i, s, r, n FROM t");
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)[0], "-12");
  EXPECT_EQ(row->integer(0), -12);
  EXPECT_EQ((*row)[1], "  x ");
  EXPECT_EQ((*row)[2], "2.5");
  EXPECT_EQ((*row)[3], "NULL");
  EXPECT_TRUE(row->nulls[3]);
  try {
    row->integer(3);
    FAIL() << "NULL read as an integer must fail";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid integer: NULL");
  }
}

TEST(Database, BoundValuesNeverBecomeSql) {
  Database db = Database::open(":memory:");
  db.exec("CREATE TABLE t (s TEXT)");
  const std::string hostile = "x'); DROP TABLE t; --";
  db.execute("INSERT INTO t VALUES (?)", {hostile});
  EXPECT_EQ(db.queryValue("SELECT s FROM t"), hostile);
}

TEST(Database, TransactionRollsBackUnlessCommitted) {
  Database db = Database::open(tempDbPath("tx.db"));
  db.exec("CREATE TABLE t (v INTEGER)");
  {
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM t"), "0");
  {
    Transaction tx(db);
    db.exec("INSERT INTO t VALUES (1)");
    tx.commit();
  }
  EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM t"), "1");
}

TEST(Database, ErrorsCarryTheMessageAndBusyIsRecognised) {
  const auto path = tempDbPath("busy.db");
  Database a = Database::openShared(path, 0);
  Database b = Database::openShared(path, 0);
  a.exec("CREATE TABLE t (v INTEGER)");
  Transaction hold(a);
  try {
    b.exec("BEGIN IMMEDIATE");
    FAIL();
  } catch (const DbError& e) {
    EXPECT_TRUE(e.busy());
  }
  EXPECT_THROW(a.exec("SELECT * FROM missing_table"), DbError);
}

TEST(Database, ThreadConnectionsGiveEachThreadItsOwn) {
  ThreadConnections connections(tempDbPath("threads.db"));
  Database* mine = &connections.get();
  EXPECT_EQ(mine, &connections.get());
  Database* other = nullptr;
  std::thread([&] { other = &connections.get(); }).join();
  EXPECT_NE(mine, other);
  EXPECT_EQ(mine->queryValue("PRAGMA journal_mode"), "wal");
}

namespace {
// How many of this process's descriptors are open on `path`.
int openDescriptorsOn(const std::string& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == std::filesystem::path(path)) ++count;
  }
  return count;
}
}  // namespace

// Statements are kept prepared between calls: a failed step, new bindings, schema changes
// and closing the connection must all behave as if each call prepared its own.
TEST(Database, KeptStatementsBehaveLikeFreshOnes) {
  const std::string path = tempDbPath("kept.db");
  {
    Database db = Database::openShared(path);
    db.exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER)");
    const char* insert = "INSERT INTO t (k, v) VALUES (?, ?)";
    db.execute(insert, {std::string("a"), std::int64_t{1}});
    EXPECT_THROW(db.execute(insert, {std::string("a"), std::int64_t{2}}), DbError);  // unique key
    db.execute(insert, {std::string("b"), std::int64_t{3}});  // the same text runs again after the failure
    const char* select = "SELECT v FROM t WHERE k = ?";
    EXPECT_EQ(db.queryValue(select, {std::string("a")}), "1");
    EXPECT_EQ(db.queryValue(select, {std::string("b")}), "3");
    EXPECT_EQ(db.queryValue(select, {std::string("zz")}), std::nullopt);

    // A kept statement neither blocks nor survives a schema change.
    EXPECT_EQ(db.query("SELECT * FROM t").front().size(), 2u);
    db.exec("ALTER TABLE t ADD COLUMN w TEXT DEFAULT 'x'");
    EXPECT_EQ(db.query("SELECT * FROM t").front().size(), 3u);
    EXPECT_EQ(db.columnNames("t").size(), 3u);
    db.exec("DROP TABLE t");
    EXPECT_THROW(db.queryValue(select, {std::string("a")}), DbError);

    // More texts than the cache keeps: every one still answers.
    db.exec("CREATE TABLE n (x INTEGER)");
    for (int i = 0; i < 150; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_EQ(db.queryValue("SELECT " + n + " FROM n UNION ALL SELECT " + n), n);
    }
    ASSERT_GT(openDescriptorsOn(path), 0);
    db.close();
    EXPECT_EQ(openDescriptorsOn(path), 0);  // closing with kept statements releases the file
  }
}

// A new database file appears whole or not at all, and a file that is already there (another
// program made it first) is built on in place, its rows kept.
TEST(Database, NewFileIsBuiltAsideAndLinkedWhole) {
  namespace fs = std::filesystem;
  const std::string path = tempDbPath("created.db");
  const auto leftovers = [&] {
    std::vector<std::string> found;
    for (const char* suffix : {".new", ".new-journal", ".new-wal", ".new-shm", "-wal", "-journal"})
      if (fs::exists(path + suffix)) found.push_back(path + suffix);
    return found;
  };
  const auto build = [](Database& db) {
    db.exec("CREATE TABLE IF NOT EXISTS a (x INTEGER)");
    db.exec("INSERT INTO a (x) VALUES (1)");
  };

  // A failing build leaves nothing behind.
  EXPECT_THROW(createDatabaseFile(path, [](Database& db) { db.exec("CREATE TABLE broken ("); }), DbError);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(leftovers().empty());

  // A side file a crash left (not even a database) is started over.
  { std::ofstream(path + ".new") << "half a database"; }
  createDatabaseFile(path, build);
  EXPECT_TRUE(leftovers().empty());
  {
    Database db = Database::open(path);
    EXPECT_EQ(db.queryValue("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.queryValue("SELECT COUNT(*) FROM a"), "1");
    db.exec("INSERT INTO a (x) VALUES (2)");
  }

  // The file exists already: the build runs on it, nothing is replaced.
  createDatabaseFile(path, [&](Database& db) {
    build(db);
    db.exec("CREATE TABLE IF NOT EXISTS b (y TEXT)");
  });
  Database db = Database::open(path);
  EXPECT_EQ(db.queryValue("SELECT group_concat(x) FROM (SELECT x FROM a ORDER BY x)"), "1,1,2");
  EXPECT_TRUE(db.tableExists("b"));

  // No file of its own: nothing is made next to it.
  createDatabaseFile(":memory:", build);
  EXPECT_FALSE(fs::exists(":memory:.new"));
}

// A file made ahead is built on another thread but appears only when createDatabaseFile takes
// it, whole; a failed build reaches the taker; a file already there is left to the taker.
TEST(Database, FileMadeAheadAppearsOnlyWhenTaken) {
  namespace fs = std::filesystem;
  const auto leftovers = [](const std::string& path) {
    std::vector<std::string> found;
    for (const char* suffix : {".new", ".new-journal", ".new-wal", ".new-shm", "-journal"})
      if (fs::exists(path + suffix)) found.push_back(path + suffix);
    return found;
  };
  const auto notToRun = [](Database&) { throw std::logic_error("built twice"); };

  const std::string path = tempDbPath("ahead.db");
  std::thread::id builder;
  makeDatabaseFileAhead(path, [&builder](Database& db) {
    builder = std::this_thread::get_id();
    db.exec("CREATE TABLE a (x INTEGER)");
    db.exec("INSERT INTO a (x) VALUES (7)");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // long enough to have finished
  EXPECT_FALSE(fs::exists(path));
  createDatabaseFile(path, notToRun);
  EXPECT_NE(builder, std::thread::id());
  EXPECT_NE(builder, std::this_thread::get_id());
  EXPECT_TRUE(leftovers(path).empty());
  {
    Database db = Database::open(path);
    EXPECT_EQ(db.queryValue("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(db.queryValue("SELECT x FROM a"), "7");
  }
  // Taken once: a second creation builds in place as any other.
  createDatabaseFile(path, [](Database& db) { db.exec("CREATE TABLE b (y TEXT)"); });
  EXPECT_TRUE(Database::open(path).tableExists("b"));

  // The file is there already: nothing is built ahead, the taker builds on it.
  makeDatabaseFileAhead(path, notToRun);
  createDatabaseFile(path, [](Database& db) { db.exec("CREATE TABLE c (z TEXT)"); });
  EXPECT_TRUE(Database::open(path).tableExists("c"));

  // A failed build: the taker gets its error, and nothing is left.
  const std::string failing = tempDbPath("ahead-failing.db");
  makeDatabaseFileAhead(failing, [](Database& db) { db.exec("CREATE TABLE broken ("); });
  try {
    createDatabaseFile(failing, notToRun);
    ADD_FAILURE() << "no error";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("incomplete input"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(failing));
  EXPECT_TRUE(leftovers(failing).empty());
}

// A file made ahead (built in memory, written in one go) is the file a build in place makes:
// the same objects in the same order, the same rows and pages, whole, in WAL mode, and its
// header names the SQLite that wrote it. Another connection writes and reads it as any file.
// SQLite's clock stands where the build says, for every form of "now" a build can store.
TEST(Database, PagesBuiltAtATimeCarryThatTime) {
  const auto build = [](Database& db) {
    db.exec("CREATE TABLE t (a TEXT DEFAULT CURRENT_TIMESTAMP, b TEXT, c INTEGER)");
    db.exec("INSERT INTO t (b, c) VALUES (datetime('now'), unixepoch('now'))");
  };
  const std::string pages = buildDatabasePagesAt(build, 1321009871);
  std::string readable = pages;
  readable[18] = readable[19] = 1;  // the pages say WAL, which a database in memory cannot read
  Database db = Database::open(":memory:");
  ASSERT_EQ(sqlite3_deserialize(db.handle(), "main", reinterpret_cast<unsigned char*>(readable.data()),
                                static_cast<sqlite3_int64>(readable.size()), static_cast<sqlite3_int64>(readable.size()),
                                SQLITE_DESERIALIZE_READONLY),
            SQLITE_OK);
  const auto row = db.query("SELECT a, b, c FROM t");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], "2011-11-11 11:11:11");
  EXPECT_EQ(row[0][1], "2011-11-11 11:11:11");
  EXPECT_EQ(row[0][2], "1321009871");
  EXPECT_EQ(buildDatabasePagesAt(build, 1321009871), pages);  // nothing else varies between builds
}

TEST(Database, StampOffsetsAcceptOnlyDifferencesThatAreTheStamps) {
  const std::string a = "2011-11-11 11:11:11", b = "2022-02-22 22:22:22";
  struct Case {
    std::string first, second;
    std::optional<std::vector<std::size_t>> expected;
  };
  const Case cases[] = {
      {"xx" + a + "yy" + a, "xx" + b + "yy" + b, std::vector<std::size_t>{2, 23}},
      {"same", "same", std::vector<std::size_t>{}},
      {"xx" + a + "yy", "xx" + b + "yz", std::nullopt},                // a difference after the stamp
      {"xx" + a + "yy", "xz" + b + "yy", std::nullopt},                // before it
      {"xx" + a + "yy", "xx" + a + "yy" + "z", std::nullopt},          // sizes differ
      {"xx" + a + "yy", "xx2011-11-11 11:11:12yy", std::nullopt},      // one stamp moved with the clock, one did not
      {"xx2011-11-11 08:54:11yy", "xx2022-02-22 19:05:22yy", std::nullopt},  // a local time: no stamp of the clock
  };
  for (const Case& c : cases) EXPECT_EQ(stampOffsets(c.first, c.second, a, b), c.expected) << c.first;
}

// An image is kept only when the file depends on nothing but the clock's UTC time, and a file
// written from it carries the time it is written where a build would store "now".
TEST(Database, StampedImagesAreWrittenWithTheirTimeOrRefused) {
  EXPECT_FALSE(makeStampedImage([](Database& db) { db.exec("CREATE TABLE r AS SELECT random() AS x"); }));
  EXPECT_FALSE(makeStampedImage([](Database& db) { db.exec("CREATE TABLE j AS SELECT julianday('now') AS x"); }));
  EXPECT_FALSE(makeStampedImage([](Database& db) { db.exec("CREATE TABLE broken ("); }));

  const auto build = [](Database& db) {
    db.exec("CREATE TABLE t (a TEXT DEFAULT CURRENT_TIMESTAMP, b TEXT)");
    db.exec("INSERT INTO t (b) VALUES ('kept')");
  };
  const auto made = makeStampedImage(build);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->stamps.size(), 1u);
  const StampedImageView image{made->pages, made->stamps};
  const std::string path = tempDbPath("stamped.db");
  const auto utcNow = [] { return *Database::open(":memory:").queryValue("SELECT CURRENT_TIMESTAMP"); };
  const std::string before = utcNow();
  makeDatabaseFileAheadFrom(&image, path, [](Database&) { throw std::logic_error("built, not written"); });
  createDatabaseFile(path, [](Database&) { throw std::logic_error("built, not written"); });
  const std::string after = utcNow();
  Database db = Database::open(path);
  const auto row = db.queryOne("SELECT a, b FROM t");
  ASSERT_TRUE(row.has_value());
  EXPECT_GE(std::string((*row)[0]), before);
  EXPECT_LE(std::string((*row)[0]), after);
  EXPECT_EQ(std::string((*row)[1]), "kept");
  EXPECT_EQ(db.queryValue("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db.queryValue("PRAGMA integrity_check"), "ok");
}

TEST(Database, AFileMadeAheadIsTheFileABuildInPlaceMakes) {
  const auto build = [](Database& db) {
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE, at TEXT)");
    db.exec("CREATE INDEX t_at ON t (at)");
    db.exec("CREATE TABLE u (x BLOB)");
    db.exec("CREATE TRIGGER t_count AFTER INSERT ON t BEGIN INSERT INTO u (x) VALUES (NEW.name); END");
    for (int i = 0; i < 2000; ++i) db.execute("INSERT INTO t (name, at) VALUES (?, ?)", {"n" + std::to_string(i), "a"});
    db.exec("DROP INDEX t_at");
    db.exec("CREATE INDEX t_at ON t (at, name)");
  };
  const auto describe = [](const std::string& path) {
    std::vector<std::string> out;
    Database db = Database::open(path);
    for (const char* sql : {"PRAGMA journal_mode", "PRAGMA integrity_check", "PRAGMA page_count",
                            "PRAGMA freelist_count", "SELECT COUNT(*) FROM u", "SELECT group_concat(name) FROM t"})
      out.push_back(db.queryValue(sql).value_or("-"));
    for (auto& row : db.query("SELECT type || ' ' || name || ' ' || coalesce(sql, '') "
                              "FROM sqlite_master ORDER BY rowid"))
      out.push_back(row[0]);
    return out;
  };
  const std::string ahead = tempDbPath("made-ahead.db");
  const std::string inPlace = tempDbPath("made-in-place.db");
  makeDatabaseFileAhead(ahead, build);
  createDatabaseFile(ahead, [](Database&) { throw std::logic_error("built twice"); });
  {
    Database db = Database::open(inPlace);
    Transaction transaction(db);
    build(db);
    transaction.commit();
    db.exec("PRAGMA journal_mode=WAL");
  }
  EXPECT_EQ(describe(ahead), describe(inPlace));
  EXPECT_EQ(describe(ahead)[1], "ok");

  std::ifstream file(ahead, std::ios::binary);
  unsigned char header[100] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  const auto at = [&](int offset) {
    return std::uint32_t(header[offset]) << 24 | std::uint32_t(header[offset + 1]) << 16 |
           std::uint32_t(header[offset + 2]) << 8 | header[offset + 3];
  };
  EXPECT_EQ(header[18], 2);
  EXPECT_EQ(header[19], 2);
  EXPECT_EQ(at(24), at(92));
  EXPECT_EQ(at(96), std::uint32_t(sqlite3_libversion_number()));

  Database writer = Database::openShared(ahead, 1000);
  writer.exec("INSERT INTO t (name, at) VALUES ('late', 'b')");
  EXPECT_EQ(Database::open(ahead).queryValue("SELECT COUNT(*) FROM u"), "2001");
}

// A build started in memory before its folder exists writes nothing until it is let; it is
// then made and taken as any build made ahead, or dropped when the file is there by then.
TEST(Database, AFileBuiltInMemoryAheadWaitsForItsFolderAndYieldsToAFileThere) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(tempDbPath("in-memory-ahead")).replace_extension("");
  fs::remove_all(folder);
  const std::string path = (folder / "made.db").string();
  const auto notToRun = [](Database&) { throw std::logic_error("built twice"); };
  buildDatabaseInMemoryAhead(path, [](Database& db) { db.exec("CREATE TABLE a (x INTEGER)"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // long enough to have finished
  EXPECT_FALSE(fs::exists(folder));
  fs::create_directories(folder);
  makeDatabaseFileAhead(path, notToRun);  // lets the build above write its file
  createDatabaseFile(path, notToRun);
  EXPECT_TRUE(Database::open(path).tableExists("a"));
  EXPECT_FALSE(fs::exists(path + ".new"));

  // A file there by the time the build may be written (a restore brought it): kept as it is.
  const std::string restored = (folder / "restored.db").string();
  buildDatabaseInMemoryAhead(restored, [](Database& db) { db.exec("CREATE TABLE b (x INTEGER)"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Database::open(restored).exec("CREATE TABLE r (y TEXT)");
  makeDatabaseFileAhead(restored, notToRun);
  createDatabaseFile(restored, [](Database& db) { db.exec("CREATE TABLE IF NOT EXISTS r (y TEXT)"); });
  EXPECT_TRUE(Database::open(restored).tableExists("r"));
  EXPECT_FALSE(Database::open(restored).tableExists("b"));
  EXPECT_FALSE(fs::exists(restored + ".new"));
}

// A file written from pages made beforehand holds those pages with the header a build's file
// gets; and writing it, when it is the process's first use of SQLite, leaves the process-wide
// settings standing (SQLite refuses them once it is initialised, and with the memory statistics
// on every allocation of every thread takes one mutex).
TEST(Database, AFileWrittenFromAnImageKeepsItsPagesAndTheProcessSettings) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(tempDbPath("image-ahead")).replace_extension("");
  fs::remove_all(folder);
  const std::string path = (folder / "image.db").string();
  std::string pages(8192, '\x5a');
  pages.replace(0, 16, std::string("SQLite format 3\0", 16));
  writeDatabaseImageAhead(path, [pages] { return pages; });
  fs::create_directories(folder);
  const auto notToRun = [](Database&) { throw std::logic_error("built instead of written"); };
  makeDatabaseFileAhead(path, notToRun);
  createDatabaseFile(path, notToRun);
  EXPECT_EQ(sqlite3_memory_highwater(0), 0);  // no statistics kept: the setting stood

  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(written.size(), pages.size());
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(written[at]); };
  EXPECT_EQ(byte(18), 2);  // WAL
  EXPECT_EQ(byte(19), 2);
  EXPECT_EQ(byte(27), 1);  // one commit
  EXPECT_EQ(byte(95), 1);
  EXPECT_EQ((byte(96) << 24) | (byte(97) << 16) | (byte(98) << 8) | byte(99), sqlite3_libversion_number());
  EXPECT_EQ(written.substr(100), pages.substr(100));
  EXPECT_EQ(written.substr(0, 18), pages.substr(0, 18));
  EXPECT_FALSE(fs::exists(path + ".new"));
}

TEST(Database, AnAdoptedConnectionBecomesTheThreadsOwn) {
  const std::string path = tempDbPath("adopted.db");
  ThreadConnections connections(path, 1234);
  Database db = Database::open(path);
  sqlite3* handle = db.handle();
  connections.adopt(std::move(db));
  Database& mine = connections.get();
  EXPECT_EQ(mine.handle(), handle);
  EXPECT_EQ(mine.queryValue("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(mine.queryValue("PRAGMA busy_timeout"), "1234");
  EXPECT_EQ(mine.queryValue("PRAGMA cache_size"), "-512");
  connections.adopt(Database::open(path));  // this thread has one: kept
  EXPECT_EQ(connections.get().handle(), handle);
}
