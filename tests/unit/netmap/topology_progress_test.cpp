/*
 * Checks the SQLite-backed helpers for the single topology_config row (roles and the layout flag),
 * for device positions, for discovery progress sessions and for the map statistics. Each test uses
 * the NetMapTest fixture's store, its raw exec, value and count helpers, and its captured console.
 * Tables are dropped at the end of each test to show how each helper answers a database failure.
 * Some log and return false, some return a neutral value with no log, and some throw
 * util::DbError.
 */
#include <gtest/gtest.h>

#include "netmap/discovery_progress.hpp"
#include "netmap/map_statistics.hpp"
#include "netmap/topology_config.hpp"
#include "netmap_fixture.hpp"
#include "util/json.hpp"

using namespace netmap;
using netmap_test::NetMapTest;

TEST_F(NetMapTest, RolesAreSavedWithNegativeSecondaryAndBackupAsZero) {
  // A fresh store holds row 1 with every role at 0 and an empty last_discovery.
  const auto fresh = getTopologyConfig(*store);
  EXPECT_EQ(fresh.dump(),
            R"({"internet_device_id":0,"secondary_internet_device_id":0,"core_switch_id":0,"backup_core_id":0,)"
            R"("last_discovery":""})");
  // The stamp is SQLite's clock at the save; bracket it, since a second may turn during the save.
  const auto before = value("SELECT CURRENT_TIMESTAMP");
  // -1 lands in internet_device_id and 3 in core_switch_id, but the two negative values passed for
  // the other roles come back as 0.
  saveTopologyConfig(*store, -1, 3, -5, -1);
  const auto after = value("SELECT CURRENT_TIMESTAMP");
  const auto saved = getTopologyConfig(*store);
  EXPECT_EQ(saved["internet_device_id"], -1);
  EXPECT_EQ(saved["core_switch_id"], 3);
  EXPECT_EQ(saved["backup_core_id"], 0);
  EXPECT_EQ(saved["secondary_internet_device_id"], 0);
  const auto stamp = saved["last_discovery"].get<std::string>();
  // The stamps are compared as text; SQLite's YYYY-MM-DD HH:MM:SS form sorts in time order.
  EXPECT_LE(before, stamp);
  EXPECT_LE(stamp, after);
}

TEST_F(NetMapTest, TheLayoutFlagAndPositions) {
  EXPECT_FALSE(isLayoutSaved(*store));
  EXPECT_TRUE(markLayoutSaved(*store));
  EXPECT_TRUE(isLayoutSaved(*store));
  EXPECT_TRUE(clearLayoutSaved(*store));
  EXPECT_FALSE(isLayoutSaved(*store));
  // Only 1 counts as saved, so a stored 2 reads as false.
  exec("UPDATE topology_config SET layout_saved = 2");
  EXPECT_FALSE(isLayoutSaved(*store));

  const auto id = addMapDevice("a", "10.0.0.1", 1);
  EXPECT_TRUE(saveDevicePosition(*store, id, 123.5, -40.25));
  // The position keeps its fraction and its sign when read back as SQLite text.
  EXPECT_EQ(value("SELECT pos_x || '|' || pos_y FROM map_devices WHERE id = ?", {id}), "123.5|-40.25");
  EXPECT_TRUE(saveDevicePosition(*store, 999, 1, 1));  // no such device: ran, changed nothing

  // Without row 1: reads are empty or false, writes change nothing.
  exec("DELETE FROM topology_config");
  // With the row deleted, the config reads as an empty object and the flag as false.
  // markLayoutSaved still reports success, because its update ran without error, and
  // saveTopologyConfig does not insert the missing row.
  EXPECT_TRUE(getTopologyConfig(*store).empty());
  EXPECT_FALSE(isLayoutSaved(*store));
  EXPECT_TRUE(markLayoutSaved(*store));
  saveTopologyConfig(*store, 1, 2, 3, 4);
  EXPECT_EQ(count("topology_config"), 0);

  // Failures: the flag operations say so on the console, the rest answer their neutral value.
  exec("DROP TABLE topology_config");
  exec("DROP TABLE map_devices");
  // The three flag helpers log the SQLite message and return false; saveDevicePosition only
  // returns false, while getTopologyConfig throws.
  EXPECT_FALSE(markLayoutSaved(*store));
  EXPECT_TRUE(console.has("[NetMap DB] Error marking layout saved: no such table: topology_config"));
  EXPECT_FALSE(clearLayoutSaved(*store));
  EXPECT_TRUE(console.has("[NetMap DB] Error clearing layout saved: no such table: topology_config"));
  EXPECT_FALSE(isLayoutSaved(*store));
  EXPECT_TRUE(console.has("[NetMap DB] Error checking layout saved: no such table: topology_config"));
  EXPECT_FALSE(saveDevicePosition(*store, id, 1, 1));
  EXPECT_THROW(getTopologyConfig(*store), util::DbError);
}

