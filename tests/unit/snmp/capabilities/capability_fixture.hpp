// A real snmp.db with one device, a scripted version 2c agent serving a small MIB, and
// readers of the discovery log and the capability record.
#pragma once

#include "snmp/engine/debug.hpp"
#include "agent_scripts.hpp"
#include "scripted_agent.hpp"
#include "snmp/store/store_fixture.hpp"

namespace capability_test {

using namespace snmp;

inline VarBind row(const std::string& oid, SnmpValue v) { return VarBind{parseOid(oid), std::move(v)}; }

struct LogRow {
  std::string metric, oid;
  bool success;
  std::string value, error;
  friend bool operator==(const LogRow&, const LogRow&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const LogRow& r) {
  return os << "{" << r.metric << ", " << r.oid << ", " << r.success << ", '" << r.value << "', '" << r.error << "'}";
}

class CapabilityTest : public store_test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    snmpDebugEnabled = false;
    deviceId = addDevice("edge-1", "127.0.0.1");
    console.lines.clear();
  }
  void TearDown() override {
    snmpDebugEnabled = true;
    StoreTest::TearDown();
  }
  // The log of the device in insertion order.
  std::vector<LogRow> log() {
    std::vector<LogRow> rows;
    auto s = store->db.prepare(
        "SELECT metric_type, oid_tried, success, response_value, error_message FROM snmp_discovery_log "
        "WHERE device_id = ? ORDER BY id");
    s.bind(1, deviceId);
    while (s.step())
      rows.push_back({s.text(0).value_or(""), s.text(1).value_or(""), s.int64(2) == 1, s.text(3).value_or(""),
                      s.text(4).value_or("")});
    return rows;
  }
  std::string capability(const std::string& column) {
    return value("SELECT COALESCE(" + column + ", '<null>') FROM snmp_device_capabilities WHERE device_id = ?",
                 {deviceId});
  }

  std::int64_t deviceId = 0;
};

}  // namespace capability_test
