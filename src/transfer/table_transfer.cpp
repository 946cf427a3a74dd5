// Table export and import. The exports read whole tables into one document (the tables are
// small); the imports write inside one transaction so that the other programs, which share
// the databases, never see half an import.
#include "transfer/table_transfer.hpp"

#include <filesystem>
#include <vector>

#include "core/auth.hpp"
#include "core/databases.hpp"
#include "core/secret_cipher.hpp"
#include "mail/email_config.hpp"
#include "mail/email_settings_file.hpp"
#include "shared/data_folder.hpp"
#include "syslog_analytics/reload_signal.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace fs = std::filesystem;

namespace transfer {
namespace {
using util::consoleLine;

// Prefix for every console line of the device export and import. The settings import's member
// mapping in replaceMembers also uses the settings prefix.
const std::string kDevicesTag = "[Network Devices Backup] ";
const std::string kSettingsTag = "[System Settings Backup] ";

// Local time in ISO form, taken once per export and stored as "exported_at" in the device and user
// exports, and inside the metadata of the settings and mail exports.
std::string exportTime() { return util::formatIsoLocal(util::SystemClock::now()); }

// Tab, line feed, carriage return, quotes, semicolon, backslash, backquote and vertical bar
// removed at both ends.
std::string sanitizedText(const util::Json& object, std::string_view key) {
  return util::trimChars(util::requireString(object, key), "\t\n\r\"';\\`|");
}

// Every text column in the exports goes through this, so surrounding blanks in stored values never
// reach the exported document.
std::string text(const util::Row& row, std::size_t i) { return util::trimBlank(row[i]); }

// Collects the first column of each row that the query returns for `id` as integers. An owner with
// no members yields an empty array, not a missing key.
util::Json idList(util::Database& db, std::string_view sql, std::int64_t id) {
  util::Json ids = util::Json::array();
  for (const auto& row : db.query(sql, {id})) ids.push_back(row.integer(0));
  return ids;
}

// Membership rows are written only for switch ids that this lookup finds in the current database.
bool deviceExists(util::Database& db, std::int64_t id) {
  return db.queryOne("SELECT id FROM switches WHERE id = ?", {id}).has_value();
}

// Replaces a group's or profile's members with the ids that exist in this database.
void replaceMembers(util::Database& db, const util::Json& object, std::string_view deleteSql, std::string_view insertSql,
                    std::int64_t ownerId, const std::string& label) {
  // A group or profile without "device_ids" keeps its current members. A present but empty array
  // deletes them all and inserts none.
  if (!object.contains("device_ids")) return;
  const util::Json& ids = object.at("device_ids");
  // This throw is not caught here, so it aborts the whole settings import in its caller.
  if (!ids.is_array()) throw std::invalid_argument("device_ids must be a list of device ids");
  db.execute(deleteSql, {ownerId});
  for (const auto& element : ids) {
    // An element that is not an integer is looked up as id 0. It is mapped only if a switch with
    // id 0 exists; otherwise it is logged as not found. Ids are used as they are, not translated
    // from the exporting database.
    const std::int64_t d = element.is_number_integer() ? element.get<std::int64_t>() : 0;
    if (deviceExists(db, d)) {
      db.execute(insertSql, {ownerId, d});
      consoleLine(kSettingsTag + "  Mapped device ID " + std::to_string(d) + " to " + label);
    } else {
      consoleLine(kSettingsTag + "  WARNING: Device ID " + std::to_string(d) + " not found, skipping mapping");
    }
  }
}

// One device as read from an import file. The two integers default to 0, but readDevice always
// sets both.
struct DeviceFields {
  std::string ip, name, username, password, enablePassword, protocol, deviceType, deviceModel, backupSchedule,
      backupOptions;
  std::int64_t port = 0, syslogEnabled = 0;
};

// Reads the twelve keys of a device object; "key not found: <key>" when one is missing.
DeviceFields readDevice(const util::Json& device) {
  // A non-object is reported as if its first key were missing, so it gives the same message as an
  // object without "ip".
  if (!device.is_object()) throw std::invalid_argument("key not found: ip");
  // Keys are read in this order, so the message names the first missing or mistyped key.
  DeviceFields f;
  f.ip = sanitizedText(device, "ip");
  f.name = sanitizedText(device, "name");
  f.username = sanitizedText(device, "username");
  f.password = sanitizedText(device, "password");
  f.enablePassword = sanitizedText(device, "enable_password");
  f.port = util::requireInt(device, "port");
  f.protocol = sanitizedText(device, "protocol");
  f.deviceType = sanitizedText(device, "device_type");
  f.deviceModel = sanitizedText(device, "device_model");
  f.backupSchedule = sanitizedText(device, "backup_schedule");
  f.backupOptions = sanitizedText(device, "backup_options");
  f.syslogEnabled = util::requireInt(device, "syslog_enabled");
  return f;
}

// Adds or updates one device by address; true when it was added.
bool writeDevice(util::Database& db, DeviceFields f) {
  // Taken by value so the passwords can be replaced by the output of core::encryptPassword before
  // either statement stores them.
  f.password = core::encryptPassword(f.password);
  f.enablePassword = core::encryptPassword(f.enablePassword);
  // Devices are matched by address, not by id. An update keeps the row's id and last_backup,
  // because neither is in the SET list.
  if (db.queryOne("SELECT id FROM switches WHERE ip = ?", {f.ip})) {
    consoleLine(kDevicesTag + "Updating existing device: " + f.name + " (" + f.ip + ")");
    db.execute(
        "UPDATE switches SET name = ?, username = ?, password = ?, enable_password = ?, port = ?, protocol = ?, "
        "device_type = ?, device_model = ?, backup_schedule = ?, backup_options = ?, syslog_enabled = ? WHERE ip = ?",
        {f.name, f.username, f.password, f.enablePassword, f.port, f.protocol, f.deviceType, f.deviceModel,
         f.backupSchedule, f.backupOptions, f.syslogEnabled, f.ip});
    // false means updated. The import counts it as "updated", not "added".
    return false;
  }
  consoleLine(kDevicesTag + "Adding new device: " + f.name + " (" + f.ip + ")");
  db.execute(
      "INSERT INTO switches (name, ip, username, password, enable_password, port, protocol, device_type, "
      "device_model, backup_schedule, backup_options, syslog_enabled) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {f.name, f.ip, f.username, f.password, f.enablePassword, f.port, f.protocol, f.deviceType, f.deviceModel,
       f.backupSchedule, f.backupOptions, f.syslogEnabled});
  return true;
}

// An import that wipes the table first must not find a bad device after the wipe.
std::optional<std::string> firstInvalidDevice(const util::Json& devices) {
  for (std::size_t i = 0; i < devices.size(); ++i) {
    try {
      readDevice(devices[i]);
    } catch (const std::exception& e) {
      return "Device " + std::to_string(i + 1) + " of the file cannot be imported (" + e.what() +
             "); nothing was changed";
    }
  }
  return std::nullopt;
}
}  // namespace