TEST_F(NetMapTest, ADiscoverySessionRunsAndEnds) {
  EXPECT_FALSE(getRunningDiscovery(*store));
  startDiscoveryProgress(*store, "s1");
  // value() throws when nothing is running, so this line also asserts that a session was found.
  auto running = getRunningDiscovery(*store).value();
  EXPECT_EQ(running["session_id"], "s1");
  EXPECT_EQ(running["status"], "running");
  EXPECT_EQ(running["progress"], 0);
  EXPECT_EQ(running["stage"], "Initializing");
  EXPECT_EQ(running["message"], "Starting network discovery...");
  // A running session is reported with exactly seven fields.
  EXPECT_EQ(running.size(), 7u);

  updateDiscoveryProgress(*store, "s1", 30, "Ping", "sweeping");
  // Progress is not clamped on update: 150 is stored and read back.
  updateDiscoveryProgress(*store, "s1", 150, "ARP", "reading tables");
  EXPECT_EQ(getRunningDiscovery(*store).value()["progress"], 150);
  // A successful completion sets status completed, progress 100 and completed_at, and keeps the
  // last stage and message.
  completeDiscoveryProgress(*store, "s1", true);
  EXPECT_FALSE(getRunningDiscovery(*store));
  EXPECT_EQ(value("SELECT status || '|' || progress || '|' || stage || '|' || message || '|' || "
                  "(completed_at IS NOT NULL) FROM discovery_progress WHERE session_id = 's1'"),
            "completed|100|ARP|reading tables|1");

  // Unknown sessions change nothing.
  updateDiscoveryProgress(*store, "nope", 10, "x", "y");
  completeDiscoveryProgress(*store, "nope", false);
  EXPECT_EQ(count("discovery_progress"), 1);

  // A failed end, and a restart of an ended session.
  startDiscoveryProgress(*store, "s2");
  completeDiscoveryProgress(*store, "s2", false);
  // A failed end still forces progress to 100.
  EXPECT_EQ(value("SELECT status || '|' || progress FROM discovery_progress WHERE session_id = 's2'"), "failed|100");
  // Starting the ended s1 again resets its row: running, 0, Initializing and a NULL completed_at.
  startDiscoveryProgress(*store, "s1");
  EXPECT_EQ(value("SELECT status || '|' || progress || '|' || stage || '|' || quote(completed_at) "
                  "FROM discovery_progress WHERE session_id = 's1'"),
            "running|0|Initializing|NULL");

  // Of two running sessions the later start is reported.
  exec("UPDATE discovery_progress SET started_at = '2020-01-01 00:00:00' WHERE session_id = 's1'");
  startDiscoveryProgress(*store, "s3");
  EXPECT_EQ(getRunningDiscovery(*store).value()["session_id"], "s3");

  exec("DROP TABLE discovery_progress");
  // With the table gone, starting and reading fail quietly: the read returns an empty optional.
  startDiscoveryProgress(*store, "s4");
  EXPECT_FALSE(getRunningDiscovery(*store));
  EXPECT_EQ(console.lines.size(), 3u);  // the three opening lines only: errors are silent
}

TEST_F(NetMapTest, StatisticsCountByStatusAndKindFromTheStoredTexts) {
  EXPECT_EQ(getMapStatistics(*store).dump(),
            R"({"total_devices":0,"online":0,"offline":0,"routers":0,"switches":0,"firewalls":0,)"
            R"("wireless_aps":0,"others":0,"connections":0})");
  struct Row {
    util::SqlValue status;
    util::SqlValue type;
  };
  // NULL and empty statuses and types are among the rows, as are mixed-case and padded texts.
  const Row rows[] = {
      {"online", "router"},        {" ONLINE ", "core_switch"},   {"up", "wireless_controller"},
      {"unknown", "wireless_ap"},  {nullptr, "asa"},              {"offline", "cisco_asa"},
      {"", "cloud"},               {"online", "server"},          {"online", "load_balancer"},
      {"online", "unknown"},       {"online", ""},                {"online", "laptop"},
      {"online", "router_switch"}, {"online", "cisco_ios"},       {"online", "ubiquiti_edgeswitch"},
      {"Online", "ROUTER"},
  };
  // The values are bound as SqlValue, so NULL and empty strings reach the table as they are.
  for (const auto& r : rows)
    exec("INSERT INTO map_devices (ip, status, device_type) VALUES ('x', ?, ?)", {r.status, r.type});
  // connections counts the rows of device_connections, 2 here.
  exec("INSERT INTO device_connections (source_device_id, target_device_id, discovered_via) VALUES (1, 2, 'lldp'), "
       "(2, 3, 'topology')");
  // online + offline = 16, so every status not counted online, NULL and empty included, counts as
  // offline. The kind counts 3+2+2+3+6 also sum to 16, so each row falls into exactly one kind.
  EXPECT_EQ(getMapStatistics(*store).dump(),
            R"({"total_devices":16,"online":11,"offline":5,"routers":3,"switches":2,"firewalls":2,)"
            R"("wireless_aps":3,"others":6,"connections":2})");

  // The statistics read device_connections too; without it they throw rather than return zeros.
  exec("DROP TABLE device_connections");
  EXPECT_THROW(getMapStatistics(*store), util::DbError);
}
