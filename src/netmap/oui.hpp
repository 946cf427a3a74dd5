// MAC prefixes (OUIs, "00:1A:2B"): two readers that read a MAC differently, the built-in
// vendor table, and the vendor cache in netmap.db (oui_cache).
//
// extractOui strips "-", ":" and "." and takes the first six hexadecimal digits.
// lookupBuiltinOui relies on the separators: it needs at least 8 characters, turns "-" and
// "." into ":", and looks the first three pieces up as they stand (so "0000.0c12.3456"
// finds nothing). Both are pure and thread-safe; an unreadable MAC gives "".
//
// The cache operations hold the store's lock and drop database errors silently: a failed
// write stores nothing, a failed read is "not cached", a failed count purges nothing.
// Keys are matched exactly, case included; "Unknown" records a look-up that found nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "netmap/netmap_database.hpp"

namespace netmap {

std::string extractOui(std::string_view mac);
std::string lookupBuiltinOui(std::string_view mac);

struct BuiltinOui {
  std::string_view oui;
  std::string_view vendor;
};
// The built-in table, sorted by OUI (builtin_oui_table.cpp).
std::span<const BuiltinOui> builtinOuiTable();

void cacheOuiVendor(NetMapDatabase& store, const std::string& oui, const std::string& vendor);
std::optional<std::string> getCachedOuiVendor(NetMapDatabase& store, const std::string& oui);
// Deletes every entry spelled exactly "Unknown"; answers how many it counted first.
std::int64_t purgeUnknownOuiCache(NetMapDatabase& store);

}  // namespace netmap
