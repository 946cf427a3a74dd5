/*
 * Tests interface data: the bit rates worked out from two counter samples, the name, type and
 * speed cases that mark an uplink, the listing that joins each interface with its newest counters
 * and rates, and the alias map. The first two tests call pure functions, and the others go through
 * the fixture's store.
 */
#include <gtest/gtest.h>

#include "snmp/store/interfaces.hpp"
#include "store_fixture.hpp"
#include "util/json.hpp"

using namespace snmp::store;
using store_test::StoreTest;

TEST(TrafficRates, FromTwoSamples) {
  struct Case {
    const char* label;
    TrafficSample previous, newest;
    double in, out;
  };
  // Rates are the octet change times 8, divided by the seconds between the two samples. For
  // example, 1750 - 1000 = 750 octets over 60 s gives 750 × 8 / 60 = 100 bps.
  const Case cases[] = {
      {"60 s apart", {"2026-01-01 00:00:00", 1000, 5}, {"2026-01-01 00:01:00", 1750, 5}, 100.0, 0.0},
      {"32-bit wrap", {"2026-01-01 00:00:00", 4294967296LL - 100, 0}, {"2026-01-01 00:00:01", 50, 0}, 1200.0, 0.0},
      {"7200 s apart", {"2026-01-01 00:00:00", 0, 0}, {"2026-01-01 02:00:00", 1000, 1000}, 0.0, 0.0},
      {"7199 s apart", {"2026-01-01 00:00:00", 0, 0}, {"2026-01-01 01:59:59", 7199, 0}, 8.0, 0.0},
      {"same second", {"2026-01-01 00:00:00", 0, 0}, {"2026-01-01 00:00:00", 1000, 1000}, 0.0, 0.0},
      {"newest older", {"2026-01-01 00:01:00", 0, 0}, {"2026-01-01 00:00:00", 1000, 1000}, 0.0, 0.0},
      {"above 1e11", {"2026-01-01 00:00:00", 0, 0}, {"2026-01-01 00:00:01", 20000000000LL, 10}, 0.0, 80.0},
      {"unreadable time", {"yesterday", 0, 0}, {"2026-01-01 00:00:01", 10, 10}, 0.0, 0.0},
      {"still negative", {"2026-01-01 00:00:00", 5000000000LL, 0}, {"2026-01-01 00:00:01", 0, 0},
       (4294967296.0 - 5000000000.0) * 8.0, 0.0},
  };
  // A drop in a counter is taken as one 32-bit wrap: (50 - 4294967196) + 2^32 = 150 octets in 1 s
  // gives 1200. A gap of 7200 s or more, a zero gap, a newest sample older than the previous one
  // or an unreadable time each give 0, while 7199 s still gives 7199 × 8 / 7199 = 8.
  for (const auto& c : cases) {
    // A rate above 1e11 comes back as 0; here 2e10 octets in 1 s is 1.6e11. The wrap is added only
    // once, so 0 - 5e9 + 2^32 stays negative and is returned as it is.
    const auto r = computeRates(c.newest, c.previous);
    EXPECT_DOUBLE_EQ(r.inBps, c.in) << c.label;
    EXPECT_DOUBLE_EQ(r.outBps, c.out) << c.label;
  }
}

TEST(UplinkClassification, NamesTypesAndSpeeds) {
  struct Case {
    const char* name;
    std::int64_t speed, type;
    bool uplink;
  };
  // Vlan and loopback-type interfaces are not uplinks even at 10 Gb/s. Neither are a 100 Mb/s
  // FastEthernet port, the names po, Pox and mgmt0, or ifType 135. Names starting Gi, Te, Po or
  // Eth, and the long GigabitEthernet, Ethernet and Port-channel forms, are uplinks at 100 Mb/s,
  // as are eth0 at 1 Gb/s and uplink-to-core at speed 10.
  const Case cases[] = {
      {"Vlan10", 10000000000LL, 6, false}, {"lo0", 100000000, 24, false},
      {"GigabitEthernet1/0/1", 100000000, 6, true}, {"Gi1/0/1", 100000000, 6, true},
      {"Te1/1", 100000000, 6, true},        {"Po1", 100000000, 6, true},
      {"Eth1/1", 100000000, 6, true},       {"Ethernet1/1", 100000000, 6, true},
      {"Port-channel10", 100000000, 6, true}, {"FastEthernet0/1", 100000000, 6, false},
      {"po", 100000000, 6, false},          {"eth0", 1000000000, 6, true},
      {"mgmt0", 10000000000LL, 6, false},   {"x", 100000000, 135, false},
      {"Pox", 100000000, 6, false},         {"uplink-to-core", 10, 6, true},
  };
  for (const auto& c : cases) EXPECT_EQ(isUplinkInterface(c.name, c.speed, c.type), c.uplink) << c.name;
}

