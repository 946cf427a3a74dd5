// The JSON answers of the discovery routes: SNMP capability discovery, discovery sessions,
// the three background discoveries (neighbour poll, ping sweep, ARP discovery) and their task
// status, one device's neighbour re-discovery, the discovered end devices, the vendor
// re-enrichment and the MAC-vendor look-up diagnostic.
//
// Contract: the route has checked the session and role; each function takes the raw body or
// path text, reads it by the route's rules, catches every error itself (printing the route's
// error line where it has one) and answers the whole document. The three starters create the
// task and hand the worker to the discovery job threads, then answer at once; the networks
// of a scan are checked (addresses, CIDR blocks, ranges) before any task is created. The
// others run inside the request. Thread-safe as the stores and the task manager are.
#pragma once

#include <string>
#include <string_view>

#include "netmap/status_reply.hpp"
#include "util/json_fwd.hpp"

namespace netmap::discovery {

struct ScannerMethod;

// SNMP capability discovery.
util::Json snmpDiscoverReply(std::string_view body);
util::Json snmpDeviceCapabilitiesReply(const std::string& idText);
util::Json snmpResetCapabilitiesReply(const std::string& idText);
util::Json snmpAllCapabilitiesReply();

// Discovery sessions kept by the browser.
util::Json discoveryProgressReply(std::string_view body);
util::Json discoveryStatusReply();

// Background discoveries and their tasks.
StatusReply pollNeighborsReply();
StatusReply startScanReply(const ScannerMethod& method, std::string_view body);
StatusReply taskStatusReply(const std::string& taskId);
StatusReply rediscoverDeviceReply(std::string_view body);

// Discovered end devices and vendors.
StatusReply discoveredDevicesReply(const std::string& category);
util::Json deleteDiscoveredDeviceReply(const std::string& idText);
util::Json reEnrichVendorsReply();
util::Json testMacLookupReply(const std::string& mac);

}  // namespace netmap::discovery