util::Json exportDevicesReply() {
  try {
    consoleLine(kDevicesTag + "Export requested");
    // Answers before any query when the main database is not set up.
    if (!core::mainDbConfigured()) return util::failureReply("Database not connected");
    // Passwords are read as stored and exported without decrypting. The "id" and "last_backup"
    // fields are ignored by the import.
    const auto rows = core::mainDb().query(
        "SELECT id, name, ip, username, password, enable_password, port, protocol, device_type, device_model, "
        "backup_schedule, last_backup, backup_options, syslog_enabled FROM switches ORDER BY name");
    consoleLine(kDevicesTag + "Found " + std::to_string(rows.size()) + " device(s) to export");
    util::Json devices = util::Json::array();
    for (const auto& row : rows) {
      util::Json d = util::Json::object();
      d["id"] = row.integer(0);
      d["name"] = text(row, 1);
      d["ip"] = text(row, 2);
      d["username"] = text(row, 3);
      d["password"] = text(row, 4);
      d["enable_password"] = text(row, 5);
      d["port"] = row.integer(6);
      d["protocol"] = text(row, 7);
      d["device_type"] = text(row, 8);
      d["device_model"] = text(row, 9);
      d["backup_schedule"] = text(row, 10);
      d["last_backup"] = text(row, 11);
      d["backup_options"] = text(row, 12);
      d["syslog_enabled"] = row.integer(13);
      devices.push_back(std::move(d));
    }
    util::Json reply = util::Json::object();
    reply["success"] = true;
    // The count is taken before `devices` is moved into the reply.
    reply["count"] = devices.size();
    reply["devices"] = std::move(devices);
    reply["exported_at"] = exportTime();
    consoleLine(kDevicesTag + "Export successful: " + std::to_string(rows.size()) + " device(s)");
    return reply;
  } catch (const std::exception& e) {
    consoleLine(std::string("[ERROR] Failed to export network devices: ") + e.what());
    return util::failureReply(e.what());
  }
}

