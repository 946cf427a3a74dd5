#include <gtest/gtest.h>

#include "snmp/store/device_rows.hpp"
#include "snmp/store/poll_results.hpp"
#include "snmp/store/trap_filters.hpp"
#include "../../database_description.hpp"
#include "store_fixture.hpp"

using namespace snmp::store;
using store_test::StoreTest;

TEST_F(StoreTest, OpensInWalWithEveryTableAndIndexAndReopensWithoutLoss) {
  EXPECT_EQ(value("PRAGMA journal_mode"), "wal");
  for (const auto& item : schema::storeItems())
    EXPECT_EQ(value("SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {std::string(item.name)}), "1") << item.name;
  // The trap tables are not part of the opening schema. They are created on demand, which the
  // fixture's withTrapTables does.
  EXPECT_EQ(value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'snmp_trap%'"), "0");
  EXPECT_TRUE(console.has("[SNMP DB] Database initialized: " + (dir.path / "snmp.db").string()));

  const auto id = addDevice("r1", "10.0.0.1", 7);
  // The orphan row is accepted because foreign keys are not enforced, and reopening must keep it.
  exec("INSERT INTO snmp_data (device_id, oid) VALUES (999, 'orphan')");  // no foreign key checks
  // Resetting closes the connection first. Opening twice in a row shows that repeating the schema
  // set-up on an existing file keeps its rows.
  store.reset();
  store = newSnmpDatabase((dir.path / "snmp.db").string());
  store = newSnmpDatabase((dir.path / "snmp.db").string());
  EXPECT_EQ(count("snmp_devices"), 1);
  EXPECT_EQ(count("snmp_data", "device_id = 999"), 1);
  EXPECT_EQ(getSnmpDeviceById(*store, id)->at("name"), "r1");
}

TEST_F(StoreTest, DefaultPathLiesInTheDataFolderWhichIsMade) {
  env.set("PROGRAMDATA", (dir.path / "pd").string());
  // With PROGRAMDATA pointed into the temp dir, the default path is a fixed subfolder of it plus
  // snmp.db. Resolving the path creates that subfolder.
  EXPECT_EQ(getSnmpDbPath(), (dir.path / "pd" / "Velmora" / "snmp.db").string());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / "pd" / "Velmora"));
}

TEST_F(StoreTest, AFileThatIsNotADatabaseIsNotOpened) {
  // 4096 bytes of one letter make a file with no SQLite header, so opening throws DbError.
  test_support::writeFile(dir.path / "junk.db", std::string(4096, 'x'));
  EXPECT_THROW(newSnmpDatabase((dir.path / "junk.db").string()), util::DbError);
}

TEST_F(StoreTest, AnOlderLayoutKeepsItsColumnsAndItsOperationsGiveNeutralResults) {
  const auto old = dir.path / "old.db";
  {
    auto db = util::Database::open(old.string());
    db.exec("CREATE TABLE snmp_devices (id INTEGER PRIMARY KEY AUTOINCREMENT, switch_id INTEGER UNIQUE, "
            "ip TEXT NOT NULL, name TEXT)");
    db.exec("INSERT INTO snmp_devices (ip, name) VALUES ('10.0.0.1', 'old')");
  }
  auto oldStore = newSnmpDatabase(old.string());
  // Opening does not add columns to an existing table. The old four remain, so writes that name
  // newer columns fail.
  EXPECT_EQ(oldStore->db.columnNames("snmp_devices").size(), 4u);
  updateDeviceStatus(*oldStore, 1, "online", "");
  // The status write catches the SQLite error and prints it, whereas getAllSnmpDevices passes the
  // DbError on.
  EXPECT_TRUE(console.has("[SNMP DB] Error updating device status: no such column: status"));
  EXPECT_THROW(getAllSnmpDevices(*oldStore), util::DbError);  // the device reads let the error through
}

TEST_F(StoreTest, TrapOperationsBeforeTheTrapTablesExistGiveNeutralResults) {
  // Without the trap tables, reads give an empty list, addTrapFilter fails with the SQLite message
  // and clearTrapHistory returns false.
  EXPECT_TRUE(getTrapFilters(*store, false).empty());
  const auto added = addTrapFilter(*store, "linkDown", "", "contains", false);
  EXPECT_FALSE(added.success);
  EXPECT_EQ(added.message, "Error: no such table: snmp_trap_filters");
  EXPECT_FALSE(clearTrapHistory(*store));
  withTrapTables();
  withTrapTables();  // twice changes nothing
  EXPECT_TRUE(addTrapFilter(*store, "linkDown", "", "contains", false).success);
}

namespace {
struct CellCase {
  const char* sql;
  std::string text;
  std::int64_t asInt;
};
}  // namespace

// Each case selects one literal and reads it through both readers. NULL, and the text NULL in any
// case or padding, give empty text. One pair of wrapping double or single quotes is stripped, and
// CR, LF and outer spaces are trimmed. cellInt accepts only whole integer text with an optional
// sign, so reals, trailing letters and a value one past the int64 maximum give the default 0.
TEST_F(StoreTest, CellReadersFollowOneRule) {
  const CellCase cases[] = {
      {"NULL", "", 0},
      {"'NULL'", "", 0},
      {"'  Null  '", "", 0},
      {"'\"quoted\"'", "quoted", 0},
      {"'''single'''", "single", 0},
      {"'O''Brien'", "O'Brien", 0},
      {"-5", "-5", -5},
      {"2.0", "2.0", 0},
      {"3.0", "3.0", 0},
      {"2.5", "2.5", 0},
      {"' 42 '", "42", 42},
      {"'+7'", "+7", 7},
      {"'12abc'", "12abc", 0},
      {"'9223372036854775808'", "9223372036854775808", 0},
      {"'line\r\n'", "line", 0},
  };
  for (const auto& c : cases) {
    auto s = store->db.prepare(std::string("SELECT ") + c.sql);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(cellText(s, 0), c.text) << c.sql;
    EXPECT_EQ(cellInt(s, 0, 0), c.asInt) << c.sql;
  }
}

// A fresh data folder's snmp.db written from the image the build makes is the file a start-up
// builds: the same objects in the same order, rows, journal mode, pages and a sound file.
TEST_F(StoreTest, AFileWrittenFromTheBuildsImageIsTheFileAStartBuilds) {
  // makeSnmpImage yields the page image the build produces. Each start-up run gets its own data
  // folder, so the two files never meet.
  const auto made = makeSnmpImage();
  ASSERT_TRUE(made.has_value());
  const util::StampedImageView image{made->pages, made->stamps};
  const auto startIn = [&](const std::string& name, const util::StampedImageView* from) {
    env.set("PROGRAMDATA", (dir.path / name).string());
    std::filesystem::create_directories(dir.path / name / "Velmora");
    // Passing nullptr writes no image, so that run builds the file the normal way.
    // describeDatabase lists objects, rows, journal mode, pages and integrity, and the two lists
    // must be equal.
    makeSnmpDatabaseFileAhead(from);
    const auto opened = newSnmpDatabase("");
    return test_support::describeDatabase(opened->db);
  };
  const auto fromImage = startIn("image", &image);
  EXPECT_EQ(fromImage, startIn("built", nullptr));
  EXPECT_NE(std::find(fromImage.begin(), fromImage.end(), "integrity_check=ok"), fromImage.end());
}
