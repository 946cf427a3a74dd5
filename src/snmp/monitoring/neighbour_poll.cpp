#include "snmp/monitoring/neighbour_poll.hpp"

namespace snmp::monitoring {

// Placeholders until the neighbour polls land; the poll cycle may already call them.
std::int64_t pollDeviceNeighbors(SnmpPoller&, const util::Json&) { return 0; }
void pollAllDevicesNeighbors(SnmpPoller&, const std::string&, const NeighbourProgress&) {}

}  // namespace snmp::monitoring
