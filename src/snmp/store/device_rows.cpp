// Reading snmp_devices rows into SnmpDeviceRow objects: one column list, one builder.
#include "snmp/store/device_rows.hpp"

#include <mutex>

#include "core/secret_cipher.hpp"
#include "util/json.hpp"

namespace snmp::store {
namespace {

constexpr const char* kFullColumns =
    "id, switch_id, ip, name, snmp_enabled, snmp_community, snmp_version, snmp_port, poll_interval, last_poll, "
    "status, last_error, sys_descr, sys_name, sys_location, sys_contact, sys_uptime, vendor, cpu_usage, mem_used, "
    "mem_free, v3_user, v3_auth_protocol, v3_auth_password, v3_priv_protocol, v3_priv_password, v3_security_level, "
    "created_at, updated_at";
constexpr const char* kShortColumns =
    "id, switch_id, ip, name, snmp_enabled, snmp_community, snmp_version, snmp_port, poll_interval, last_poll, "
    "status, last_error, sys_descr, sys_name, sys_location, sys_contact, sys_uptime, vendor, cpu_usage, mem_used, "
    "mem_free";

enum class RowForm { Full, Short };

util::Json buildRow(const util::Statement& r, RowForm form, std::int64_t pollFallback) {
  util::Json row = util::Json::object();
  row["id"] = cellInt(r, 0, 0);
  row["switch_id"] = cellInt(r, 1, 0);
  row["ip"] = cellText(r, 2);
  row["name"] = cellText(r, 3);
  row["snmp_enabled"] = cellInt(r, 4, 0) == 1;
  // The short row is read for status and last poll only: no secret goes into it.
  row["snmp_community"] = form == RowForm::Full ? core::decryptPassword(cellText(r, 5)) : core::maskPassword(cellText(r, 5));
  row["snmp_version"] = cellText(r, 6);
  row["snmp_port"] = cellInt(r, 7, 161);
  row["poll_interval"] = cellInt(r, 8, pollFallback);
  static constexpr const char* kTexts[] = {"last_poll",    "status",       "last_error", "sys_descr",
                                           "sys_name",     "sys_location", "sys_contact", "sys_uptime", "vendor"};
  int column = 9;
  for (const char* key : kTexts) row[key] = cellText(r, column++);
  row["cpu_usage"] = cellInt(r, 18, -1);
  row["mem_used"] = cellInt(r, 19, -1);
  row["mem_free"] = cellInt(r, 20, -1);
  if (form == RowForm::Short) return row;
  row["v3_user"] = cellText(r, 21);
  row["v3_auth_protocol"] = cellText(r, 22);
  row["v3_auth_password"] = core::decryptPassword(cellText(r, 23));
  row["v3_priv_protocol"] = cellText(r, 24);
  row["v3_priv_password"] = core::decryptPassword(cellText(r, 25));
  row["v3_security_level"] = cellText(r, 26);
  row["created_at"] = cellText(r, 27);
  row["updated_at"] = cellText(r, 28);
  return row;
}

template <typename Bind>
std::optional<util::Json> readOne(SnmpDatabase& store, const std::string& sql, RowForm form, Bind&& bind) {
  std::lock_guard hold(store.lock);
  auto statement = store.db.prepare(sql);
  bind(statement);
  if (!statement.step()) return std::nullopt;
  return buildRow(statement, form, 300);
}
}  // namespace

std::optional<util::Json> getSnmpDeviceById(SnmpDatabase& store, std::int64_t id) {
  return readOne(store, std::string("SELECT ") + kFullColumns + " FROM snmp_devices WHERE id = ?", RowForm::Full,
                 [&](util::Statement& s) { s.bind(1, id); });
}

std::optional<util::Json> getSnmpDeviceBySwitchId(SnmpDatabase& store, std::int64_t switchId) {
  return readOne(store, std::string("SELECT ") + kFullColumns + " FROM snmp_devices WHERE switch_id = ?",
                 RowForm::Full, [&](util::Statement& s) { s.bind(1, switchId); });
}

std::optional<util::Json> getSnmpDeviceByIp(SnmpDatabase& store, const std::string& ip) {
  // Several rows may share an address; the oldest row answers.
  return readOne(store, std::string("SELECT ") + kShortColumns + " FROM snmp_devices WHERE ip = ? ORDER BY id LIMIT 1",
                 RowForm::Short, [&](util::Statement& s) { s.bind(1, ip); });
}

std::vector<util::Json> getAllSnmpDevices(SnmpDatabase& store) {
  std::lock_guard hold(store.lock);
  auto statement = store.db.prepare(std::string("SELECT ") + kFullColumns + " FROM snmp_devices ORDER BY name");
  std::vector<util::Json> rows;
  while (statement.step()) rows.push_back(buildRow(statement, RowForm::Full, 60));
  return rows;
}

void maskDeviceSecrets(util::Json& row) {
  for (const char* key : {"snmp_community", "v3_auth_password", "v3_priv_password"}) {
    auto it = row.find(key);
    if (it != row.end() && it->is_string()) *it = core::maskPassword(it->get<std::string>());
  }
}

}  // namespace snmp::store
