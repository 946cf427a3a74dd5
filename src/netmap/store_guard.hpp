// Internal to the store: every operation runs under the store's lock with the failure
// convention of util/guarded.hpp. Not for use outside src/netmap.
#pragma once

#include <string_view>

#include "netmap/netmap_database.hpp"
#include "util/guarded.hpp"

namespace netmap::detail {

template <typename R, typename F>
R guarded(NetMapDatabase& store, std::string_view errorPrefix, R neutral, F&& fn) {
  return util::guarded(store.lock, errorPrefix, std::move(neutral), std::forward<F>(fn));
}

template <typename F>
void guardedVoid(NetMapDatabase& store, std::string_view errorPrefix, F&& fn) {
  util::guardedVoid(store.lock, errorPrefix, std::forward<F>(fn));
}

}  // namespace netmap::detail
