/*
 * Checks what opening netmap.db builds and keeps: the schema, WAL mode and single topology_config
 * row of a fresh file, data kept across a reopen, columns added to an older file, rejection of a
 * file that is not a database, and the default path under the data folder. It also pins down that
 * deleting a map device does not cascade, the text, integer and real rules of the cell readers,
 * and that a file written from the build's page image describes the same as one built at start-up.
 */
#include <gtest/gtest.h>

#include "netmap/netmap_database.hpp"
#include "netmap/topology_config.hpp"
#include "../database_description.hpp"
#include "netmap_fixture.hpp"
#include "util/named_cells.hpp"

using namespace netmap;
using netmap_test::NetMapTest;

namespace {
// Lists the sorted, comma-joined names of schema objects of one type, leaving out SQLite's
// internal sqlite_ objects, and gives an empty string when the query yields no value.
std::string names(util::Database& db, const std::string& type) {
  return db.queryValue("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = ? "
                       "AND name NOT LIKE 'sqlite_%' ORDER BY name)",
                       {type})
      .value_or("");
}
}  // namespace

TEST_F(NetMapTest, AFreshFileHasTheNineTablesIndexesAndOneConfigRow) {
  // NetMapTest's SetUp opened a file that did not yet exist, which is why the log reports it
  // missing.
  EXPECT_TRUE(console.has("[NetMap DB] Initializing database at: " + (dir.path / "netmap.db").string()));
  EXPECT_TRUE(console.has("[NetMap DB] Database file exists: false"));
  EXPECT_TRUE(console.has("[NetMap DB] Database opened successfully"));
  EXPECT_EQ(names(store->db, "table"),
            "device_connections,device_ips,discovered_devices,discovery_progress,lldp_neighbors,map_devices,"
            "oui_cache,pending_connections,topology_config");
  EXPECT_EQ(names(store->db, "index"),
            "idx_connections_source,idx_connections_target,idx_device_ips_ip,idx_discovered_category,"
            "idx_discovered_ip,idx_discovered_mac,idx_map_devices_ip,idx_map_devices_switch,idx_oui_cache_oui");
  EXPECT_EQ(value("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(value("SELECT id || '|' || quote(internet_device_id) || '|' || quote(core_switch_id) || '|' || "
                  "layout_saved FROM topology_config"),
            "1|NULL|NULL|0");
  // The column order of topology_config ends with the migrated flag.
  EXPECT_EQ(store->db.columnNames("topology_config").back(), "layout_saved");
  // Only row 1 may exist.
  EXPECT_THROW(exec("INSERT INTO topology_config (id) VALUES (2)"), util::DbError);
}

TEST_F(NetMapTest, ARestartKeepsTheOneConfigRowAndEverythingElse) {
  // The third argument is stored as backup_core_id, read back below as 6.
  saveTopologyConfig(*store, 4, 5, 6, 7);
  exec("INSERT INTO map_devices (switch_id, ip, name) VALUES (1, '10.0.0.1', 'a')");
  store.reset();
  console.lines.clear();
  // Reopening an existing file neither adds a second config row nor drops the planted data.
  store = newNetMapDatabase((dir.path / "netmap.db").string());
  EXPECT_TRUE(console.has("[NetMap DB] Database file exists: true"));
  EXPECT_EQ(count("topology_config"), 1);
  EXPECT_EQ(count("map_devices"), 1);
  EXPECT_EQ(getTopologyConfig(*store)["backup_core_id"], 6);
}

TEST_F(NetMapTest, AnOlderFileGainsTheMissingColumns) {
  store.reset();
  const auto path = (dir.path / "old.db").string();
  {
    auto old = util::Database::open(path);
    // This schema lacks secondary_internet_device_id, layout_saved and remote_platform.
    old.exec(
        "CREATE TABLE topology_config (id INTEGER PRIMARY KEY CHECK (id = 1), internet_device_id INTEGER, "
        "core_switch_id INTEGER, backup_core_id INTEGER, last_discovery DATETIME);"
        "INSERT INTO topology_config (id, core_switch_id) VALUES (1, 3);"
        "CREATE TABLE lldp_neighbors (id INTEGER PRIMARY KEY AUTOINCREMENT, device_id INTEGER NOT NULL, "
        "local_interface TEXT, remote_device_id TEXT, remote_port_id TEXT, remote_system_name TEXT, remote_ip TEXT, "
        "discovered_at DATETIME DEFAULT CURRENT_TIMESTAMP);");
  }
  store = newNetMapDatabase(path);
  // The missing columns are added with NULL and 0, while the existing core_switch_id 3 is kept.
  EXPECT_EQ(value("SELECT quote(secondary_internet_device_id) || '|' || layout_saved || '|' || core_switch_id "
                  "FROM topology_config"),
            "NULL|0|3");
  // The added column is appended after the old ones.
  EXPECT_EQ(store->db.columnNames("lldp_neighbors").back(), "remote_platform");
  EXPECT_FALSE(isLayoutSaved(*store));
}

TEST_F(NetMapTest, AFileThatIsNotADatabaseIsNoStore) {
  const auto path = dir.path / "junk.db";
  // 4096 bytes of 'x' do not form a SQLite file, so building the store throws instead of returning
  // one.
  test_support::writeFile(path, std::string(4096, 'x'));
  EXPECT_THROW(newNetMapDatabase(path.string()), util::DbError);
}

