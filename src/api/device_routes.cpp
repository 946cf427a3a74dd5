// The device inventory: the rows of `switches` that every other part of the system works
// from. Passwords are stored enciphered and never leave the server; adding, changing and
// deleting a device also keeps its backup-profile membership in step, and raises a device
// event (core/device_events.hpp) for the subsystems that keep something per device.
//
// Changes to switches.db that belong together run in one transaction (a device row and
// its profile membership; the delete clean-up, the subscribers' `Removing` part and the
// delete itself), so a failure halfway leaves nothing half done. `Added`, `Changed` and
// `Removed` are raised once the transaction has committed.
#include "api/device_sync_hooks.hpp"
#include "api/request_body.hpp"
#include "api/routes.hpp"
#include "core/databases.hpp"
#include "core/device_events.hpp"
#include "core/secret_cipher.hpp"
#include "jobs/bridge_runner.hpp"
#include "util/console.hpp"
#include "util/database.hpp"
#include "util/json.hpp"
#include "util/json_writer.hpp"
#include "util/strings.hpp"

namespace api {
namespace {
using util::consoleLine;
using util::Json;

// Serves the device inventory: lists and single reads, a connection test run through a Python
// bridge script, and adding, changing and deleting a device and setting its backup profiles. Reads
// show passwords only through core::maskPassword, and writes store typed passwords through
// core::encryptTypedPassword. kMasked is the text the forms show for a stored password; the test
// and the update take it back as "use or keep the stored one". Add and update refuse a name or
// address that another device already has. They then write the row and its switch_profile_map rows
// in one transaction and publish the device event after commit.
constexpr const char* kMasked = "********";
// Used both as the script's --timeout and as the limit given to runBridgeScript.
constexpr int kConnectionTestTimeoutSeconds = 10;

// A password field as the edit form sends it: the mask it was shown means "unchanged".
std::string unlessMasked(const std::string& value) { return value == kMasked ? std::string() : value; }

// ---- lists -----------------------------------------------------------------------------

void listSwitches(const Request&, Answer& res) {
  Json data = Json::array();
  for (const auto& row : core::mainDb().query("SELECT id, name, ip, device_type, protocol, port FROM switches ORDER BY name")) {
    Json device = Json::object();
    device["id"] = row.integer(0);
    device["name"] = util::trimBlank(row[1]);
    device["ip"] = util::trimBlank(row[2]);
    device["device_type"] = util::trimBlank(row[3]);
    device["protocol"] = util::trimBlank(row[4]);
    device["port"] = row.integer(5);
    data.push_back(std::move(device));
  }
  const auto count = static_cast<std::int64_t>(data.size());
  res.jsonText(jsonSuccessCount(data, count));
}

// "online", "offline" or "unknown" from the SNMP store's status text.
std::string deviceStatus(const std::string& snmpStatus) {
  // The match ignores case: "Online" gives online, "ERROR" gives offline, and empty or any other
  // text gives unknown.
  const std::string lower = util::toLower(snmpStatus);
  if (lower == "online") return "online";
  if (lower == "offline" || lower == "error") return "offline";
  return "unknown";
}

// Written as text without a tree: with a thousand devices building the tree cost more than
// the query.
void listNetworkDevices(const Request&, Answer& res) {
  const auto rows = core::mainDb().query(
      "SELECT s.id, s.ip, s.name, s.username, s.password, s.enable_password, s.port, s.protocol, s.device_type, "
      "s.device_model, s.backup_options, s.syslog_enabled, GROUP_CONCAT(DISTINCT spm.profile_id) as profile_ids, "
      "GROUP_CONCAT(DISTINCT bp.name) as profile_names FROM switches s LEFT JOIN switch_profile_map spm ON s.id = "
      "spm.switch_id LEFT JOIN backup_profiles bp ON spm.profile_id = bp.id GROUP BY s.id ORDER BY s.name");
  // Statuses are keyed by address and matched on the trimmed ip column. A device whose address has
  // no record stays "unknown".
  const auto snmpStatuses = getSnmpStatusesByIp();
  std::int64_t online = 0, offline = 0;
  util::JsonTextWriter out;
  out.beginObject().field("success", true).key("data").beginArray();
  for (const auto& row : rows) {
    const std::string ip = util::trimLine(row[1]);
    const std::string name = util::trimLine(row[2]);
    out.beginObject().field("id", row.integer(0)).field("ip", ip).field("name", name).field("hostname", name);
    out.field("username", util::trimLine(row[3]))
        .field("password", core::maskPassword(util::trimLine(row[4])))
        .field("enable_password", core::maskPassword(util::trimLine(row[5])))
        .field("port", row.integer(6))
        .field("protocol", util::trimLine(row[7]))
        .field("device_type", util::trimLine(row[8]))
        .field("device_model", util::trimLine(row[9]));

    std::string profileIds = util::trimBlank(row[12]);
    std::string profileNames = util::trimBlank(row[13]);
    // A device with no profile can come back as the text "NULL" from GROUP_CONCAT, and that is
    // treated as no profile.
    if (profileIds == "NULL") profileIds.clear();
    if (profileNames == "NULL") profileNames.clear();
    std::int64_t firstProfile = 0;
    if (!profileIds.empty()) {
      // profile_id is the first id in the comma list, for example "3,5" gives 3. Text that does
      // not parse gives 0.
      const std::string first = util::trimBlank(profileIds.substr(0, profileIds.find(',')));
      firstProfile = util::parseInt64(first).value_or(0);
    }
    out.field("profile_id", firstProfile).field("profile_ids", profileIds).field("profile_names", profileNames);
    out.field("backup_options", util::trimLine(row[10])).field("syslog_enabled", row.integer(11));

    std::string status = "unknown";
    std::string lastSeen;
    if (const auto record = snmpStatuses.find(ip); record != snmpStatuses.end()) {
      status = deviceStatus(record->second.status);
      lastSeen = record->second.lastPoll;
      // Any status other than online is counted as offline, including "unknown" from unrecognised
      // text. Devices with no record count only in total, so online plus offline can be below
      // total.
      if (status == "online") ++online;
      else ++offline;
    }
    out.field("status", status).field("last_seen", lastSeen).endObject();
  }
  const auto total = static_cast<std::int64_t>(rows.size());
  out.endArray().field("count", total).key("statistics").beginObject();
  out.field("total", total).field("online", online).field("offline", offline).endObject().endObject();
  res.jsonText(out.take());
}

void getNetworkDevice(const Request& req, Answer& res) {
  auto row = core::mainDb().queryOne(
      "SELECT id, ip, name, username, password, enable_password, port, protocol, device_type, device_model, "
      "backup_schedule, backup_options, syslog_enabled FROM switches WHERE id = ?",
      {req.param("id")});
  if (!row) {
    // Answered with HTTP 404, while the other not-found replies in this file use the default
    // status.
    res.json(failureReply("Device not found"), 404);
    return;
  }
  Json device = Json::object();
  device["id"] = row->integer(0);
  device["ip"] = util::trimLine((*row)[1]);
  device["name"] = util::trimLine((*row)[2]);
  device["hostname"] = util::trimLine((*row)[2]);
  device["username"] = util::trimLine((*row)[3]);
  device["password"] = core::maskPassword(util::trimLine((*row)[4]));
  device["enable_password"] = core::maskPassword(util::trimLine((*row)[5]));
  device["port"] = row->integer(6);
  device["protocol"] = util::trimLine((*row)[7]);
  device["device_type"] = util::trimLine((*row)[8]);
  device["device_model"] = util::trimLine((*row)[9]);
  device["backup_schedule"] = util::trimLine((*row)[10]);
  device["backup_options"] = util::trimLine((*row)[11]);
  device["syslog_enabled"] = row->integer(12);
  res.json(device);
}

void availableDevices(const Request& req, Answer& res) {
  // Without editing_group, only devices in no group are listed. With it, the members of that group
  // are listed as well, so the edit form can show them as chosen.
  const std::string editing = req.param("editing_group");
  auto& db = core::mainDb();
  const auto rows =
      editing.empty()
          ? db.query("SELECT s.id, s.name, s.ip FROM switches s LEFT JOIN device_group_map m ON s.id = m.switch_id "
                     "WHERE m.switch_id IS NULL ORDER BY s.name")
          : db.query("SELECT DISTINCT s.id, s.name, s.ip FROM switches s LEFT JOIN device_group_map m ON s.id = "
                     "m.switch_id WHERE m.group_id IS NULL OR m.group_id = ? ORDER BY s.name",
                     {editing});
  Json list = Json::array();
  for (const auto& row : rows) {
    Json device = Json::object();
    device["id"] = row.integer(0);
    device["name"] = util::trimLine(row[1]);
    device["ip"] = util::trimLine(row[2]);
    list.push_back(std::move(device));
  }
  res.json(list);
}

// ---- connection test -------------------------------------------------------------------

// The stored password of a device, for a test sent from the edit form with the mask. A
// read-only user gets it used only towards the device's own address: the test goes to
// any address the body names, and a stored password must not reach a host of the
// viewer's choosing. Operators may change the device (and so its address) anyway.
std::string storedPassword(const Json& body, const std::string& ip, bool mayModify, bool enable = false) {
  // "device_id" must be a JSON integer; otherwise no stored password is used and the test runs
  // with an empty one.
  if (!body.contains("device_id") || !body["device_id"].is_number_integer()) return "";
  auto row = core::mainDb().queryOne(enable ? "SELECT enable_password, ip FROM switches WHERE id = ?"
                                            : "SELECT password, ip FROM switches WHERE id = ?",
                                     {body["device_id"].get<std::int64_t>()});
  if (!row) return "";
  // The stored address and the body's address are compared exactly after trimming blanks; there is
  // no other normalising.
  if (!mayModify && util::trimBlank((*row)[1]) != ip) return "";
  return core::decryptPassword(util::trimBlank((*row)[0]));
}

void testConnection(const Request& req, Answer& res) {
  const Json body = parseBody(req.body);
  const std::string ip = util::requireString(body, "ip");
  const std::int64_t port = util::optInt(body, "port", 22);
  const std::string username = util::requireString(body, "username");
  std::string password = util::requireString(body, "password");
  const std::string deviceType = util::optString(body, "device_type", "cisco_ios");
  const bool mayModify = core::canModifySession(req.session());
  // Only the exact mask is replaced. If no stored password is found, an empty password is sent to
  // the script.
  if (password == kMasked) password = storedPassword(body, ip, mayModify);
  // With an enable password the test also enters privileged mode, so that a passed test
  // means a backup gets as far as the configuration.
  std::string enablePassword = util::optString(body, "enable_password");
  if (enablePassword == kMasked) enablePassword = storedPassword(body, ip, mayModify, true);
  // Any protocol other than "telnet", including none, becomes ssh.
  const std::string protocol = util::optString(body, "protocol") == "telnet" ? "telnet" : "ssh";
  consoleLine("[TEST_CONNECTION] Testing SSH connection to " + ip);

  // A missing interpreter or script is answered as a failure naming the path that was searched.
  const auto bridge = jobs::locateBridgeScript("netmiko_connect.py", jobs::BridgePlace::SearchedFolder);
  if (!bridge.pythonFound) {
    consoleLine("[TEST_CONNECTION] ❌ Embedded Python not found: " + bridge.python);
    res.json(failureReply("Embedded Python not found at: " + bridge.python));
    return;
  }
  if (!bridge.scriptFound) {
    consoleLine("[TEST_CONNECTION] ❌ Script not found: " + bridge.script);
    res.json(failureReply("Netmiko connection script not found at: " + bridge.script));
    return;
  }
  std::vector<std::string> args{"--host",        ip,         "--port",    std::to_string(port),
                                "--username",    username,   "--password", password,
                                "--device-type", deviceType, "--timeout", std::to_string(kConnectionTestTimeoutSeconds),
                                "--protocol",    protocol};
  // The option is passed only when there is an enable password, so a test without one stops at the
  // login.
  if (!enablePassword.empty()) {
    args.push_back("--enable-password");
    args.push_back(enablePassword);
  }
  const auto run = jobs::runBridgeScript(bridge.python, bridge.script, args, kConnectionTestTimeoutSeconds);
  // A run failure is thrown to the wrapper set in registerDeviceRoutes, which was given "Test
  // failed: " as its reply prefix.
  if (!run.failure.empty()) throw std::runtime_error(run.failure);

  // The script's output must be one JSON document. If it cannot be parsed, the raw output is
  // returned in the failure message.
  const Json reply = util::parseJsonOrNull(run.output);
  if (reply.is_discarded()) {
    consoleLine("[TEST_CONNECTION] ❌ Failed to parse Python output");
    res.json(failureReply("Failed to parse test result: " + run.output));
    return;
  }
  // On success the prompt is optional. On failure the script must give an "error" text, or
  // requireString fails the request.
  if (util::requireBool(reply, "success")) {
    consoleLine("[TEST_CONNECTION] ✅ Connection successful");
    Json answer = Json::object();
    answer["success"] = true;
    answer["message"] = "SSH connection successful";
    answer["prompt"] = util::optString(reply, "prompt");
    res.json(answer);
    return;
  }
  const std::string error = util::requireString(reply, "error");
  consoleLine("[TEST_CONNECTION] ❌ Connection failed: " + error);
  res.json(failureReply(error));
}

// ---- add and change --------------------------------------------------------------------

// "profile_id" as the forms send it: a text holding a number; anything else is no profile.
std::int64_t profileIdOf(const Json& body) {
  // An absent, null or blank value gives 0, "4" gives 4 and "abc" gives 0. Callers treat 0 as no
  // profile.
  if (!body.contains("profile_id") || body["profile_id"].is_null()) return 0;
  const std::string text = util::trimBlank(util::optString(body, "profile_id"));
  if (text.empty()) return 0;
  return util::parseInt64(text).value_or(0);
}

// Fields that add and update read alike. The passwords are still as typed here and are enciphered
// only when written.
struct DeviceFields {
  std::string username, password, enablePassword, protocol, deviceType, deviceModel, backupOptions;
  std::int64_t port = 0, syslogEnabled = 0, profileId = 0;
};

DeviceFields readDeviceFields(const Json& body) {
  DeviceFields f;
  f.username = sanitizedText(body, "username");
  f.password = sanitizedText(body, "password");
  f.enablePassword = sanitizedText(body, "enable_password");
  f.protocol = sanitizedText(body, "protocol");
  f.deviceType = sanitizedText(body, "device_type");
  f.deviceModel = sanitizedText(body, "device_model");
  f.backupOptions = sanitizedText(body, "backup_options");
  f.port = util::requireInt(body, "port", 0);
  f.syslogEnabled = util::requireInt(body, "syslog_enabled", 0);
  f.profileId = profileIdOf(body);
  return f;
}

// A name with a control character would reach file names, console lines and the pages;
// the sanitising trim only takes them off the ends.
std::string deviceFieldProblem(const Json& body) {
  return textFieldProblem(body, {{"name", "Device name", kNameLimit, true},
                                 {"ip", "IP address", kNameLimit, true},
                                 {"username", "User name", kNameLimit, true},
                                 {"password", "Password", kSecretLimit},
                                 {"enable_password", "Enable password", kSecretLimit},
                                 {"protocol", "Protocol", kNameLimit, true},
                                 {"device_type", "Device type", kNameLimit, true},
                                 {"device_model", "Device model", kNameLimit, true},
                                 {"backup_options", "Backup options", kTextLimit}});
}

void addDevice(const Request& req, Answer& res) {
  const Json body = parseBody(req.body);
  if (const auto problem = deviceFieldProblem(body); !problem.empty()) {
    res.json(failureReply(problem));
    return;
  }
  const std::string name = sanitizedText(body, "name");
  const std::string ip = sanitizedText(body, "ip");
  // Checked after sanitising, so a name that is only blanks counts as missing.
  if (name.empty() || ip.empty()) {
    res.json(failureReply("Device name and IP address are required"));
    return;
  }
  auto& db = core::mainDb();
  // Name and address are each unique across devices. Both are checked before the transaction
  // begins.
  if (db.queryOne("SELECT id, ip FROM switches WHERE name = ?", {name})) {
    res.json(failureReply("A device with this name already exists. Please use a unique device name."));
    return;
  }
  if (db.queryOne("SELECT id, name FROM switches WHERE ip = ?", {ip})) {
    res.json(failureReply("A device with this IP address already exists. Please use a unique IP address."));
    return;
  }
  const DeviceFields f = readDeviceFields(body);

  std::int64_t id = 0;
  {
    util::Transaction transaction(db);
    db.execute(
        "INSERT INTO switches (name, ip, username, password, enable_password, port, protocol, device_type, "
        "device_model, backup_options, syslog_enabled) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {name, ip, f.username, core::encryptTypedPassword(f.password), core::encryptTypedPassword(f.enablePassword),
         f.port, f.protocol, f.deviceType, f.deviceModel, f.backupOptions, f.syslogEnabled});
    // Read inside the transaction, so this is the inserted row's id. Returning here comes before
    // commit().
    auto idText = db.queryValue("SELECT last_insert_rowid()");
    if (!idText) {
      res.json(failureReply("Failed to get device ID after insert"));
      return;
    }
    id = util::requireInt64(*idText);
    // Only a positive profile id is written. INSERT OR IGNORE keeps an existing pair from failing
    // the insert.
    if (f.profileId > 0)
      db.execute("INSERT OR IGNORE INTO switch_profile_map (profile_id, switch_id) VALUES (?, ?)", {f.profileId, id});
    transaction.commit();
  }