util::Json importDevicesReply(const std::string& body, const std::function<void()>& syncAllDevicesToSnmp) {
  try {
    consoleLine(kDevicesTag + "Import requested");
    if (!core::mainDbConfigured()) return util::failureReply("Database not connected");
    const util::Json parsed = util::parseJson(body);
    if (!parsed.is_object() || !parsed.contains("devices")) return util::failureReply("Missing 'devices' field in request");
    // Absent "wipe_first" means add and update only, and existing devices that are not in the file
    // stay.
    const bool wipeFirst = util::optBool(parsed, "wipe_first", false);
    const util::Json& devices = parsed.at("devices");
    if (!devices.is_array()) return util::failureReply("Invalid data format: 'devices' must be an array");
    // An empty list fails before any change, so an empty file cannot empty the table even with
    // wipe_first.
    if (devices.empty()) return util::failureReply("No devices found in file");

    std::vector<std::string> missing;
    for (const char* key : {"ip", "name", "username", "password", "port", "device_type"})
      if (!devices[0].is_object() || !devices[0].contains(key)) missing.emplace_back(key);
    if (!missing.empty()) {
      const std::string message = "Invalid network devices backup file format. Missing required fields: " +
                                  util::join(missing, ", ") +
                                  ". This might be a different backup file type (e.g., syslog messages, email config, etc.).";
      consoleLine(kDevicesTag + "Validation failed: " + message);
      return util::failureReply(message);
    }
    // Validation for a wipe runs before the transaction opens, so a bad file leaves the table
    // untouched and takes no write.
    if (wipeFirst) {
      if (auto problem = firstInvalidDevice(devices)) {
        consoleLine(kDevicesTag + "Validation failed: " + *problem);
        return util::failureReply(*problem);
      }
    }

    util::Database& db = core::mainDb();
    // The delete and every write below happen inside this transaction. Only the commit further
    // down makes them permanent. The early return after a failed delete leaves it uncommitted.
    util::Transaction transaction(db);
    if (wipeFirst) {
      consoleLine(kDevicesTag + "Wiping existing devices table before import (wipe_first=true)");
      try {
        db.execute("DELETE FROM switches");
      } catch (const std::exception& e) {
        consoleLine(std::string("[ERROR] Failed to clear existing devices: ") + e.what());
        return util::failureReply(std::string("Failed to clear existing devices: ") + e.what());
      }
      consoleLine(kDevicesTag + "✓ Existing devices cleared successfully");
    }
    consoleLine(kDevicesTag + "Processing " + std::to_string(devices.size()) + " device(s) for import");
    std::int64_t added = 0, updated = 0, skipped = 0;
    for (const auto& device : devices) {
      try {
        // readDevice runs again here even after the pre-check, because the pre-check keeps no
        // results.
        if (writeDevice(db, readDevice(device))) ++added;
        else ++updated;
      } catch (const std::exception& e) {
        // After a wipe every device was checked; a write that still fails undoes the import.
        if (wipeFirst) throw std::runtime_error(std::string("import undone, nothing was changed: ") + e.what());
        consoleLine(std::string("[WARNING] Skipped device due to error: ") + e.what());
        ++skipped;
      }
    }
    // The syslog reload and SNMP sync below run only after this commit has succeeded.
    transaction.commit();

    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["added"] = added;
    reply["updated"] = updated;
    reply["skipped"] = skipped;
    // Each device raises exactly one counter unless the loop throws, so the total equals the
    // number of elements. For example, 3 added, 2 updated and 1 skipped give 6 for a six-device
    // file.
    reply["total"] = added + updated + skipped;
    consoleLine(kDevicesTag + "Import complete: Added=" + std::to_string(added) + ", Updated=" + std::to_string(updated) +
                ", Skipped=" + std::to_string(skipped));
    // Nothing is reloaded or synced when every device was skipped.
    if (added + updated > 0) {
      consoleLine(kDevicesTag + "Triggering syslog service to reload device whitelist...");
      // The reply records what triggerSyslogReload returned. That result does not change
      // "success".
      reply["syslog_reload_triggered"] = syslog_analytics::triggerSyslogReload();
      consoleLine(kDevicesTag + "Syncing devices to SNMP database...");
      try {
        // An empty std::function is reported through the same catch as a sync that throws. Either
        // way the import still succeeds, with "snmp_sync" set to false.
        if (!syncAllDevicesToSnmp) throw std::runtime_error("SNMP store not available");
        syncAllDevicesToSnmp();
        reply["snmp_sync"] = true;
        consoleLine(kDevicesTag + "✓ SNMP sync complete");
      } catch (const std::exception& e) {
        reply["snmp_sync"] = false;
        consoleLine(kDevicesTag + "⚠ SNMP sync failed: " + e.what());
      }
    }
    return reply;
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[ERROR] Failed to import network devices: " + message);
    return util::failureReply(message);
  }
}