TEST_F(NetMapTest, TheDefaultPathIsInTheDataFolderWhichIsMadeWhenMissing) {
  env.set("PROGRAMDATA", (dir.path / "fresh").string());
  EXPECT_EQ(getNetMapDbPath(), (dir.path / "fresh" / "Velmora" / "netmap.db").string());
  // Asking for the path also makes the folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / "fresh" / "Velmora"));
}

TEST_F(NetMapTest, ForeignKeysDoNotActOnAPlainDelete) {
  const auto a = addMapDevice("a", "10.0.0.1", 1);
  const auto b = addMapDevice("b", "10.0.0.2", 2);
  exec("INSERT INTO device_connections (source_device_id, target_device_id) VALUES (?, ?)", {a, b});
  exec("INSERT INTO device_ips (device_id, ip_address) VALUES (?, '10.9.9.9')", {a});
  // The insert is accepted although devices 99 and 98 do not exist.
  exec("INSERT INTO device_connections (source_device_id, target_device_id) VALUES (99, 98)");  // no such devices
  saveTopologyConfig(*store, a, a, 0, 0);
  // A plain DELETE of device a leaves its link, its address and the config roles that name it.
  exec("DELETE FROM map_devices WHERE id = ?", {a});
  EXPECT_EQ(count("device_connections"), 2);
  EXPECT_EQ(count("device_ips"), 1);
  EXPECT_EQ(getTopologyConfig(*store)["core_switch_id"], a);
}

// The three cell rules, from the cell as SQLite stores it.
TEST_F(NetMapTest, CellsAreReadByTheTextIntegerAndRealRules) {
  struct Case {
    const char* sql;
    std::string text;
    std::int64_t asInt;   // default 0
    double asReal;        // default -1.5
  };
  // cellText trims whitespace, strips one pair of surrounding double or single quotes, and turns
  // NULL, empty or any-case "null" into "". cellInt accepts only whole signed integers that fit;
  // REAL 3.0, "3.5", "12abc", hex and overflowing text give the default. cellFloat also reads
  // decimals and overflowing integers, so "99999999999999999999" gives 1e20. For example "\n\t12 "
  // trims to "12", giving 12 and 12.0.
  const Case cases[] = {
      {"NULL", "", 0, -1.5},
      {"''", "", 0, -1.5},
      {"'NULL'", "", 0, -1.5},
      {"'null'", "", 0, -1.5},
      {"' ''NuLl'' '", "", 0, -1.5},
      {"' \"abc\" '", "abc", 0, -1.5},
      {"'O''Brien'", "O'Brien", 0, -1.5},
      {"'\n\t12 '", "12", 12, 12.0},
      {"12", "12", 12, 12.0},
      {"-7", "-7", -7, -7.0},
      {"'+8'", "+8", 8, 8.0},
      {"'12abc'", "12abc", 0, -1.5},
      {"'3.5'", "3.5", 0, 3.5},
      {"3.0", "3.0", 0, 3.0},
      {"5", "5", 5, 5.0},
      {"'99999999999999999999'", "99999999999999999999", 0, 1e20},
      {"'abc'", "abc", 0, -1.5},
      {"'0x10'", "0x10", 0, -1.5},
  };
  for (const auto& c : cases) {
    auto s = store->db.prepare(std::string("SELECT ") + c.sql);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(util::cellText(s, 0), c.text) << c.sql;
    EXPECT_EQ(util::cellInt(s, 0, 0), c.asInt) << c.sql;
    EXPECT_DOUBLE_EQ(util::cellFloat(s, 0, -1.5), c.asReal) << c.sql;
  }
  auto s = store->db.prepare("SELECT NULL");
  ASSERT_TRUE(s.step());
  // A NULL cell gives the caller's default, 3 here, not 0.
  EXPECT_EQ(util::cellInt(s, 0, 3), 3);
}

// A fresh data folder's netmap.db written from the image the build makes is the file a start-up
// builds: the same objects in the same order, rows, journal mode, pages and a sound file.
TEST_F(NetMapTest, AFileWrittenFromTheBuildsImageIsTheFileAStartBuilds) {
  // The image holds database pages and their stamps; a missing value means it could not be built.
  const auto made = makeNetMapImage();
  ASSERT_TRUE(made.has_value());
  const util::StampedImageView image{made->pages, made->stamps};
  // Each start gets its own data folder, writes the file ahead either from the image or from
  // nothing, then opens the default path by passing an empty one and describes the result as
  // lines.
  const auto startIn = [&](const std::string& name, const util::StampedImageView* from) {
    env.set("PROGRAMDATA", (dir.path / name).string());
    std::filesystem::create_directories(dir.path / name / "Velmora");
    makeNetMapDatabaseFileAhead(from);
    const auto opened = newNetMapDatabase("");
    return test_support::describeDatabase(opened->db);
  };
  const auto fromImage = startIn("image", &image);
  // Both starts must describe identically: the same objects in the same order, rows, journal mode
  // and pages.
  EXPECT_EQ(fromImage, startIn("built", nullptr));
  EXPECT_NE(std::find(fromImage.begin(), fromImage.end(), "integrity_check=ok"), fromImage.end());
  // Exactly one description line begins with the config row's prefix, so the image carries one
  // topology_config row.
  EXPECT_EQ(std::count_if(fromImage.begin(), fromImage.end(), [](const std::string& line) { return line.starts_with("topology_config|1|"); }), 1) << ::testing::PrintToString(fromImage);
}
