// The LLDP/CDP neighbour reports of map devices (lldp_neighbors), the end devices that a
// report reveals (discovered_devices), and the [STORE] lines of discovery_debug.log.
//
// Contract: every report stored adds a row (the table has no key besides its id); a
// device's rows are cleared before it is polled again and getDeviceNeighbors collapses
// repeats of one local interface, remote id and remote name. storeNeighbor classifies
// the remote end without the store's lock and takes it separately around the report
// insert and around the end-device write; it never fails and prints nothing on the
// console (its lines go to the debug log). The remote end is filed as an end device only
// when it is no network gear; its hostname is the remote device id and its port the
// reporting device's local interface.
//
// NeighborRow: "id" (integer), "local_interface", "remote_device_id", "remote_port_id",
// "remote_system_name", "remote_ip", "remote_platform", "discovered_at" (texts).
// StoredNeighborRow: "id", "device_id" (integers), "device_name", "device_ip" (texts, ""
// when the map device is gone), then the NeighborRow texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

void storeNeighbor(NetMapDatabase& store, std::int64_t deviceId, const std::string& localInterface,
                   const std::string& remoteDeviceId, const std::string& remotePortId,
                   const std::string& remoteSystemName, const std::string& remoteIp,
                   const std::string& remotePlatform);
// The number of rows the device had; 0 (with a console line) on error, when nothing is deleted.
std::int64_t clearDeviceNeighbors(NetMapDatabase& store, std::int64_t deviceId);
// Deletes the reports of the reserved VLANs 1002-1005 (by either port text). Silent on error.
void purgeReservedVlanNeighbors(NetMapDatabase& store);
// A database error reaches the caller.
std::vector<util::Json> getDeviceNeighbors(NetMapDatabase& store, std::int64_t deviceId);
std::vector<util::Json> getAllStoredNeighbors(NetMapDatabase& store);

// discovery_debug.log in the data folder, opened for appending on first use and kept open.
// Never fails its caller: a line that cannot be written is dropped and the next one tries
// to open the file again. Lines of several threads never interleave.
void openNetMapDebugLog();
void netMapDebugLog(std::string_view message);
// One line of the same file from any writer: "[time] " + tag + message. Every writer of
// discovery_debug.log goes through here, so they share one open file and one lock.
void discoveryDebugLine(std::string_view tag, std::string_view message);
// Closes the log and forgets its path, so that the next line builds it again from the
// environment (tests that move the data folder).
void closeNetMapDebugLog();

}  // namespace netmap
