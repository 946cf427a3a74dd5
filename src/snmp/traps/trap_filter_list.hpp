// The receiver's copy of the enabled trap filters and the text a trap is matched by.
//
// Contract: the list is replaced whole by each load (newest filter first) and reloaded by
// the routes after a change, or on the next trap once the last load is 30 s old. Matching
// works on a copy taken under the list's lock; the device look-up and the match run outside
// it. With no enabled filter nothing is looked up. A store error while loading leaves the
// list empty until the next load (the store logs it). Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/store/snmp_database.hpp"
#include "snmp/store/trap_filters.hpp"
#include "snmp/traps/trap_info.hpp"
#include "util/json_fwd.hpp"

namespace snmp::traps {

void loadTrapFilters(store::SnmpDatabase& db);
void reloadTrapFiltersIfStale(store::SnmpDatabase& db);
void reloadTrapFilters(store::SnmpDatabase& db);
store::TrapFilterMatch matchTrapFilters(store::SnmpDatabase& db, const TrapInfo& trap);
// The same with the sender's row already looked up (the receiver looks it up once).
store::TrapFilterMatch matchTrapFilters(const TrapInfo& trap, const std::optional<util::Json>& device);
// OID, type, label, device, every varbind's OID and value, and the sentence, blank-separated.
std::string trapFilterText(const TrapInfo& trap, const std::string& deviceLabel);

std::vector<store::TrapFilter> currentTrapFilters();
// Empties the list and forgets the last load (module start and tests).
void clearTrapFilters();

}  // namespace snmp::traps
