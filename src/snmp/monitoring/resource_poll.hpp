// CPU and memory of one device, from the best source it answers, stored in its row and as
// measurement samples.
//
// Contract: sources in order, a reading once obtained never replaced: the objects capability
// discovery stored (a discovered object that a GET cannot read, a table column, is walked),
// the UCD-SNMP-MIB objects for Cisco server appliances and Meraki-style devices of unknown
// vendor, then the vendor's own CPU/memory queries. Every request waits 3000 ms once. Nothing
// read: the row stays as it was and no sample is added. Errors of the discovered and vendor
// readings are dropped; a range error of another reading, a store read that throws or a row
// without `id`/`ip`/`snmp_port`/`vendor`/`sys_descr` (or `snmp_community` on version 2c)
// reaches the caller. No console lines of its own. Thread-safe.
#pragma once

#include "snmp/monitoring/poller_config.hpp"
#include "snmp/queries/readings.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

inline constexpr std::int64_t kResourceTimeoutMs = 3000;

struct ResourceReading {
  std::int64_t cpu = -1;
  queries::MemoryReading memory;
};

ResourceReading pollResources(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& row);
ResourceReading pollResources(SnmpPoller& poller, const util::Json& row);

}  // namespace snmp::monitoring
