// One monitored device polled from end to end: capability discovery when the stored record is
// not usable, the system group (online or offline), CPU and memory, interfaces and traffic,
// and the threshold alert rules.
//
// Contract: pollDevice takes one snapshot of the poller-wide settings under the poller's lock
// and every stage of this poll uses it. A device with SNMP switched off is left alone. A
// device that does not answer the system group gets no resource poll and no alert check;
// its interfaces are still polled when asked. An error that escapes a stage (a row without a
// required key, a range error, a broken alert rule) ends the poll and reaches the caller,
// which is the poll cycle's task or the poller thread. Holds no lock across stages; runs on
// any thread, several devices at once.
#pragma once

#include "snmp/monitoring/poller_config.hpp"
#include "snmp/store/capabilities.hpp"
#include "util/json_fwd.hpp"

namespace snmp::monitoring {

struct DevicePollOptions {
  // Capability discovery's wait per request; shortened only by tests and the driver.
  std::int64_t discoveryTimeoutMs = 3000;
};

void pollDevice(SnmpPoller& poller, const util::Json& row, bool pollInterfacesToo);
void pollDevice(store::SnmpDatabase& db, const PollSettings& settings, const util::Json& row, bool pollInterfacesToo,
                const DevicePollOptions& options = {});

// Whether a stored capability record lets the poll go without discovery.
bool capabilitiesUsable(const std::optional<store::DeviceCapabilities>& caps);

}  // namespace snmp::monitoring