util::Json exportSystemSettingsReply() {
  try {
    consoleLine(kSettingsTag + "Export requested");
    if (!core::mainDbConfigured()) return util::failureReply("Database not connected");
    util::Database& db = core::mainDb();
    util::Json settings = util::Json::object();
    // This metadata is written on export. The import requires the "metadata" key but never reads
    // its contents.
    settings["metadata"] = {{"version", "1.0"}, {"exported_at", exportTime()}, {"exported_from", "Velmora"}};
    util::Json groups = util::Json::array();
    for (const auto& row : db.query("SELECT id, name, description FROM device_groups ORDER BY name")) {
      util::Json g = util::Json::object();
      g["id"] = row.integer(0);
      g["name"] = text(row, 1);
      g["description"] = text(row, 2);
      // Membership is exported as switch ids from this database. The import maps them to whatever
      // switches have those ids there.
      g["device_ids"] = idList(db, "SELECT switch_id FROM device_group_map WHERE group_id = ?", row.integer(0));
      groups.push_back(std::move(g));
    }
    util::Json profiles = util::Json::array();
    for (const auto& row : db.query("SELECT id, name, description, schedule_type, schedule_time, schedule_day, "
                                    "last_run, next_run, enabled FROM backup_profiles ORDER BY name")) {
      util::Json p = util::Json::object();
      p["id"] = row.integer(0);
      p["name"] = text(row, 1);
      p["description"] = text(row, 2);
      p["schedule_type"] = text(row, 3);
      p["schedule_time"] = text(row, 4);
      p["schedule_day"] = text(row, 5);
      p["last_run"] = text(row, 6);
      p["next_run"] = text(row, 7);
      p["enabled"] = row.integer(8);
      p["device_ids"] = idList(db, "SELECT switch_id FROM switch_profile_map WHERE profile_id = ?", row.integer(0));
      profiles.push_back(std::move(p));
    }
    // Counts are taken before the arrays are moved into `settings`.
    const std::size_t n = groups.size(), m = profiles.size();
    settings["device_groups"] = std::move(groups);
    settings["backup_profiles"] = std::move(profiles);
    consoleLine(kSettingsTag + "Exported:");
    consoleLine("  - Device Groups: " + std::to_string(n));
    consoleLine("  - Backup Profiles: " + std::to_string(m));
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["settings"] = std::move(settings);
    reply["counts"] = {{"device_groups", n}, {"backup_profiles", m}};
    return reply;
  } catch (const std::exception& e) {
    consoleLine(std::string("[ERROR] Failed to export system settings: ") + e.what());
    return util::failureReply(e.what());
  }
}