  // Published after commit. Only the "snmp" entry of the outcome is read: a non-empty text is
  // reported as a sync warning, while the device stays added and the reply still succeeds.
  const auto outcome = core::publishDeviceEvent({core::DeviceEvent::Kind::Added, id, ip, name});
  const auto snmp = outcome.find("snmp");
  const std::string syncError = snmp == outcome.end() ? std::string() : snmp->second;

  Json reply = Json::object();
  reply["success"] = true;
  if (syncError.empty()) {
    reply["message"] = "Device added successfully";
    reply["snmp_sync"] = "success";
  } else {
    reply["message"] = "Device added successfully (WARNING: SNMP sync failed)";
    reply["snmp_sync"] = "failed";
    reply["snmp_error"] = syncError;
  }
  res.json(reply);
}

void updateDevice(const Request& req, Answer& res) {
  const std::string id = req.param("id");
  const Json body = parseBody(req.body);
  if (const auto problem = deviceFieldProblem(body); !problem.empty()) {
    res.json(failureReply(problem));
    return;
  }
  const std::string name = sanitizedText(body, "name");
  const std::string ip = sanitizedText(body, "ip");
  if (name.empty() || ip.empty()) {
    res.json(failureReply("Device name and IP address are required"));
    return;
  }
  auto& db = core::mainDb();
  // Excluding the device's own id lets it keep its name and address.
  if (db.queryOne("SELECT id FROM switches WHERE name = ? AND id != ?", {name, id})) {
    res.json(failureReply("Another device with this name already exists. Please use a unique device name."));
    return;
  }
  if (db.queryOne("SELECT id FROM switches WHERE ip = ? AND id != ?", {ip, id})) {
    res.json(failureReply("Another device with this IP address already exists. Please use a unique IP address."));
    return;
  }
  const DeviceFields f = readDeviceFields(body);
  const bool clearPassword = util::optBool(body, "clear_password");
  const bool clearEnable = util::optBool(body, "clear_enable_password");
  const std::string password = unlessMasked(f.password);
  const std::string enablePassword = unlessMasked(f.enablePassword);
  // A password column is written only when a new value is typed or a clear is asked for, and a
  // clear wins over a typed value. For example, the mask without a clear leaves the column as it
  // is, and "" with clear_password true stores an empty text.
  const bool writePassword = !password.empty() || clearPassword;
  const bool writeEnable = !enablePassword.empty() || clearEnable;

  // The placeholders are built in the same order as params, so the optional password clauses must
  // be added in the same order to both.
  std::string sql = "UPDATE switches SET name = ?, ip = ?, username = ?";
  util::SqlParams params = {name, ip, f.username};
  if (writePassword) {
    sql += ", password = ?";
    params.emplace_back(clearPassword ? std::string() : core::encryptTypedPassword(password));
  }
  if (writeEnable) {
    sql += ", enable_password = ?";
    params.emplace_back(clearEnable ? std::string() : core::encryptTypedPassword(enablePassword));
  }
  sql += ", port = ?, protocol = ?, device_type = ?, device_model = ?, backup_options = ?, syslog_enabled = ? WHERE id = ?";
  // The remaining values follow the placeholder order, with id last for the WHERE.
  for (util::SqlValue v : {util::SqlValue(f.port), util::SqlValue(f.protocol), util::SqlValue(f.deviceType),
                           util::SqlValue(f.deviceModel), util::SqlValue(f.backupOptions),
                           util::SqlValue(f.syslogEnabled), util::SqlValue(id)})
    params.push_back(std::move(v));

  std::int64_t changedId = 0;
  {
    util::Transaction transaction(db);
    // A change of a device that does not exist must not pass for a success, nor leave
    // profile rows behind for it.
    if (db.execute(sql, params) == 0) {
      res.json(failureReply("Device not found"));
      return;
    }
    // The row's own id: the path may name it as "007".
    changedId = util::requireInt64(db.queryValue("SELECT id FROM switches WHERE id = ?", {id}).value_or("0"));
    // Membership is replaced by at most one profile. A device that setDeviceProfiles put in
    // several profiles loses the others here.
    db.execute("DELETE FROM switch_profile_map WHERE switch_id = ?", {id});
    if (f.profileId >= 1)
      db.execute("INSERT OR IGNORE INTO switch_profile_map (profile_id, switch_id) VALUES (?, ?)", {f.profileId, id});
    transaction.commit();
  }

  // Published after commit; its outcome is not looked at.
  core::publishDeviceEvent({core::DeviceEvent::Kind::Changed, changedId, ip, name});
  Json reply = Json::object();
  reply["success"] = true;
  reply["message"] = "Device updated successfully";
  res.json(reply);
}

// ---- backup-profile memberships ----------------------------------------------------------

// Sets every backup profile a device is in, {"profile_ids": [1, 3]}: the device dialog
// saves a device through the routes above, which keep one profile only, and then hands the
// whole choice here. The profiles' own rows (schedule, next run) are not touched.
void setDeviceProfiles(const Request& req, Answer& res) {
  const std::string id = req.param("id");
  const Json body = parseBody(req.body);
  const std::vector<std::int64_t> profiles = deviceIdList(body, "profile_ids");
  auto& db = core::mainDb();
  util::Transaction transaction(db);
  // The existence check runs inside the transaction, so a return from here ends without commit().
  auto row = db.queryOne("SELECT id FROM switches WHERE id = ?", {id});
  if (!row) {
    res.json(failureReply("Device not found"));
    return;
  }
  // The row's own id is used for the writes instead of the path text.
  const std::int64_t deviceId = row->integer(0);
  for (const auto profile : profiles) {
    // Every profile is checked before anything is changed, so one unknown id leaves all
    // memberships as they were. An empty list removes the device from every profile.
    if (!db.queryOne("SELECT id FROM backup_profiles WHERE id = ?", {profile})) {
      res.json(failureReply("Backup profile " + std::to_string(profile) + " not found"));
      return;
    }
  }
  db.execute("DELETE FROM switch_profile_map WHERE switch_id = ?", {deviceId});
  for (const auto profile : profiles)
    db.execute("INSERT OR IGNORE INTO switch_profile_map (profile_id, switch_id) VALUES (?, ?)", {profile, deviceId});
  transaction.commit();
  res.json(successMessageReply("Backup profiles of the device updated"));
}

// ---- delete ----------------------------------------------------------------------------

void deleteDevice(const Request& req, Answer& res) {
  const std::string id = req.param("id");
  auto& db = core::mainDb();
  // The row's id is used for the events; the deletes below use the path text.
  auto row = db.queryOne("SELECT ip, name, id FROM switches WHERE id = ?", {id});
  if (!row) {
    res.json(failureReply("Device not found"));
    return;
  }
  const std::string ip = util::trimBlank((*row)[0]);
  const std::string name = util::trimBlank((*row)[1]);
  const std::int64_t deviceId = row->integer(2);
  const auto log = core::deviceCleanupLine;
  using core::deviceCleanupStep;
  log("🗑️  Starting comprehensive cleanup for device '" + name + "' (" + ip + ")");

  {
    util::Transaction transaction(db);
    deviceCleanupStep([&] {
      db.execute("DELETE FROM backups WHERE switch_id = ?", {id});
      log("✅ Deleted backup history for device ID " + id);
    }, "⚠️  Error deleting backup history: ");
    deviceCleanupStep([&] {
      db.execute("DELETE FROM backup_progress WHERE device_id = ?", {id});
      log("✅ Deleted backup progress entries for device ID " + id);
    }, "⚠️  Error deleting backup progress: ");
    deviceCleanupStep([&] {
      db.execute("DELETE FROM backup_log WHERE device_id = ?", {id});
      log("✅ Deleted backup log entries for device ID " + id);
    }, "⚠️  Error deleting backup log: ");
    deviceCleanupStep([&] {
      // The device row still exists at this point, so the sweep on the next statement cannot catch
      // this address; this first delete is the one that removes it.
      db.execute("DELETE FROM ping_results WHERE device_ip = ?", {ip});
      log("✅ Deleted ping results for IP " + ip);
      db.execute("DELETE FROM ping_results WHERE device_ip NOT IN (SELECT ip FROM switches WHERE ip IS NOT NULL)");
    }, "⚠️  Error deleting ping results: ");
    // Other subsystems' rows in switches.db go in the same transaction.
    core::publishDeviceEvent({core::DeviceEvent::Kind::Removing, deviceId, ip, name, &db});
    deviceCleanupStep([&] {
      db.execute("DELETE FROM device_group_map WHERE switch_id = ?", {id});
      log("✅ Deleted device group mappings for device ID " + id);
    }, "⚠️  Error deleting group mappings: ");
    deviceCleanupStep([&] {
      db.execute("DELETE FROM switch_profile_map WHERE switch_id = ?", {id});
      log("✅ Deleted backup profile mappings for device ID " + id);
    }, "⚠️  Error deleting profile mappings: ");
    // The main row is removed last, after every row that refers to it.
    db.execute("DELETE FROM switches WHERE id = ?", {id});
    transaction.commit();
  }

  // Raised only after commit, so subscribers act on a deletion that has been kept.
  core::publishDeviceEvent({core::DeviceEvent::Kind::Removed, deviceId, ip, name});

  log("✅ Deleted main device record from switches table");
  log("✨ Comprehensive cleanup completed successfully for '" + name + "' (" + ip + ")");
  Json reply = Json::object();
  reply["success"] = true;
  reply["message"] = "Device and all associated data deleted successfully";
  res.json(reply);
}

}  // namespace

