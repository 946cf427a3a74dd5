// Internal to the store: the convention every operation follows (take the lock, run, and on
// an error print one line and give the neutral result). Not for use outside src/snmp/store.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "snmp/store/snmp_database.hpp"
#include "util/console.hpp"

namespace snmp::store::detail {

// Runs fn under the store's lock; an exception prints errorPrefix + message (still under
// the lock, so the console lock is always taken inside the store's) and gives `neutral`.
template <typename R, typename F>
R guarded(SnmpDatabase& store, std::string_view errorPrefix, R neutral, F&& fn) {
  std::lock_guard hold(store.lock);
  try {
    return fn();
  } catch (const std::exception& e) {
    if (!errorPrefix.empty()) util::consoleLine(std::string(errorPrefix) + e.what());
    return neutral;
  }
}

template <typename F>
void guardedVoid(SnmpDatabase& store, std::string_view errorPrefix, F&& fn) {
  std::lock_guard hold(store.lock);
  try {
    fn();
  } catch (const std::exception& e) {
    if (!errorPrefix.empty()) util::consoleLine(std::string(errorPrefix) + e.what());
  }
}

// The stored form of a community or v3 password written by a settings operation: the
// masked placeholder keeps the stored value (handled in SQL), anything else is encrypted.
inline constexpr std::string_view kMask = "********";

}  // namespace snmp::store::detail
