// Links between map devices (device_connections), the map devices that have no inventory
// row (the two Internet cloud nodes, devices placed by hand) and the suggested links that
// wait for a user's decision (pending_connections).
//
// Contract: a link is identified by source, target and the two interface names, compared
// exactly; its mirror image (ends and interfaces swapped) counts as the same link, so
// addConnection never stores a link twice in either direction. Each operation holds the
// store's lock from its first statement to its last; confirmPendingConnection calls
// addConnection while holding it (the lock is re-entrant).
//
// DeviceConnectionRow: "id", "source_device_id", "target_device_id" (integers),
// "source_interface", "target_interface", "connection_type", "discovered_via",
// "last_seen", "source_name", "target_name" (texts; "" for a NULL or a device that is gone).
// PendingConnectionRow: "id", "source_device_id" (integers), "target_device_name",
// "target_ip", "source_interface", "target_interface", "connection_type",
// "discovered_via", "discovered_at", "status", "notes", "source_ip", "source_name" (texts).
//
// Switch ids: inventory devices carry their inventory id (> 0), the primary Internet node
// -1, the backup node -2, and each manual device its own id below -2, so a manual device
// is never mistaken for an Internet node and any number of them can exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "netmap/netmap_database.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

// The new row's id, the existing row's id for the same link, 0 for a self-link or a
// mirrored one (nothing written), -1 on error (silent).
std::int64_t addConnection(NetMapDatabase& store, std::int64_t sourceId, std::int64_t targetId,
                           const std::string& sourceInterface, const std::string& targetInterface,
                           const std::string& connectionType, const std::string& discoveredVia);
// Deletes the role links (discovered_via 'topology'); their number, 0 on error (a line).
std::int64_t clearTopologyConnections(NetMapDatabase& store);
// Newest first / in table order. A database error reaches the caller.
std::vector<util::Json> getDeviceConnections(NetMapDatabase& store, std::int64_t deviceId);
std::vector<util::Json> getAllConnections(NetMapDatabase& store);

// The id of the primary (-1) or backup (-2) Internet node, inserted when missing; an
// existing node is returned as it stands. -1 on error.
std::int64_t ensureInternetNode(NetMapDatabase& store, bool backup);
// A device placed by hand (status "unknown", layer 6), linked to its parent when the
// parent id is above 0; the new id, or -1 on failure. Nothing is undone when the link
// insert fails. The second argument is what is stored as vendor.
std::int64_t addManualDevice(NetMapDatabase& store, const std::string& ip, const std::string& vendor,
                             const std::string& name, const std::string& deviceType, std::int64_t parentId,
                             const std::string& parentInterface);

// Waiting suggestions, newest first; as far as read on error.
util::Json getPendingConnections(NetMapDatabase& store);
// Links the near end to the map device named as the far end (when there is one) and marks
// the suggestion confirmed; false when it does not exist or on error.
bool confirmPendingConnection(NetMapDatabase& store, std::int64_t pendingId);
// True also for an id that does not exist; false on error.
bool rejectPendingConnection(NetMapDatabase& store, std::int64_t pendingId);

}  // namespace netmap
