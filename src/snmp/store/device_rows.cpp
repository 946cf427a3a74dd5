// Reading snmp_devices rows into SnmpDeviceRow objects: one column list, one builder that
// reads the cells by column name.
#include "snmp/store/device_rows.hpp"

#include <mutex>

#include "core/secret_cipher.hpp"
#include "util/json.hpp"

namespace snmp::store {
namespace {

// buildRow reads the cells by name, so this list fixes what is read, while the order of the JSON
// keys comes from buildRow. The 29 columns end with created_at and updated_at.
constexpr const char* kFullColumns =
    "id, switch_id, ip, name, snmp_enabled, snmp_community, snmp_version, snmp_port, poll_interval, last_poll, "
    "status, last_error, sys_descr, sys_name, sys_location, sys_contact, sys_uptime, vendor, cpu_usage, mem_used, "
    "mem_free, v3_user, v3_auth_protocol, v3_auth_password, v3_priv_protocol, v3_priv_password, v3_security_level, "
    "created_at, updated_at";
// These are the first 21 full columns, without the v3 and time-stamp columns; the short form
// returns before reading those.
constexpr const char* kShortColumns =
    "id, switch_id, ip, name, snmp_enabled, snmp_community, snmp_version, snmp_port, poll_interval, last_poll, "
    "status, last_error, sys_descr, sys_name, sys_location, sys_contact, sys_uptime, vendor, cpu_usage, mem_used, "
    "mem_free";

enum class RowForm { Full, Short };

util::Json buildRow(const NamedCells& c, RowForm form, std::int64_t pollFallback) {
  util::Json row = util::Json::object();
  row["id"] = c.integer("id", 0);
  row["switch_id"] = c.integer("switch_id", 0);
  row["ip"] = c.text("ip");
  row["name"] = c.text("name");
  row["snmp_enabled"] = c.integer("snmp_enabled", 0) == 1;
  // The short row is read for status and last poll only: no secret goes into it.
  const std::string community = c.text("snmp_community");
  // The full row decrypts the community. The short row masks the stored text instead, so it never
  // carries the secret, decrypted or not.
  row["snmp_community"] = form == RowForm::Full ? core::decryptPassword(community) : core::maskPassword(community);
  row["snmp_version"] = c.text("snmp_version");
  row["snmp_port"] = c.integer("snmp_port", 161);
  // The fallback comes from the caller: 300 from readOne (look-ups by id, inventory id and
  // address) and 60 from getAllSnmpDevices.
  row["poll_interval"] = c.integer("poll_interval", pollFallback);
  for (const char* key : {"last_poll", "status", "last_error", "sys_descr", "sys_name", "sys_location", "sys_contact",
                          "sys_uptime", "vendor"})
    row[key] = c.text(key);
  // -1 is the fallback for the metrics when the cell gives no integer.
  for (const char* key : {"cpu_usage", "mem_used", "mem_free"}) row[key] = c.integer(key, -1);
  if (form == RowForm::Short) return row;
  row["v3_user"] = c.text("v3_user");
  row["v3_auth_protocol"] = c.text("v3_auth_protocol");
  row["v3_auth_password"] = core::decryptPassword(c.text("v3_auth_password"));
  row["v3_priv_protocol"] = c.text("v3_priv_protocol");
  row["v3_priv_password"] = core::decryptPassword(c.text("v3_priv_password"));
  for (const char* key : {"v3_security_level", "created_at", "updated_at"}) row[key] = c.text(key);
  return row;
}

template <typename Bind>
std::optional<util::Json> readOne(SnmpDatabase& store, const std::string& sql, RowForm form, Bind&& bind) {
  // The lock is held through prepare, step and build. An exception unwinds the lock_guard and
  // reaches the caller uncaught.
  std::lock_guard hold(store.lock);
  auto statement = store.db.prepare(sql);
  bind(statement);
  // Only the first result row is read; the ORDER BY in the SQL decides which one that is.
  if (!statement.step()) return std::nullopt;
  return buildRow(NamedCells(statement), form, 300);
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

std::unordered_map<std::string, SnmpStatusRecord> getSnmpStatusesByIp(SnmpDatabase& store) {
  std::lock_guard hold(store.lock);
  // ORDER BY id together with try_emplace makes the lowest id win for a shared address, matching
  // getSnmpDeviceByIp.
  auto statement = store.db.prepare("SELECT ip, status, last_poll FROM snmp_devices ORDER BY id");
  const NamedCells cells(statement);
  std::unordered_map<std::string, SnmpStatusRecord> records;
  while (statement.step()) {
    // The address as stored, as the look-up by address compares it; NULL matches no address.
    const auto ip = statement.text(0);
    if (!ip) continue;
    // try_emplace keeps the first (lowest id) row of an address.
    records.try_emplace(*ip, SnmpStatusRecord{cells.text("status"), cells.text("last_poll")});
  }
  return records;
}

std::vector<util::Json> getAllSnmpDevices(SnmpDatabase& store) {
  std::lock_guard hold(store.lock);
  auto statement = store.db.prepare(std::string("SELECT ") + kFullColumns + " FROM snmp_devices ORDER BY name");
  const NamedCells cells(statement);
  std::vector<util::Json> rows;
  while (statement.step()) rows.push_back(buildRow(cells, RowForm::Full, 60));
  return rows;
}

void maskDeviceSecrets(util::Json& row) {
  for (const char* key : {"snmp_community", "v3_auth_password", "v3_priv_password"}) {
    auto it = row.find(key);
    // Only keys that are present and hold a string are replaced; absent or non-string keys are
    // left as they are.
    if (it != row.end() && it->is_string()) *it = core::maskPassword(it->get<std::string>());
  }
}

}  // namespace snmp::store
