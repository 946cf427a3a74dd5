// Internal to the store: the failure conventions every operation follows (take the lock,
// run, and on an error print one line or nothing and give the neutral result). Not for use
// outside src/netmap.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "netmap/netmap_database.hpp"
#include "util/console.hpp"

namespace netmap::detail {

// Runs fn under the store's lock; an exception prints errorPrefix + message (still under
// the lock, so the console lock is always taken inside the store's) unless the prefix is
// empty, and gives `neutral`.
template <typename R, typename F>
R guarded(NetMapDatabase& store, std::string_view errorPrefix, R neutral, F&& fn) {
  std::lock_guard hold(store.lock);
  try {
    return fn();
  } catch (const std::exception& e) {
    if (!errorPrefix.empty()) util::consoleLine(std::string(errorPrefix) + e.what());
    return neutral;
  }
}

template <typename F>
void guardedVoid(NetMapDatabase& store, std::string_view errorPrefix, F&& fn) {
  std::lock_guard hold(store.lock);
  try {
    fn();
  } catch (const std::exception& e) {
    if (!errorPrefix.empty()) util::consoleLine(std::string(errorPrefix) + e.what());
  }
}

}  // namespace netmap::detail
