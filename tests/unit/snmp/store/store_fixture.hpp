// A real snmp.db in a temporary data folder, with the cipher key beside it, and small
// helpers to plant rows the way the poller or an older file would leave them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/secret_cipher.hpp"
#include "snmp/store/schema.hpp"
#include "snmp/store/snmp_database.hpp"
#include "test_support.hpp"
#include "util/database.hpp"

namespace store_test {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("PROGRAMDATA", dir.path.string());
    core::resetMachineKeyCache();
    store = snmp::store::newSnmpDatabase((dir.path / "snmp.db").string());
  }
  void TearDown() override { core::resetMachineKeyCache(); }

  void withTrapTables() {
    snmp::store::createTrapHistoryTable(*store);
    snmp::store::createTrapFiltersTable(*store);
  }
  // A statement on the store's own connection (the test holds no other thread).
  int exec(const std::string& sql, const util::SqlParams& params = {}) { return store->db.execute(sql, params); }
  std::string value(const std::string& sql, const util::SqlParams& params = {}) {
    return store->db.queryValue(sql, params).value_or("<no row>");
  }
  std::int64_t count(const std::string& table, const std::string& where = "1") {
    return std::stoll(value("SELECT COUNT(*) FROM " + table + " WHERE " + where));
  }
  std::int64_t addDevice(const std::string& name, const std::string& ip, std::int64_t switchId = -1) {
    exec("INSERT INTO snmp_devices (switch_id, ip, name) VALUES (?, ?, ?)",
         {switchId < 0 ? util::SqlValue(nullptr) : util::SqlValue(switchId), ip, name});
    return store->db.lastInsertRowid();
  }

  test_support::TempDir dir;
  test_support::EnvGuard env;
  test_support::ConsoleCapture console;
  snmp::store::SnmpDatabasePtr store;
};

}  // namespace store_test
