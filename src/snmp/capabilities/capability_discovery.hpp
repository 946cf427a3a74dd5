// Capability discovery: finds out once per device which objects carry its CPU load, memory
// figures and interface counters, and keeps the answer in the store's capability record so
// that polling goes straight to them.
//
// Contract: `discoverDeviceCapabilities` reads the device row (an `SnmpDeviceRow` of the
// store), empties the device's probe log, marks the record "running", probes over version 2c
// (CPU, memory, interfaces) or version 3 (CPU, memory), saves each capability it finds as it
// finds it, and ends with "complete" and the features text, or "failed" with the error's
// text; it prints its progress under "[Discovery]". It throws only DeviceRowKeyError, for a
// row that lacks "id", "ip", "name" or "vendor" (before anything happens) or "snmp_port"
// (after the record went "running"); every other error ends in a result with `success`
// false. The community given is used when the row's is empty or "public"; the credentials
// given are used as they are when the row names no version 3 user, and their security level
// always. Requests wait `timeoutMs` once each (no retry).
//
// `discoverAllPendingDevices` discovers every device the store reports as pending; a
// DeviceRowKeyError ends the loop and reaches the caller.
//
// Runs on the caller's thread and holds no lock of its own.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "snmp/engine/records.hpp"
#include "snmp/store/snmp_database.hpp"
#include "util/json_fwd.hpp"

namespace snmp::capabilities {

inline constexpr std::int64_t kDiscoveryTimeoutMs = 3000;

struct DiscoveryResult {
  bool success = false;
  std::int64_t deviceId = 0;
  std::string vendor;
  std::string cpuOid, cpuParseMethod;
  std::string memTotalOid, memFreeOid, memUsedOid, memParseMethod;
  std::string interfaceMethod;
  bool hcSupported = false;
  std::vector<std::string> features;  // "cpu", "memory", "interfaces", in that order
  std::string error;
  std::int64_t durationMs = 0;
};

struct DeviceRowKeyError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

DiscoveryResult discoverDeviceCapabilities(store::SnmpDatabase& store, const util::Json& deviceRow,
                                           const std::string& community, const SnmpV3Credentials& credentials,
                                           std::int64_t timeoutMs = kDiscoveryTimeoutMs);

void discoverAllPendingDevices(store::SnmpDatabase& store, const std::string& community,
                               const SnmpV3Credentials& credentials, std::int64_t timeoutMs = kDiscoveryTimeoutMs);

// The protocol words of a device row ("sha-256", "AES256", ...); an unknown word gives SHA / AES.
SnmpAuthProtocol authProtocolFromWord(const std::string& word);
SnmpPrivProtocol privProtocolFromWord(const std::string& word);

}  // namespace snmp::capabilities
