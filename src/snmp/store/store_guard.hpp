// Internal to the store: the convention every operation follows (take the lock, run, and on
// an error print one line and give the neutral result). Not for use outside src/snmp/store.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "snmp/store/snmp_database.hpp"
#include "util/console.hpp"
#include "util/guarded.hpp"

namespace snmp::store::detail {

// Runs fn under the store's lock with the failure convention of util/guarded.hpp.
template <typename R, typename F>
R guarded(SnmpDatabase& store, std::string_view errorPrefix, R neutral, F&& fn) {
  return util::guarded(store.lock, errorPrefix, std::move(neutral), std::forward<F>(fn));
}

template <typename F>
void guardedVoid(SnmpDatabase& store, std::string_view errorPrefix, F&& fn) {
  util::guardedVoid(store.lock, errorPrefix, std::forward<F>(fn));
}

// The stored form of a community or v3 password written by a settings operation: the
// masked placeholder keeps the stored value (handled in SQL), anything else is encrypted.
inline constexpr std::string_view kMask = "********";

}  // namespace snmp::store::detail
