// The SNMP connection test (one GET of sysDescr.0, 3000 ms, one attempt) and the MAC address
// table of a switch (BRIDGE-MIB forwarding database with bridge ports mapped to ifIndex).
//
// Contract: the test succeeds when the GET does, whatever the value; its message is
// "Connected: " (or "Connected (v3): ") + the value's display text, or the GET's error.
// The MAC table walks dot1dTpFdbPort; when that walk fails it walks dot1qTpFdbPort and
// reads those rows (filtering database id and address) into entries with the bridge port;
// only when both fail is the result a failure, with both errors joined by " / ". Bridge
// ports are mapped through dot1dBasePortIfIndex when that walk gives rows. Walks stop after
// 1000 requests. Thread-safe; no state.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "snmp/queries/target.hpp"

namespace snmp::queries {

struct ConnectionTestResult {
  bool success = false;
  std::string message;
  double responseTimeMs = 0;
};

struct MacTableEntry {
  std::string macAddress;
  std::int64_t bridgePort = 0;
  std::int64_t ifIndex = 0;
  std::string ifName;  // filled by the caller
  std::int64_t vlan = 0;
  std::int64_t status = 3;  // learned
};

struct MacTableResult {
  bool success = false;
  std::vector<MacTableEntry> entries;
  std::string error;
};

ConnectionTestResult queryConnectionTest(const SnmpTarget& target);
ConnectionTestResult testConnection(const std::string& host, const std::string& community, std::int64_t port);
ConnectionTestResult testConnectionV3(const std::string& host, const SnmpV3Credentials& credentials, std::int64_t port);

MacTableResult queryMacAddressTable(const SnmpTarget& target);
MacTableResult getMacAddressTable(const std::string& host, const std::string& community, const SnmpOptions& options);
MacTableResult getMacAddressTableV3(const std::string& host, const SnmpV3Credentials& credentials,
                                    const SnmpOptions& options);

std::vector<MacTableEntry> parseBridgeFdb(const SnmpResult& walk);
// dot1qTpFdbPort rows: index fdbId.a.b.c.d.e.f, value the bridge port.
std::vector<MacTableEntry> parseQBridgeFdb(const SnmpResult& walk);
std::map<std::int64_t, std::int64_t> parseBridgePortMap(const SnmpResult& walk);

}  // namespace snmp::queries
