// The ARP table of a router or layer-3 switch: the ipNetToMediaPhysAddress column of the
// IP-MIB's ipNetToMediaTable, as (IP, MAC, ifIndex) entries.
//
// Contract: one walk per call (1000 requests at most), version 2c or version 3, with the
// caller's options. A failed walk is the only failure; rows that cannot be used (short
// OIDs, values that are not 6-byte strings) are skipped silently. Thread-safe; no state.
#pragma once

#include <string>
#include <vector>

#include "snmp/engine/records.hpp"

namespace snmp::queries {

struct ArpEntry {
  std::string ip;   // dotted decimal, from the row's index
  std::string mac;  // 00:1A:2B:3C:4D:5E
  std::int64_t ifIndex = 0;
  std::int64_t mediaType = 0;  // always 3 (dynamic); the type column is not read
};

struct ArpTableResult {
  bool success = false;
  std::vector<ArpEntry> entries;
  std::string error;
};

ArpTableResult getArpTable(const std::string& host, const std::string& community, const SnmpOptions& options);
ArpTableResult getArpTableV3(const std::string& host, const SnmpV3Credentials& credentials, const SnmpOptions& options);
std::vector<ArpEntry> parseArpTable(const SnmpResult& walk);
// Six bytes as upper-case hex pairs joined by ":"; any other length gives "".
std::string formatArpMac(std::string_view bytes);

}  // namespace snmp::queries
