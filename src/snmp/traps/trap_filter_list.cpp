/*
 * Keeps the receiver's in-memory copy of the enabled trap filters and decides whether a trap
 * matches one of them. Loading replaces the whole vector under trapFiltersLock and stamps
 * lastTrapFilterLoad. reloadTrapFiltersIfStale reloads once that stamp is 30 s old, and
 * clearTrapFilters zeroes the stamp so the next check loads. Matching works on a copy of the list
 * and builds one blank-separated text from the trap and the device's name or address. It hands the
 * text and the copy to the store's matcher, so no lock is held during the device look-up or the
 * match.
 */
#include "snmp/traps/trap_filter_list.hpp"

#include <atomic>
#include <chrono>
#include <mutex>

#include "snmp/traps/enterprise_texts.hpp"
#include "snmp/traps/trap_decoder.hpp"
#include "snmp/traps/trap_log.hpp"
#include "util/json.hpp"

namespace snmp::traps {
namespace {

std::mutex trapFiltersLock;
std::vector<store::TrapFilter> trapFilters;       // guarded by trapFiltersLock
// Zero means never loaded, so the first stale check always loads. It is atomic because it is read
// without trapFiltersLock.
std::atomic<double> lastTrapFilterLoad{0.0};      // wall-clock seconds

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<store::TrapFilter> copyFilters() {
  std::lock_guard lock(trapFiltersLock);
  return trapFilters;
}

}  // namespace

void loadTrapFilters(store::SnmpDatabase& db) {
  try {
    std::vector<store::TrapFilter> loaded = store::getTrapFilters(db, true);
    const std::size_t count = loaded.size();
    {
      std::lock_guard lock(trapFiltersLock);
      trapFilters = std::move(loaded);
    }
    // The time is stamped only after a load succeeds. A throwing load keeps the old stamp, so the
    // next stale check tries again.
    lastTrapFilterLoad = wallSeconds();
    if (count > 0) trapLog("Loaded " + std::to_string(count) + " enabled trap filters");
  } catch (const std::exception& e) {
    trapLog(std::string("Error loading trap filters: ") + e.what());
  }
}

void reloadTrapFiltersIfStale(store::SnmpDatabase& db) {
  if (wallSeconds() - lastTrapFilterLoad.load() >= 30.0) loadTrapFilters(db);
}

void reloadTrapFilters(store::SnmpDatabase& db) {
  loadTrapFilters(db);
  trapLog("Trap filters reloaded");
}

std::string trapFilterText(const TrapInfo& trap, const std::string& deviceLabel) {
  const std::string label = enterpriseTrapVendor(trap.trapOid);
  std::string text = trap.trapOid + " " + trapTypeName(trap.trapType) + " " + label + " " + deviceLabel;
  for (const auto& vb : trap.varbinds) text += " " + vb.oid + " " + vb.value;
  return text + " " + describeEnterpriseTrap(label, deviceLabel, trap.trapOid);
}

store::TrapFilterMatch matchTrapFilters(store::SnmpDatabase& db, const TrapInfo& trap) {
  // When there is no enabled filter, this returns before the device look-up, so no database read
  // is made.
  if (copyFilters().empty()) return {};
  return matchTrapFilters(trap, findSnmpDeviceByIp(db, trap.sourceIp));
}

store::TrapFilterMatch matchTrapFilters(const TrapInfo& trap, const std::optional<util::Json>& device) {
  const std::vector<store::TrapFilter> filters = copyFilters();
  if (filters.empty()) return {};
  // The label falls back to the sender's address when the row is missing or has no non-empty
  // string name.
  std::string deviceLabel = trap.sourceIp;
  if (device) {
    const auto name = device->find("name");
    if (name != device->end() && name->is_string() && !name->get_ref<const std::string&>().empty())
      deviceLabel = name->get<std::string>();
  }
  return store::trapMatchesFilter(trapFilterText(trap, deviceLabel), filters);
}

std::vector<store::TrapFilter> currentTrapFilters() { return copyFilters(); }

void clearTrapFilters() {
  {
    std::lock_guard lock(trapFiltersLock);
    trapFilters.clear();
  }
  lastTrapFilterLoad = 0.0;
}

}  // namespace snmp::traps
