/*
 * Exercises the connection store: adding links with duplicate and mirror-image detection, listing
 * links with device names, and clearing links found by topology discovery. It also covers creating
 * the two Internet placeholder nodes and manual devices, and confirming or rejecting pending
 * connections. ConnectionTest seeds devices a and b with switch ids 1 and 2, and its link helper
 * wraps addConnection with the type "ethernet". Each test ends by dropping a table to pin the
 * value returned on a database error: -1 for ids, false or an empty list for the others.
 */
#include <gtest/gtest.h>

#include "netmap/connections.hpp"
#include "netmap_fixture.hpp"
#include "util/json.hpp"

using namespace netmap;
using netmap_test::NetMapTest;

namespace {
class ConnectionTest : public NetMapTest {
 protected:
  void SetUp() override {
    NetMapTest::SetUp();
    a = addMapDevice("a", "10.0.0.1", 1);
    b = addMapDevice("b", "10.0.0.2", 2);
  }
  // The discovery method defaults to "lldp"; the connection type is always "ethernet".
  std::int64_t link(std::int64_t s, std::int64_t t, const std::string& si, const std::string& ti,
                    const std::string& via = "lldp") {
    return addConnection(*store, s, t, si, ti, "ethernet", via);
  }
  std::int64_t a = 0, b = 0;
};
}  // namespace

// addConnection returns 0 for a link a device makes to itself and for the reverse of a stored
// link, and the existing id for an exact repeat. Interface names are compared exactly.
TEST_F(ConnectionTest, OneRowPerLinkInEitherDirection) {
  EXPECT_EQ(link(a, a, "p", "q"), 0);
  const auto first = link(a, b, "p", "q");
  EXPECT_GT(first, 0);
  // A repeat with another type and method returns the first id and changes neither column, as the
  // next check shows.
  EXPECT_EQ(addConnection(*store, a, b, "p", "q", "wan", "manual"), first);  // kept as first stored
  EXPECT_EQ(value("SELECT connection_type || '|' || discovered_via FROM device_connections"), "ethernet|lldp");
  EXPECT_EQ(link(b, a, "q", "p"), 0);  // the mirror image
  EXPECT_EQ(count("device_connections"), 1);
  // Reversing the devices but not the interface names is not a mirror, so a new row with a higher
  // id is added.
  const auto swappedNames = link(b, a, "p", "q");
  EXPECT_GT(swappedNames, first);
  EXPECT_GT(link(a, b, "P", "q"), 0);   // case counts
  EXPECT_GT(link(a, b, "p ", "q"), 0);  // so does a trailing blank
  EXPECT_EQ(count("device_connections"), 4);
  exec("DROP TABLE device_connections");
  // -1 marks a database error, distinct from the 0 used for refused links.
  EXPECT_EQ(link(a, b, "x", "y"), -1);
}

// getDeviceConnections returns links where the device is at either end, newest last_seen first. A
// missing far device and NULL interfaces come back as empty strings, and the key order of each row
// is fixed.
TEST_F(ConnectionTest, ListingsAndRoleLinks) {
  link(a, b, "Gi1", "Gi2", "topology");
  link(b, a, "Gi3", "Gi4", "manual");
  // The raw insert bypasses addConnection to create a link to a device id that does not exist,
  // with a last_seen later than the others so it sorts first.
  exec("INSERT INTO device_connections (source_device_id, target_device_id, discovered_via, last_seen) "
       "VALUES (?, 99, 'lldp', '2099-01-01 00:00:00')",
       {a});  // newest, to a device that is gone, NULL interfaces

  const auto rows = getDeviceConnections(*store, a);
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [key, v] : rows[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "source_device_id", "target_device_id", "source_interface",
                                            "target_interface", "connection_type", "discovered_via", "last_seen",
                                            "source_name", "target_name"}));
  EXPECT_EQ(rows[0]["target_device_id"], 99);
  EXPECT_EQ(rows[0]["target_name"], "");
  EXPECT_EQ(rows[0]["source_interface"], "");
  EXPECT_EQ(rows[0]["source_name"], "a");
  EXPECT_TRUE(getDeviceConnections(*store, 1234).empty());
  EXPECT_EQ(getAllConnections(*store).size(), 3u);

  // The console is cleared so the only captured line is the one from clearTopologyConnections.
  console.lines.clear();
  // Only rows whose discovered_via is "topology" are deleted, and the count is returned. The
  // second call deletes nothing and logs nothing, hence the single line.
  EXPECT_EQ(clearTopologyConnections(*store), 1);
  EXPECT_EQ(clearTopologyConnections(*store), 0);
  EXPECT_EQ(console.lines, std::vector<std::string>{"[NetMap DB] Cleared 1 topology connections"});
  EXPECT_EQ(count("device_connections"), 2);
}

