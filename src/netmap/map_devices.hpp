// Map devices copied from the inventory (switches.db) with the SNMP store's view of them
// (snmp.db), and the map devices read back as MapDeviceRow objects.
//
// Contract: a map device belongs to the inventory device whose id equals its switch_id;
// SNMP data is matched by the exact address text. The synchronisation reads switches.db
// and snmp.db over read-only connections of its own (it never writes either file) and
// holds no lock across devices: each device is one look-up and write under the store's
// lock, so other store operations may run between two devices. Map devices whose
// inventory row is gone, and nodes with a negative switch_id, are left alone. Positions,
// layers and the SNMP columns of a device without SNMP data are never touched.
//
// MapDeviceRow, keys in order: "id", "switch_id" (integers, default 0), "ip", "name",
// "device_type", "vendor", "status" (texts), "pos_x", "pos_y" (reals, default 0.0),
// "snmp_status", "uptime", "sys_descr" (texts), "layer" (integer, default 3),
// "last_updated" (text). Every key is always present; NULL texts read as "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

// The two writes of the synchronisation. Errors are dropped silently.
void upsertMapDevice(NetMapDatabase& store, std::int64_t switchId, const std::string& ip, const std::string& name,
                     const std::string& deviceType, const std::string& vendor, const std::string& status);
// Every map device on this address gets snmp_status and status = snmpStatus, the uptime and
// description; an empty vendor keeps the stored one.
void updateMapDeviceSnmpInfo(NetMapDatabase& store, const std::string& ip, const std::string& snmpStatus,
                             const std::string& uptime, const std::string& sysDescr, const std::string& vendor);

// Copies every inventory device into map_devices. Never throws; the outcome shows in the
// "[NetMap DB]" console lines. snmp.db is the switches path with "switches.db" replaced.
void syncAllDevices(NetMapDatabase& store, const std::string& switchesPath);
// The same for the one inventory device with this id, when the inventory changes it.
// False when the device is not in the inventory or the inventory cannot be read.
bool syncMapDevice(NetMapDatabase& store, const std::string& switchesPath, std::int64_t switchId);

// Every map device, ordered by name. A database error reaches the caller.
std::vector<util::Json> getAllMapDevices(NetMapDatabase& store);
// The map device with this exact address (a MapDeviceRow without "last_updated"), or with
// this row id (a full MapDeviceRow); absent when none. A database error reaches the caller.
std::optional<util::Json> getMapDeviceByIp(NetMapDatabase& store, const std::string& ip);
std::optional<util::Json> getMapDeviceById(NetMapDatabase& store, std::int64_t id);

}  // namespace netmap
