// The five deletions are one transaction: a statement that fails rolls back the ones before
// it, and the step lines are printed only once the removal has been committed, so the
// console never reports a deletion that did not last.
#include "netmap/device_removal.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "netmap/store_guard.hpp"

namespace netmap {
namespace {
using util::consoleLine;

struct RemovalStep {
  std::string_view sql;
  std::string_view line;  // printed by the removal by inventory id
};
// clang-format off
constexpr std::array<RemovalStep, 5> kSteps = {{
    {.sql = "DELETE FROM device_connections WHERE source_device_id = ? OR target_device_id = ?",
     .line = "[NetMap DB] ✅ Deleted connections for device"},
    {.sql = "DELETE FROM lldp_neighbors WHERE device_id = ?",
     .line = "[NetMap DB] ✅ Deleted LLDP/CDP neighbors for device"},
    {.sql = "DELETE FROM device_ips WHERE device_id = ?",
     .line = "[NetMap DB] ✅ Deleted device IPs"},
    {.sql = "DELETE FROM pending_connections WHERE source_device_id = ?",
     .line = "[NetMap DB] ✅ Deleted pending connections"},
    {.sql = "DELETE FROM map_devices WHERE id = ?",
     .line = "[NetMap DB] ✅ Deleted device from map_devices"},
}};
// clang-format on

// Runs the deletions for one map device id; throws on the first failure (rolled back).
void deleteDevice(NetMapDatabase& store, std::int64_t mapId) {
  util::Transaction transaction(store.db);
  for (const auto& step : kSteps) {
    auto statement = store.db.prepare(step.sql);
    for (int i = 1; i <= sqlite3_bind_parameter_count(statement.handle()); ++i) statement.bind(i, mapId);
    statement.run();
  }
  transaction.commit();
}

std::optional<std::int64_t> firstId(NetMapDatabase& store, std::string_view sql, const util::SqlValue& key) {
  auto row = store.db.prepare(sql);
  row.bind(1, key);
  if (!row.step()) return std::nullopt;
  return util::NamedCells(row).integer("id", 0);
}
}  // namespace

void removeDeviceFromTopology(NetMapDatabase& store, std::int64_t switchId) {
  const std::string idText = std::to_string(switchId);
  detail::guardedVoid(store, "[NetMap DB] Error deleting device from topology: ", [&] {
    const auto mapId = firstId(store, "SELECT id FROM map_devices WHERE switch_id = ?", switchId);
    if (!mapId) {
      consoleLine("[NetMap DB] Device not found in topology: switch_id=" + idText);
      return;
    }
    consoleLine("[NetMap DB] Deleting device from topology: switch_id=" + idText +
                ", map_device_id=" + std::to_string(*mapId));
    deleteDevice(store, *mapId);
    for (const auto& step : kSteps) consoleLine(step.line);
    consoleLine("[NetMap DB] ✨ Device completely removed from network topology");
  });
}

bool removeDeviceFromTopologyByIp(NetMapDatabase& store, const std::string& ip) {
  return detail::guarded(store, "[NetMap DB] Error deleting device by IP: ", false, [&] {
    const auto mapId = firstId(store, "SELECT id, switch_id FROM map_devices WHERE ip = ?", ip);
    if (!mapId) {
      consoleLine("[NetMap DB] Device not found in topology by IP: " + ip);
      return false;
    }
    consoleLine("[NetMap DB] Deleting device from topology by IP: " + ip + ", device_id=" + std::to_string(*mapId));
    deleteDevice(store, *mapId);
    consoleLine("[NetMap DB] ✨ Device removed from topology: " + ip);
    return true;
  });
}

}  // namespace netmap
