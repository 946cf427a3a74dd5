/*
 * Reads MAC text as OUI keys in two ways and looks one up in the sorted built-in table. It also
 * writes, reads and purges the oui_cache table, each under the store's lock.
 */
#include "netmap/oui.hpp"

#include <algorithm>

#include "netmap/store_guard.hpp"
#include "netmap/text_match.hpp"
#include "util/strings.hpp"

namespace netmap {
namespace {
bool isUpperHexDigit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'); }
}  // namespace

std::string extractOui(std::string_view mac) {
  std::string digits;
  for (char ch : asciiUpper(mac))
    if (ch != '-' && ch != ':' && ch != '.') digits += ch;
  // Example: "00-1a-2b-3c" becomes digits "001A2B3C" and then "00:1A:2B"; fewer than six digits
  // after stripping gives "".
  if (digits.size() < 6) return "";
  // Only the first six digits are checked; anything after them may be any character.
  for (std::size_t i = 0; i < 6; ++i)
    if (!isUpperHexDigit(digits[i])) return "";
  return digits.substr(0, 2) + ":" + digits.substr(2, 2) + ":" + digits.substr(4, 2);
}

std::string lookupBuiltinOui(std::string_view mac) {
  // Eight characters is the shortest separated form, "AA:BB:CC".
  if (mac.size() < 8) return "";
  std::string text = asciiUpper(mac);
  for (char& ch : text)
    if (ch == '-' || ch == '.') ch = ':';
  // Pieces are used as they stand, without padding, so "0:1A:2B:..." yields the key "0:1A:2B".
  const auto parts = util::split(text, ':');
  if (parts.size() < 3) return "";
  const std::string key = parts[0] + ":" + parts[1] + ":" + parts[2];
  const auto table = builtinOuiTable();
  // lower_bound needs the table sorted by oui under this same comparison; the equality test after
  // it rejects the nearest larger key.
  const auto found = std::lower_bound(table.begin(), table.end(), key,
                                      [](const BuiltinOui& entry, const std::string& k) { return entry.oui < k; });
  if (found == table.end() || found->oui != key) return "";
  return std::string(found->vendor);
}

void cacheOuiVendor(NetMapDatabase& store, const std::string& oui, const std::string& vendor) {
  detail::guardedVoid(store, "", [&] {
    // INSERT OR REPLACE overwrites an earlier vendor for the same oui and restamps created_at.
    store.db.execute("INSERT OR REPLACE INTO oui_cache (oui, vendor, created_at) VALUES (?, ?, CURRENT_TIMESTAMP)",
                     {oui, vendor});
  });
}

std::optional<std::string> getCachedOuiVendor(NetMapDatabase& store, const std::string& oui) {
  return detail::guarded(store, "", std::optional<std::string>(), [&]() -> std::optional<std::string> {
    auto row = store.db.prepare("SELECT vendor FROM oui_cache WHERE oui = ?");
    row.bind(1, oui);
    // No row means "not cached"; a found row is read by column name.
    if (!row.step()) return std::nullopt;
    return util::NamedCells(row).text("vendor");
  });
}

std::int64_t purgeUnknownOuiCache(NetMapDatabase& store) {
  // The lock is held across both statements, so no store operation can add an "Unknown" entry
  // between the count and the delete.
  std::lock_guard hold(store.lock);
  std::int64_t counted = 0;
  try {
    auto count = store.db.prepare("SELECT COUNT(*) AS n FROM oui_cache WHERE vendor = 'Unknown'");
    // The count falls back to 0 when there is no row or no value.
    counted = count.step() ? util::NamedCells(count).integer("n", 0) : 0;
    store.db.execute("DELETE FROM oui_cache WHERE vendor = 'Unknown'");
  } catch (const std::exception&) {
    // The count already read is still the answer when only the DELETE failed.
  }
  // When the count itself fails, 0 is returned and the DELETE is never attempted.
  return counted;
}

}  // namespace netmap
