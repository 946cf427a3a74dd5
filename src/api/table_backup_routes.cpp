// Table export and import: devices, groups and profiles, users, mail settings. The four URL
// prefixes are one feature (each names a table and carries an export and an import), so
// they share this file. Exporting devices is open to every signed-in user (their passwords
// leave enciphered); importing them needs operator or admin; users and settings (device
// groups and profiles, mail) are admin-only both ways.
#include <mutex>

#include "api/device_sync_hooks.hpp"
#include "api/routes.hpp"
#include "core/databases.hpp"
#include "transfer/table_transfer.hpp"
#include "util/database.hpp"
#include "util/json.hpp"

namespace api {
namespace {

// Copies every device of the inventory into the SNMP store.
void syncAllDevicesToSnmp() {
  if (!snmpStoreOpen()) throw std::runtime_error("SNMP store not available");
  for (const auto& row : core::mainDb().query("SELECT id, ip, name FROM switches"))
    syncDeviceToSnmp(row.integer(0), row[1], row[2]);
}
}  // namespace

void registerTableBackupRoutes(RouteTable& t) {
  t.add("POST", "/api/network-devices-backup/export", Guard::Session,
        [](const Request&, Answer& res) { res.json(transfer::exportDevicesReply()); });
  t.add("POST", "/api/network-devices-backup/import", Guard::OperatorOrAdmin,
        [](const Request& req, Answer& res) { res.json(transfer::importDevicesReply(req.body, syncAllDevicesToSnmp)); });
  t.add("POST", "/api/system-settings-backup/export", Guard::Admin,
        [](const Request&, Answer& res) { res.json(transfer::exportSystemSettingsReply()); });
  t.add("POST", "/api/system-settings-backup/import", Guard::Admin,
        [](const Request& req, Answer& res) { res.json(transfer::importSystemSettingsReply(req.body)); });
  t.add("POST", "/api/user-management-backup/export", Guard::Admin,
        [](const Request&, Answer& res) { res.json(transfer::exportUsersReply()); });
  t.add("POST", "/api/user-management-backup/import", Guard::Admin,
        [](const Request& req, Answer& res) { res.json(transfer::importUsersReply(req.body)); });
  t.add("POST", "/api/email-config-backup/export", Guard::Admin,
        [](const Request&, Answer& res) { res.json(transfer::exportEmailConfigReply()); });
  t.add("POST", "/api/email-config-backup/import", Guard::Admin,
        [](const Request& req, Answer& res) { res.json(transfer::importEmailConfigReply(req.body)); });
}

}  // namespace api
