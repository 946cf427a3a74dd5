/*
 * Counts map devices by status and by kind, and counts links, into one JSON object. Every key is
 * first set to zero, so each one appears even when the tables are empty. The grouped query returns
 * one row per stored status and type pair. Each row's count is added to the total, to "online" or
 * "offline", and to the kind that kindOf picks.
 */
#include "netmap/map_statistics.hpp"

#include <array>
#include <string_view>

#include "netmap/text_match.hpp"
#include "util/json.hpp"

namespace netmap {
namespace {
struct KindRule {
  std::array<std::string_view, 2> words;  // either word in the type decides
  const char* key;
};
// clang-format off
constexpr KindRule kKinds[] = {
    {.words = {"router"},             .key = "routers"},
    {.words = {"switch"},             .key = "switches"},
    {.words = {"firewall", "asa"},    .key = "firewalls"},
    {.words = {"wireless", "ap"},     .key = "wireless_aps"},
};
// clang-format on

const char* kindOf(const std::string& type) {
  // Rules are tried in table order and the first hit wins. For example, the type "wireless router"
  // holds "router", so it counts as routers before the wireless rule is reached. One-word rules
  // leave their second word empty, and that empty word is skipped.
  for (const auto& rule : kKinds)
    for (auto word : rule.words)
      if (!word.empty() && has(type, word)) return rule.key;
  return "others";
}
}  // namespace

util::Json getMapStatistics(NetMapDatabase& store) {
  std::lock_guard hold(store.lock);
  util::Json stats = util::Json::object();
  for (const char* key :
       {"total_devices", "online", "offline", "routers", "switches", "firewalls", "wireless_aps", "others"})
    stats[key] = std::int64_t{0};
  auto rows = store.db.prepare("SELECT status, device_type, COUNT(*) AS n FROM map_devices GROUP BY status, device_type");
  const util::NamedCells c(rows);
  const auto add = [&](const char* key, std::int64_t n) { stats[key] = stats[key].get<std::int64_t>() + n; };
  while (rows.step()) {
    const std::string status = asciiLower(c.text("status"));
    const std::string type = asciiLower(c.text("device_type"));
    const std::int64_t n = c.integer("n", 0);
    add("total_devices", n);
    // Only a status that reads exactly "online" after lower-casing counts as online. "Online"
    // counts too, while "up" or an empty status counts as offline.
    add(status == "online" ? "online" : "offline", n);
    add(kindOf(type), n);
  }
  auto links = store.db.prepare("SELECT COUNT(*) AS n FROM device_connections");
  stats["connections"] = links.step() ? util::NamedCells(links).integer("n", 0) : 0;
  return stats;
}

}  // namespace netmap
