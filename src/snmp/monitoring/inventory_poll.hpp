// The inventory of one monitored device (model, serial number, revisions, operating-system
// version, base MAC) read over SNMP and written to the SNMP store's inventory row.
//
// Contract: pollInventory polls one device and stands alone; it catches no error, so an error
// raised by a query or the store reaches the caller (the poll cycle's task, the inventory queue
// or the automatic pass, each of which drops it). Runs on any thread.
//
// One snapshot of the poller-wide settings serves every request of a poll. The entity query
// and the base MAC come first; JunOS and ScreenOS devices (by their stored vendor) then get
// their model from sysDescr and their serial number from their chassis MIB, Meraki and
// Catalyst Wi-Fi devices (by sysDescr) from sysDescr and the Meraki device table, each only
// while the value is still missing. A vendor learned from sysDescr or from the model is
// written to the device row. The inventory row is written on every poll that gets that far,
// also when the device answered nothing (the store keeps stored values over empty ones).
// Requests wait 3000 ms, one attempt. No console lines of its own.
#pragma once

#include <cstdint>
#include <string>

#include "snmp/monitoring/poller_config.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

inline constexpr std::int64_t kInventoryTimeoutMs = 3000;

// True when, after all fallbacks, the model, the serial number or the base MAC is known.
bool pollInventory(SnmpPoller& poller, const util::Json& device);
bool pollInventory(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& device,
                   std::int64_t timeoutMs = kInventoryTimeoutMs);

// Chassis serial numbers of JunOS (jnxBoxSerialNo.0) and ScreenOS devices: one GET; the
// text answer trimmed, "" for anything else (no answer, an exception, another kind).
std::string getJunosSerial(const std::string& host, const std::string& community, const SnmpOptions& options);
std::string getJunosSerialV3(const std::string& host, const SnmpV3Credentials& credentials,
                             const SnmpOptions& options);
std::string getScreenosSerial(const std::string& host, const std::string& community, const SnmpOptions& options);
std::string getScreenosSerialV3(const std::string& host, const SnmpV3Credentials& credentials,
                                const SnmpOptions& options);

}  // namespace snmp::monitoring