TEST_F(StoreTest, InterfaceListingCarriesNewestCountersAndRates) {
  const auto id = addDevice("sw", "10.0.0.1");
  // A device with no interface rows lists nothing.
  EXPECT_TRUE(getDeviceInterfaces(*store, id).empty());
  upsertInterface(*store, id, {.ifIndex = 2, .descr = "Gi1/0/2", .type = 6, .speed = 1000000000});
  upsertInterface(*store, id, {.ifIndex = 1, .descr = "Vlan1", .type = 53});
  upsertInterface(*store, id, {.ifIndex = 3, .descr = "Fa0/3", .type = 6, .speed = 100000000, .alias = "printer"});
  const auto firstRowId = value("SELECT id FROM snmp_interfaces WHERE if_index = 3");
  exec("UPDATE snmp_interfaces SET last_updated = '2000-01-01 00:00:00'");
  // The upsert is keyed by device and ifIndex. This second call keeps the row id, replaces the
  // alias with the empty one it was given, and sets last_updated to a fresh time.
  upsertInterface(*store, id, {.ifIndex = 3, .descr = "Fa0/3", .type = 6, .speed = 100000000});
  EXPECT_EQ(value("SELECT id || '|' || if_alias || '|' || (last_updated > '2000-01-01') FROM snmp_interfaces "
                  "WHERE if_index = 3"),
            firstRowId + "||1");  // same row, alias replaced by the empty one, time refreshed

  const auto sample = [&](std::int64_t ifIndex, const char* at, std::int64_t in, std::int64_t out) {
    exec("INSERT INTO snmp_interface_traffic (device_id, if_index, timestamp, in_octets, out_octets, in_errors) "
         "VALUES (?, ?, ?, ?, ?, 3)", {id, ifIndex, std::string(at), in, out});
  };
  sample(2, "2026-01-01 00:00:00", 1, 1);  // the oldest of three takes no part
  sample(2, "2026-01-01 00:10:00", 1000, 400);
  // Interface 2's rate comes from its two newest samples. 750 octets in 60 s gives 100 bps in, and
  // the unchanged out counter gives 0.
  sample(2, "2026-01-01 00:11:00", 1750, 400);
  sample(3, "2026-01-01 00:00:00", 5, 6);
  sample(9, "2026-01-01 00:00:00", 5, 6);  // no interface row: never listed
  storeInterfaceTraffic(*store, id, 1, {});

  const auto list = getDeviceInterfaces(*store, id);
  // The list is ordered by ifIndex and holds only interfaces that have a row in snmp_interfaces.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["if_index"], 1);
  // The uplink flag follows the name, type and speed given to upsertInterface: Vlan1 of type 53 is
  // not an uplink, while Gi1/0/2 at 1 Gb/s is.
  EXPECT_EQ(list[0]["is_uplink"], false);
  EXPECT_EQ(list[1]["if_descr"], "Gi1/0/2");
  EXPECT_EQ(list[1]["is_uplink"], true);
  EXPECT_EQ(list[1]["in_octets"], 1750);
  EXPECT_EQ(list[1]["in_errors"], 3);
  EXPECT_DOUBLE_EQ(list[1]["in_rate_bps"].get<double>(), 100.0);
  // Rates are floats even when they come out as whole numbers.
  EXPECT_TRUE(list[1]["out_rate_bps"].is_number_float());
  EXPECT_EQ(list[2]["in_octets"], 5);  // one sample: its counters, no rates
  EXPECT_DOUBLE_EQ(list[2]["in_rate_bps"].get<double>(), 0.0);
  std::vector<std::string> keys;
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"if_index", "if_descr", "if_type", "if_speed", "if_phys_address",
                                            "if_admin_status", "if_oper_status", "if_alias", "last_updated",
                                            "in_octets", "out_octets", "in_errors", "out_errors", "in_discards",
                                            "out_discards", "is_uplink", "in_rate_bps", "out_rate_bps"}));

  // Two samples sharing the newest second: the interface appears once per sample, rates 0.
  sample(3, "2026-01-01 00:05:00", 100, 0);
  // Both new samples share the newest time, so the join yields one row per sample, and the rate is
  // 0.
  sample(3, "2026-01-01 00:05:00", 200, 0);
  const auto twice = getDeviceInterfaces(*store, id);
  ASSERT_EQ(twice.size(), 4u);
  EXPECT_EQ(twice[2]["if_index"], 3);
  EXPECT_EQ(twice[3]["if_index"], 3);
  EXPECT_DOUBLE_EQ(twice[3]["in_rate_bps"].get<double>(), 0.0);
}

TEST_F(StoreTest, AliasesSkipNonPositiveIndexesAndReadNullAsEmpty) {
  const auto id = addDevice("sw", "10.0.0.1");
  // Indexes 0 and -1 are left out of the map, and the NULL alias of index 4 is kept as an empty
  // string.
  exec("INSERT INTO snmp_interfaces (device_id, if_index, if_alias) VALUES (?, 0, 'zero'), (?, -1, 'neg'), "
       "(?, 4, NULL), (?, 5, 'wan')", {id, id, id, id});
  const auto aliases = getInterfaceAliases(*store, id);
  EXPECT_EQ(aliases, (std::map<std::int64_t, std::string>{{4, ""}, {5, "wan"}}));
}
