// Capability probing: which of the candidate objects of one device answer with a plausible
// CPU load, memory figures and interface counters.
//
// Contract: the CPU and memory probes try the candidates of capability_probes.hpp for the
// device's vendor one after another with the target's options (GETs of one OID, walks of at
// most 1000 requests) and stop at the first that yields a plausible value. Every CPU and
// memory attempt is timed and written to the store's discovery log, successful or not, and
// narrated on the console ("[Discovery]", "[Discovery V3]"); the interface probe (version 2c
// only) logs only when it succeeds. Nothing is thrown for a device that does not answer or
// answers badly: an error inside an attempt (a counter beyond the signed range, a figure that
// is no number) fails that attempt with the error's text. Results are returned by value.
// Runs on the caller's thread; each store call takes the store's lock for itself.
#pragma once

#include <cstdint>
#include <string>

#include "snmp/queries/target.hpp"
#include "snmp/store/snmp_database.hpp"

namespace snmp::capabilities {

struct CpuProbeResult {
  std::string oid;
  std::string parseMethod;
  bool found = false;
};

struct MemoryProbeResult {
  std::string totalOid, freeOid, usedOid;
  std::string parseMethod;
  bool found = false;
};

struct InterfaceProbeResult {
  std::string interfaceMethod = "if_mib";
  bool hcSupported = false;
  bool found = false;
};

// Probes over a target of either version (the version 3 form prints its own lines).
CpuProbeResult probeCpuOn(store::SnmpDatabase& store, std::int64_t deviceId, const queries::SnmpTarget& target,
                          const std::string& vendor);
MemoryProbeResult probeMemoryOn(store::SnmpDatabase& store, std::int64_t deviceId, const queries::SnmpTarget& target,
                                const std::string& vendor);

CpuProbeResult probeCpu(store::SnmpDatabase& store, std::int64_t deviceId, const std::string& ip,
                        const std::string& community, const std::string& vendor, const SnmpOptions& options);
CpuProbeResult probeCpuV3(store::SnmpDatabase& store, std::int64_t deviceId, const std::string& ip,
                          const SnmpV3Credentials& credentials, const std::string& vendor, const SnmpOptions& options);
MemoryProbeResult probeMemory(store::SnmpDatabase& store, std::int64_t deviceId, const std::string& ip,
                              const std::string& community, const std::string& vendor, const SnmpOptions& options);
MemoryProbeResult probeMemoryV3(store::SnmpDatabase& store, std::int64_t deviceId, const std::string& ip,
                                const SnmpV3Credentials& credentials, const std::string& vendor,
                                const SnmpOptions& options);
InterfaceProbeResult probeInterfaceCounters(store::SnmpDatabase& store, std::int64_t deviceId, const std::string& ip,
                                            const std::string& community, const SnmpOptions& options);

// The integer of a value (INTEGER, Counter32, Gauge32, TimeTicks, Counter64); -1 for the
// other kinds. Throws std::out_of_range("value out of range") for a Counter64 above the
// signed range.
std::int64_t valueAsInt(const SnmpValue& value);
// A string's bytes as they are; the display text of any other kind.
std::string valueText(const SnmpValue& value);

}  // namespace snmp::capabilities
