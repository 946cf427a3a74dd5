// Monitored devices as JSON objects (SnmpDeviceRow), one per snmp_devices row.
//
// Contract: the full row has 29 keys in a fixed order (id .. updated_at; sys_object_id is
// never read); the row by address has the first 21 (id .. mem_free), without secrets.
// Texts are read with cellText, integers with cellInt and their fallbacks (snmp_port 161,
// poll_interval 300 by id and address but 60 in the list, cpu/memory -1, others 0);
// snmp_enabled is true only for 1. The community and the v3 passwords come back decrypted
// for in-process callers (the poller, discovery, the trap receiver); pass a row through
// maskDeviceSecrets before it leaves the process.
// A database error is not caught here: the lock is released and the error reaches the
// caller. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::store {

std::optional<util::Json> getSnmpDeviceById(SnmpDatabase& store, std::int64_t id);
// Ordered by name (NULL first, then bytes); no filter.
std::vector<util::Json> getAllSnmpDevices(SnmpDatabase& store);
// Exact address; the lowest id when several rows share it. 21 keys.
std::optional<util::Json> getSnmpDeviceByIp(SnmpDatabase& store, const std::string& ip);
// The status and last poll of every monitored address, read in one query: what a list of
// the whole inventory needs, without one look-up per device. The same row answers as in
// getSnmpDeviceByIp (the lowest id of an address).
struct SnmpStatusRecord {
  std::string status;
  std::string lastPoll;
};
std::unordered_map<std::string, SnmpStatusRecord> getSnmpStatusesByIp(SnmpDatabase& store);
// The full row of the device that mirrors this inventory id.
std::optional<util::Json> getSnmpDeviceBySwitchId(SnmpDatabase& store, std::int64_t switchId);

// "********" in place of a non-empty snmp_community, v3_auth_password and v3_priv_password.
void maskDeviceSecrets(util::Json& row);

}  // namespace snmp::store
