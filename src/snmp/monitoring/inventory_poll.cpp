#include "snmp/monitoring/inventory_poll.hpp"

namespace snmp::monitoring {

// Placeholder until the inventory poll lands; the poll cycle may already call it.
bool pollInventory(SnmpPoller&, const util::Json&) { return false; }

}  // namespace snmp::monitoring