// ensureInternetNode finds its node by switch id alone (-1 primary, -2 backup), so renaming the
// node or changing its address does not create a second one.
TEST_F(ConnectionTest, InternetNodesAndManualDevices) {
  const auto primary = ensureInternetNode(*store, false);
  const auto backup = ensureInternetNode(*store, true);
  EXPECT_GT(primary, 0);
  EXPECT_NE(primary, backup);
  exec("UPDATE map_devices SET name = 'ISP', ip = '1.1.1.1' WHERE id = ?", {primary});
  EXPECT_EQ(ensureInternetNode(*store, false), primary);
  EXPECT_EQ(value("SELECT name || '|' || ip FROM map_devices WHERE id = ?", {primary}), "ISP|1.1.1.1");
  EXPECT_EQ(value("SELECT switch_id || '|' || ip || '|' || name || '|' || device_type || '|' || vendor || '|' || "
                  "status || '|' || layer FROM map_devices WHERE id = ?",
                  {backup}),
            "-2|0.0.0.0|Internet (Backup)|cloud|Internet|online|0");
  EXPECT_EQ(count("map_devices", "switch_id IN (-1, -2)"), 2);

  // Manual devices get their own ids below the Internet nodes', however many there are.
  const auto printer = addManualDevice(*store, "10.3.0.1", "", "printer", "printer", a, "Gi1/0/9");
  const auto camera = addManualDevice(*store, "10.3.0.2", "AA:BB:CC:DD:EE:FF", "cam", "camera", 0, "");
  const auto orphan = addManualDevice(*store, "10.3.0.3", "x", "orphan", "unknown", 555, "eth0");
  ASSERT_GT(printer, 0);
  ASSERT_GT(camera, 0);
  ASSERT_GT(orphan, 0);
  EXPECT_EQ(value("SELECT group_concat(switch_id, ',') FROM (SELECT switch_id FROM map_devices WHERE layer = 6 "
                  "ORDER BY id)"),
            "-3,-4,-5");
  EXPECT_EQ(ensureInternetNode(*store, true), backup);
  // A manual device is stored with an empty vendor and the status "unknown".
  EXPECT_EQ(value("SELECT vendor || '|' || status FROM map_devices WHERE id = ?", {printer}), "|unknown");
  EXPECT_EQ(value("SELECT source_device_id || '|' || target_device_id || '|' || source_interface || '|' || "
                  "target_interface || '|' || connection_type || '|' || discovered_via FROM device_connections "
                  "WHERE source_device_id = ?",
                  {printer}),
            std::to_string(printer) + "|" + std::to_string(a) + "||Gi1/0/9|manual|manual");
  EXPECT_EQ(count("device_connections", "source_device_id = " + std::to_string(camera)), 0);
  EXPECT_EQ(count("device_connections", "target_device_id = 555"), 1);  // parent not checked

  // A manual device added before the backup node does not become it.
  exec("DELETE FROM map_devices WHERE switch_id = -2");
  const auto newBackup = ensureInternetNode(*store, true);
  EXPECT_NE(newBackup, printer);
  EXPECT_EQ(value("SELECT name FROM map_devices WHERE id = ?", {newBackup}), "Internet (Backup)");

  // Dropping map_devices makes both creators return -1.
  exec("DROP TABLE map_devices");
  EXPECT_EQ(ensureInternetNode(*store, false), -1);
  EXPECT_EQ(addManualDevice(*store, "1.2.3.4", "", "n", "unknown", 0, ""), -1);
}

