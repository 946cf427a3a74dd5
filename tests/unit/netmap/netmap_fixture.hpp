// A real netmap.db in a temporary data folder, with helpers to plant rows the way other
// writers (or plain SQL) would leave them, and inventory/SNMP files beside it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "netmap/netmap_database.hpp"
#include "test_support.hpp"
#include "util/database.hpp"

namespace netmap_test {

class NetMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("PROGRAMDATA", dir.path.string());
    store = netmap::newNetMapDatabase((dir.path / "netmap.db").string());
  }

  // Runs SQL on the open store and returns the value that execute gives.
  int exec(const std::string& sql, const util::SqlParams& params = {}) { return store->db.execute(sql, params); }
  std::string value(const std::string& sql, const util::SqlParams& params = {}) {
    // "<no row>" stands for a query that yields no value, so tests can tell it apart from an empty
    // cell.
    return store->db.queryValue(sql, params).value_or("<no row>");
  }
  std::int64_t count(const std::string& table, const std::string& where = "1") {
    // The table and condition are pasted into the SQL text as they are; the default condition "1"
    // counts every row.
    return std::stoll(value("SELECT COUNT(*) FROM " + table + " WHERE " + where));
  }
  // Plants a map_devices row directly and returns its rowid. A null switch id gives a device with
  // no inventory link.
  std::int64_t addMapDevice(const std::string& name, const std::string& ip, util::SqlValue switchId = nullptr,
                            const std::string& type = "cisco_ios", const std::string& status = "online") {
    exec("INSERT INTO map_devices (switch_id, ip, name, device_type, status) VALUES (?, ?, ?, ?, ?)",
         {switchId, ip, name, type, status});
    return store->db.lastInsertRowid();
  }

  // Members are destroyed in reverse order, so the store closes before the console capture, the
  // environment guard and the temporary folder are undone.
  test_support::TempDir dir;
  test_support::EnvGuard env;
  test_support::ConsoleCapture console;
  netmap::NetMapDatabasePtr store;
};

// switches.db and snmp.db of the inventory's and the SNMP store's layouts (the columns the
// map reads), in the test's data folder.
struct Inventory {
  // Only switches.db is created up front; snmp.db exists after withSnmp, so a test can check the
  // behaviour before it exists.
  explicit Inventory(const std::filesystem::path& folder)
      : switchesPath((folder / "switches.db").string()), snmpPath((folder / "snmp.db").string()) {
    switches = util::Database::open(switchesPath);
    switches.exec(
        "CREATE TABLE switches (id INTEGER PRIMARY KEY, ip TEXT NOT NULL, name TEXT NOT NULL, "
        "device_type TEXT DEFAULT 'cisco_ios')");
  }
  void add(std::int64_t id, const std::string& name, const std::string& ip, const std::string& type = "cisco_ios") {
    switches.execute("INSERT INTO switches (id, name, ip, device_type) VALUES (?, ?, ?, ?)", {id, name, ip, type});
  }
  void withSnmp() {
    snmp = util::Database::open(snmpPath);
    snmp.exec(
        "CREATE TABLE snmp_devices (id INTEGER PRIMARY KEY AUTOINCREMENT, ip TEXT NOT NULL, "
        "status TEXT DEFAULT 'unknown', vendor TEXT DEFAULT 'unknown', sys_descr TEXT)");
  }
  // status, vendor and descr take SqlValue so a test can store NULL in place of a table default.
  void addSnmp(const std::string& ip, util::SqlValue status, util::SqlValue vendor, util::SqlValue descr) {
    snmp.execute("INSERT INTO snmp_devices (ip, status, vendor, sys_descr) VALUES (?, ?, ?, ?)",
                 {ip, status, vendor, descr});
  }
  std::string switchesPath, snmpPath;
  util::Database switches, snmp;
};

}  // namespace netmap_test
