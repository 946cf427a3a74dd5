#include "snmp/monitoring/discovery_log.hpp"

#include "netmap/neighbors.hpp"

namespace snmp::monitoring {

void openDiscoveryLog() { netmap::openNetMapDebugLog(); }

void discoveryLog(std::string_view message) {
  try {
    netmap::discoveryDebugLine("", message);
  } catch (...) {  // a poll never fails because of its trace (e.g. no memory for the line)
  }
}

}  // namespace snmp::monitoring
