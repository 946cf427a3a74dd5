// Monitored devices kept in step with the inventory, their SNMP settings and their removal.
//
// Contract: a snmp_devices row mirrors one inventory device and is found by switch_id only
// (never by address: two inventory devices on one address have two rows, and a device
// whose address or name changes keeps its row id and everything that hangs off it).
// Synchronisation carries over only the address and the name. Removal goes by inventory id
// and deletes the device's rows in every table in one transaction, so a device that shares
// its address with another never takes the other's data with it.
// Communities and v3 passwords are written in the stored-secret form; the masked
// placeholder "********" sent back by a page keeps the stored value.
// Thread-safe (each operation holds the store's lock); nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "snmp/store/snmp_database.hpp"

namespace snmp::store {

// Updates the row with this switch_id (address, name, updated_at) or inserts one with
// SNMP enabled and every other column at its default. False when the write failed (the
// error line is printed).
bool syncDeviceFromSwitch(SnmpDatabase& store, std::int64_t switchId, const std::string& ip,
                          const std::string& name);
// SELECT id, ip, name FROM switches of the given switches.db (own read-only connection),
// each row through syncDeviceFromSwitch. An id that is not an integer ends the pass.
void syncAllFromSwitchesDb(SnmpDatabase& store, const std::string& switchesDbPath);

struct V3Settings {
  std::string user{};
  std::string authProtocol{};
  std::string authPassword{};  // plain text, or "********" to keep the stored one
  std::string privProtocol{};
  std::string privPassword{};  // plain text, or "********" to keep the stored one
  std::string securityLevel{};
};

struct PollerWideSettings {
  std::string version{};    // "v3" (exactly) writes the v3 columns; anything else the community
  std::string community{};  // plain text, or "********" to keep each row's own
  std::int64_t port = 161;
  std::int64_t pollInterval = 60;
  V3Settings v3{};
};

struct DeviceSnmpSettings {
  std::string community{};  // plain text, or "********" to keep the stored one
  std::string version{};
  std::int64_t port = 161;
  std::int64_t pollInterval = 60;
  bool enabled = true;
  V3Settings v3{};
};

enum class WriteResult { Done, NotFound, Failed };

// Writes the poller-wide settings into every row; the number of rows, or -1 on an error.
std::int64_t updateAllDevicesSnmpSettings(SnmpDatabase& store, const PollerWideSettings& settings);
// Writes one device's settings; NotFound when no row has the id (nothing is written).
WriteResult updateDeviceSnmpSettings(SnmpDatabase& store, std::int64_t deviceId, const DeviceSnmpSettings& settings);

// Removes the device that mirrors this inventory id and every row that refers to it: trap
// history by device id (and by source address when no other device has that address),
// poll data, interfaces, traffic, MAC table, inventory, capabilities, discovery log, alert
// definitions and their history. False when no row mirrors the id or the removal failed
// (then nothing of the device's own rows is deleted).
bool deleteSnmpDevice(SnmpDatabase& store, std::int64_t switchId);

}  // namespace snmp::store