void registerDeviceRoutes(RouteTable& t) {
  // Reads and the connection test need only a session, and every change needs operator or admin.
  // Because the test is open to read-only users, storedPassword restricts which address a stored
  // password is sent to.
  t.add("GET", "/api/switches", Guard::Session, replyingFailures(listSwitches, "[ERROR] Failed to load switches: "));
  t.add("GET", "/api/network-devices", Guard::Session, replyingFailures(listNetworkDevices));
  t.add("GET", "/api/network-devices/@id", Guard::Session, replyingFailures(getNetworkDevice));
  t.add("GET", "/api/available-devices", Guard::Session, replyingFailures(availableDevices));
  t.add("POST", "/api/network-devices/test-connection", Guard::Session,
        limitedSlowWork(replyingFailures(testConnection, "[TEST_CONNECTION] ❌ Exception: ", "Test failed: ")));
  t.add("POST", "/api/network-devices", Guard::OperatorOrAdmin,
        replyingFailures(addDevice, "[Add Device] ❌ Error adding device: "));
  t.add("PUT", "/api/network-devices/@id", Guard::OperatorOrAdmin, replyingFailures(updateDevice));
  t.add("PUT", "/api/network-devices/@id/profiles", Guard::OperatorOrAdmin,
        replyingFailures(setDeviceProfiles, "", "Error updating backup profiles: "));
  t.add("DELETE", "/api/network-devices/@id", Guard::OperatorOrAdmin, replyingFailures(deleteDevice));
}

}  // namespace api
