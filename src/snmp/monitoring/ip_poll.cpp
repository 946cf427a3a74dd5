#include "snmp/monitoring/ip_poll.hpp"

namespace snmp::monitoring {

// Placeholders until the IP address poll lands; discovery may already call them.
std::vector<std::string> pollDeviceIpAddresses(SnmpPoller&, const util::Json&) { return {}; }
void pollAllIpAddresses(SnmpPoller&) {}

}  // namespace snmp::monitoring
