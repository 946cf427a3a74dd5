// The detail view of one map device: the stored map device with its LLDP/CDP neighbours, the
// links it takes part in and, for an inventory device that the SNMP store monitors under the
// same address, its interfaces with their rates, each marked with the neighbour seen on it.
//
// Contract: reads the process's map store and SNMP store one operation after another (never
// both locks at once) and writes nothing; the object is therefore not a snapshot of one
// moment. Prints "[NETMAP DEBUG]" lines tracing the SNMP look-up. A database error of either
// store reaches the caller. Absent when the map store is not open or no map device has the id.
//
// Port matching of an interface against the neighbours' local interfaces (exact, case kept),
// first hit wins: its description, its alias, its index, the port name taken from the
// description (after the last blank when it contains " port ", else after the last "/"),
// and for an index above 999 the index modulo 1000.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/json_fwd.hpp"

namespace snmp::store {
struct SnmpDatabase;
}

namespace netmap {

struct NetMapDatabase;

std::optional<util::Json> getDeviceDetails(std::int64_t deviceId);
std::optional<util::Json> getDeviceDetails(NetMapDatabase& store, snmp::store::SnmpDatabase* snmpStore,
                                           std::int64_t deviceId);

// The port name a description yields, or "" when it yields none.
std::string portNameFromDescription(const std::string& description);

}  // namespace netmap