// Pending rows are listed by discovered_at, newest first, with the source device's name and
// address joined in. A source that no longer exists leaves empty strings, and each row carries 13
// fields.
TEST_F(ConnectionTest, PendingConnectionsAreConfirmedOrRejected) {
  EXPECT_TRUE(getPendingConnections(*store).empty());
  exec("INSERT INTO pending_connections (source_device_id, target_device_name, source_interface, target_interface, "
       "connection_type, discovered_at) VALUES "
       "(?, 'b', 'Gi1', 'Gi2', 'fiber', '2026-01-01 00:00:00'), "
       "(?, 'nobody', 'Gi3', 'Gi4', 'ethernet', '2026-01-02 00:00:00'), "
       "(?, 'a', 'Gi5', 'Gi6', 'ethernet', '2026-01-03 00:00:00'), "
       "(77, 'B', '', '', 'ethernet', '2026-01-04 00:00:00')",
       {a, a, a});
  // Newest first means list[0] is the row for device 77, list[1] targets "a", list[2] targets
  // "nobody" and list[3] targets "b".
  const auto list = getPendingConnections(*store);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["source_device_id"], 77);  // newest first; near end gone
  EXPECT_EQ(list[0]["source_name"], "");
  EXPECT_EQ(list[0]["notes"], "");
  EXPECT_EQ(list[0]["target_ip"], "");
  EXPECT_EQ(list[3]["source_name"], "a");
  EXPECT_EQ(list[3]["source_ip"], "10.0.0.1");
  EXPECT_EQ(list[3]["status"], "pending");
  EXPECT_EQ(list[3].size(), 13u);

  const auto id = list[3]["id"].get<std::int64_t>();
  // Confirming looks up the target by name among map devices and calls addConnection with the
  // pending type and the method "manual_confirmed". A second confirm meets the duplicate and still
  // returns true.
  EXPECT_TRUE(confirmPendingConnection(*store, id));
  EXPECT_TRUE(confirmPendingConnection(*store, id));  // again: the link is found, nothing more
  EXPECT_EQ(value("SELECT source_device_id || '|' || target_device_id || '|' || source_interface || '|' || "
                  "target_interface || '|' || connection_type || '|' || discovered_via FROM device_connections"),
            std::to_string(a) + "|" + std::to_string(b) + "|Gi1|Gi2|fiber|manual_confirmed");
  // Unresolvable targets and links a device would make to itself are still marked confirmed and
  // reported as success; only the single a-to-b link exists afterwards.
  EXPECT_TRUE(confirmPendingConnection(*store, list[2]["id"]));  // no such map device
  EXPECT_TRUE(confirmPendingConnection(*store, list[1]["id"]));  // its own near end
  EXPECT_EQ(count("device_connections"), 1);
  // An id with no pending row fails to confirm, but rejecting one reports success.
  EXPECT_FALSE(confirmPendingConnection(*store, 4242));
  EXPECT_TRUE(rejectPendingConnection(*store, list[0]["id"]));
  EXPECT_TRUE(rejectPendingConnection(*store, 4242));
  EXPECT_TRUE(getPendingConnections(*store).empty());
  // Three rows were confirmed: the a-to-b row (twice), the unknown target and the self-link. The
  // rejected row no longer counts as pending.
  EXPECT_EQ(count("pending_connections", "status = 'confirmed'"), 3);
  exec("DROP TABLE pending_connections");
  EXPECT_FALSE(rejectPendingConnection(*store, 1));
  EXPECT_FALSE(confirmPendingConnection(*store, 1));
  EXPECT_TRUE(getPendingConnections(*store).empty());
}
