// The JSON answers of the network map routes: the map document and its statistics, device
// lists, one device's details and zoom view, positions and the automatic layout, the saved-
// layout mark, the topology roles and role links, manual links and devices, pending links,
// the resynchronisation from the inventory, the link rebuild, two debug lists and how far SNMP
// polling has got.
//
// Contract: the route has checked the session and role; each function reads the raw body or
// path text by the route's rules (strict bodies: text that is not JSON is an error answered
// as {"success": false, "error": <message>}), answers {"success": false, "error": "Network
// Map not initialized"} while the store is not open (status 503 where the reply carries a
// status), and catches its own errors. Runs inside the request; thread-safe as the store is.
#pragma once

#include <string>
#include <string_view>

#include "netmap/status_reply.hpp"
#include "util/json_fwd.hpp"

namespace netmap {

util::Json topologyReply();
util::Json mapStatsReply();
util::Json mapDevicesReply();
util::Json deviceDetailsReply(const std::string& idText);
util::Json deviceZoomReply(const std::string& idText);
util::Json topologyConfigReply();
util::Json layoutStatusReply();
util::Json pendingConnectionsReply();
util::Json debugNeighborsReply();
util::Json debugConnectionsReply();
util::Json snmpStatusReply();

util::Json devicePositionReply(std::string_view body);
util::Json syncMapReply();
util::Json autoLayoutReply();
util::Json saveTopologyConfigReply(std::string_view body);
util::Json saveLayoutReply();
StatusReply manualConnectionReply(std::string_view body);
StatusReply buildConnectionsReply();
StatusReply buildTopologyReply(std::string_view body);
util::Json addManualDeviceReply(std::string_view body);
util::Json confirmConnectionReply(std::string_view body);
util::Json rejectConnectionReply(std::string_view body);
util::Json debugBuildConnectionsReply();

}  // namespace netmap