util::Json importSystemSettingsReply(const std::string& body) {
  try {
    consoleLine(kSettingsTag + "Import requested");
    if (!core::mainDbConfigured()) return util::failureReply("Database not connected");
    const util::Json parsed = util::parseJson(body);
    if (!parsed.is_object() || !parsed.contains("metadata") || !parsed.contains("device_groups") ||
        !parsed.contains("backup_profiles"))
      return util::failureReply("Invalid backup file format");
    const util::Json& groups = parsed.at("device_groups");
    const util::Json& profiles = parsed.at("backup_profiles");
    // Both lists are checked before the transaction opens, so a malformed file takes no write.
    if (!groups.is_array() || !profiles.is_array()) return util::failureReply("Invalid backup file format");

    util::Database& db = core::mainDb();
    util::Transaction transaction(db);
    std::int64_t n = 0, m = 0;
    for (const auto& group : groups) {
      // A non-object group or profile throws out of the loop. The outer catch skips the commit, so
      // the first bad entry cancels the whole settings import, including the groups already
      // written.
      if (!group.is_object()) throw std::invalid_argument("key not found: name");
      // Unlike device fields, group and profile names are only trimmed of blanks. They are the
      // match key below.
      const std::string name = util::trimBlank(util::requireString(group, "name"));
      const std::string description = util::trimBlank(util::requireString(group, "description"));
      std::int64_t id = 0;
      // Groups are matched by trimmed name. A match keeps its id and gets the file's description.
      if (auto found = db.queryOne("SELECT id FROM device_groups WHERE name = ?", {name})) {
        id = found->integer(0);
        db.execute("UPDATE device_groups SET description = ? WHERE name = ?", {description, name});
        consoleLine(kSettingsTag + "Updated device group: " + name + " (ID: " + std::to_string(id) + ")");
      } else {
        db.execute("INSERT INTO device_groups (name, description) VALUES (?, ?)", {name, description});
        // Read right after the insert, before any other statement runs on this connection.
        id = db.lastInsertRowid();
        consoleLine(kSettingsTag + "Created device group: " + name + " (ID: " + std::to_string(id) + ")");
      }
      // Counted before its members are replaced. A throw in replaceMembers still cancels
      // everything through the missing commit.
      ++n;
      replaceMembers(db, group, "DELETE FROM device_group_map WHERE group_id = ?",
                     "INSERT INTO device_group_map (group_id, switch_id) VALUES (?, ?)", id, "group '" + name + "'");
    }
    for (const auto& profile : profiles) {
      if (!profile.is_object()) throw std::invalid_argument("key not found: name");
      const std::string name = util::trimBlank(util::requireString(profile, "name"));
      const std::string description = util::trimBlank(util::optString(profile, "description"));
      const std::string type = util::trimBlank(util::requireString(profile, "schedule_type"));
      const std::string time = util::trimBlank(util::requireString(profile, "schedule_time"));
      const std::string day = util::trimBlank(util::optString(profile, "schedule_day"));
      // Read before the schedule_time check, so a profile that is about to be skipped still fails
      // the import if "enabled" is missing or not an integer.
      const std::int64_t enabled = util::requireInt(profile, "enabled");
      // A blank time skips the profile: it is neither counted nor written, and its existing
      // members stay as they are.
      if (time.empty()) {
        consoleLine(kSettingsTag + "Skipping profile '" + name + "' - missing schedule_time");
        continue;
      }
      std::int64_t id = 0;
      // Profiles are matched by trimmed name. An update leaves last_run and next_run as stored.
      if (auto found = db.queryOne("SELECT id FROM backup_profiles WHERE name = ?", {name})) {
        id = found->integer(0);
        db.execute("UPDATE backup_profiles SET description = ?, schedule_type = ?, schedule_time = ?, schedule_day = ?, "
                   "enabled = ? WHERE name = ?",
                   {description, type, time, day, enabled, name});
        consoleLine(kSettingsTag + "Updated backup profile: " + name + " (ID: " + std::to_string(id) + ")");
      } else {
        db.execute("INSERT INTO backup_profiles (name, description, schedule_type, schedule_time, schedule_day, enabled) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {name, description, type, time, day, enabled});
        id = db.lastInsertRowid();
        consoleLine(kSettingsTag + "Created backup profile: " + name + " (ID: " + std::to_string(id) + ")");
      }
      // Groups are all written before any profile, and each owner's members are replaced right
      // after its row is written.
      ++m;
      replaceMembers(db, profile, "DELETE FROM switch_profile_map WHERE profile_id = ?",
                     "INSERT INTO switch_profile_map (profile_id, switch_id) VALUES (?, ?)", id, "profile '" + name + "'");
    }
    transaction.commit();
    consoleLine(kSettingsTag + "Import complete:");
    consoleLine("  - Device Groups: " + std::to_string(n));
    consoleLine("  - Backup Profiles: " + std::to_string(m));
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["imported"] = {{"device_groups", n}, {"backup_profiles", m}};
    reply["message"] = "System settings imported successfully";
    return reply;
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[ERROR] Failed to import system settings: " + message);
    return util::failureReply(message);
  }
}

util::Json exportUsersReply() {
  try {
    consoleLine("[User Management Backup] Export requested");
    // The users database is reached through a pointer; null means it is not connected.
    util::Database* db = core::usersDb();
    if (!db) return util::failureReply("Users database not connected");
    util::Json users = util::Json::array();
    for (const auto& row : db->query("SELECT id, username, password_hash, salt, role, created_at, last_login, is_active "
                                     "FROM users ORDER BY username")) {
      util::Json u = util::Json::object();
      u["id"] = row.integer(0);
      u["username"] = text(row, 1);
      u["password_hash"] = text(row, 2);
      u["salt"] = text(row, 3);
      u["role"] = text(row, 4);
      u["created_at"] = text(row, 5);
      u["last_login"] = text(row, 6);
      const std::string active = text(row, 7);
      // A stored "1" or any letter case of "true" exports as true. Every other value, including
      // "0", exports as false.
      u["is_active"] = active == "1" || util::toLower(active) == "true";
      users.push_back(std::move(u));
    }
    util::Json reply = util::Json::object();
    reply["success"] = true;
    const std::size_t n = users.size();
    reply["users"] = std::move(users);
    reply["count"] = n;
    reply["exported_at"] = exportTime();
    consoleLine("[User Management Backup] Export successful: " + std::to_string(n) + " user(s)");
    return reply;
  } catch (const std::exception& e) {
    consoleLine(std::string("[ERROR] Failed to export user management: ") + e.what());
    return util::failureReply(e.what());
  }
}

util::Json importUsersReply(const std::string& body) {
  // Declared outside the try so the catch can tell whether a transaction is open and roll it back.
  util::Database* db = nullptr;
  bool open = false;
  try {
    consoleLine("[User Management Backup] Import requested");
    db = core::usersDb();
    if (!db) return util::failureReply("Users database not connected");
    const util::Json parsed = util::parseJson(body);
    if (!parsed.is_object() || !parsed.contains("users")) return util::failureReply("Missing 'users' field in request");
    const util::Json& users = parsed.at("users");
    if (!users.is_array()) return util::failureReply("Invalid data format: 'users' must be an array");
    if (users.empty()) return util::failureReply("No users found in file");

    // Opened by hand here instead of through util::Transaction. In SQLite, IMMEDIATE takes the
    // write lock at the start, so a busy database fails before any row is read.
    db->exec("BEGIN IMMEDIATE TRANSACTION");
    // Set only after BEGIN succeeds, so a failed BEGIN is never rolled back.
    open = true;
    std::int64_t imported = 0, updated = 0, skipped = 0;
    for (const auto& user : users) {
      try {
        // Each user's failure is caught by the inner handler and counted as skipped. The outer
        // catch sees only failures of BEGIN, COMMIT, parsing or the checks before them.
        if (!user.is_object()) throw std::invalid_argument("key not found: username");
        const std::string name = util::requireString(user, "username");
        const std::string hash = util::requireString(user, "password_hash");
        std::string salt = util::optString(user, "salt");
        // A missing role defaults to "viewer", and a missing is_active to active ("1").
        const std::string role = util::optString(user, "role", "viewer");
        const std::string active = util::optBool(user, "is_active", true) ? "1" : "0";
        // Compared in lower case, so "Admin" and "ADMIN" are skipped as well, and count as
        // skipped.
        if (util::toLower(name) == "admin") {
          consoleLine("[User Import] Skipping admin user (protected)");
          ++skipped;
          continue;
        }
        // Column 1, the stored hash, is compared with the file's hash below to decide whether
        // sessions end.
        if (auto found = db->queryOne("SELECT id, password_hash FROM users WHERE username = ?", {name})) {
          // An empty salt leaves the stored salt in place and replaces only the hash, role and
          // active flag.
          if (!salt.empty())
            db->execute("UPDATE users SET password_hash = ?, salt = ?, role = ?, is_active = ? WHERE username = ?",
                        {hash, salt, role, active, name});
          else
            db->execute("UPDATE users SET password_hash = ?, role = ?, is_active = ? WHERE username = ?",
                        {hash, role, active, name});
          // A changed password or a disabled account ends the user's sessions.
          if ((*found)[1] != hash || active == "0")
            db->execute("DELETE FROM sessions WHERE user_id = ?", {found->integer(0)});
          // Counted once the UPDATE statement succeeds, even when no session is deleted.
          ++updated;
          consoleLine("[User Import] Updated user: " + name);
        } else {
          // A new user whose file entry has a salt is stored with that salt and is not asked to
          // change the password.
          std::string mustChange = "0";
          if (salt.empty()) {
            salt = core::generateSalt();
            consoleLine("[User Import] User " + name + " imported without salt - password reset required");
            mustChange = "1";
          }
          // created_at comes from SQLite's datetime('now'), which is UTC, not the local time used
          // in exports.
          db->execute("INSERT INTO users (username, password_hash, salt, role, is_active, must_change_password, created_at) "
                      "VALUES (?, ?, ?, ?, ?, ?, datetime('now'))",
                      {name, hash, salt, role, active, mustChange});
          ++imported;
          consoleLine("[User Import] Added new user: " + name);
        }
      } catch (const std::exception& e) {
        consoleLine(std::string("[WARNING] Skipped user due to error: ") + e.what());
        ++skipped;
      }
    }
    // Cleared only after COMMIT returns. If COMMIT throws, `open` is still true and the catch
    // rolls back.
    db->exec("COMMIT");
    open = false;
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["imported"] = imported;
    reply["updated"] = updated;
    reply["skipped"] = skipped;
    consoleLine("[User Management Backup] Import complete: Imported=" + std::to_string(imported) +
                ", Updated=" + std::to_string(updated) + ", Skipped=" + std::to_string(skipped));
    return reply;
  } catch (const std::exception& e) {
    // A rollback that fails itself is swallowed, and the reply reports the original error.
    if (open && db) {
      try {
        db->exec("ROLLBACK");
      } catch (const std::exception&) {
        // the failure being answered matters more
      }
    }
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[ERROR] Failed to import user management: " + message);
    return util::failureReply(message);
  }
}

util::Json exportEmailConfigReply() {
  try {
    consoleLine("[Email Config Export] Starting export...");
    util::Json settings = util::Json::object();
    const fs::path path = mail::getEmailConfigPath();
    // A missing or non-regular path exports an empty object with count 0 instead of failing.
    if (util::isRegularFile(path)) {
      const auto content = util::readFile(path);
      // A file that exists but cannot be read fails the export, rather than being treated as
      // empty.
      if (!content) throw std::runtime_error("cannot open " + path.string());
      settings = util::parseJson(*content);
      // An older file may still hold the password in the clear; it leaves enciphered.
      if (settings.is_object() && settings.contains("password") && settings.at("password").is_string())
        settings["password"] = core::encryptPassword(settings.at("password").get<std::string>());
      consoleLine("[Email Config Export] Loaded email config from file");
    } else {
      consoleLine("[Email Config Export] No email config file found, exporting empty settings");
    }
    util::Json document = util::Json::object();
    document["metadata"] = {{"export_date", exportTime()}, {"version", "1.0"}, {"type", "email_configuration"}};
    // A file that parses to something other than an object is exported as it is, with a count of
    // 0.
    const std::size_t n = settings.is_object() ? settings.size() : 0;
    document["email_settings"] = std::move(settings);
    consoleLine("[Email Config Export] Exported " + std::to_string(n) + " email settings");
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["settings"] = std::move(document);
    reply["count"] = n;
    return reply;
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[Email Config Export] Error: " + message);
    return util::failureReply(message);
  }
}

util::Json importEmailConfigReply(const std::string& body) {
  try {
    consoleLine("[Email Config Import] Starting import...");
    const util::Json parsed = util::parseJson(body);
    // "metadata" must be present but is not read.
    if (!parsed.is_object() || !parsed.contains("metadata") || !parsed.contains("email_settings"))
      return util::failureReply("Invalid email configuration backup file format");
    const util::Json& settings = parsed.at("email_settings");
    if (!settings.is_object()) return util::failureReply("Invalid email_settings format - expected object");
    // All writing is done by mail::importEmailSettings. A throw from it becomes the failure reply
    // below.
    mail::importEmailSettings(settings);
    // The reported count is the number of top-level keys in "email_settings". For example, four
    // keys give "imported": 4.
    const std::size_t n = settings.size();
    consoleLine("[Email Config Import] Successfully imported " + std::to_string(n) + " email settings");
    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["imported"] = n;
    reply["message"] = "Email configuration imported successfully";
    return reply;
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    consoleLine("[Email Config Import] Error: " + message);
    return util::failureReply(message);
  }
}

}  // namespace transfer
