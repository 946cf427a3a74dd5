// Poller-wide SNMP settings, the settings test and the overview and diagnostic answers.
//
// The settings file holds whatever object the page last sent; the system reads ten of its
// keys. Its four secret keys are encrypted at rest by saveSnmpConfig and masked in every
// answer, so the page never sees a community or pass phrase; when it sends the mask back
// unchanged the stored value is carried over before the file is written.
#include "snmp/routes/config_replies.hpp"

#include <filesystem>
#include <stdexcept>

#include "core/database_bootstrap.hpp"
#include "core/databases.hpp"
#include "core/secret_cipher.hpp"
#include "core/server_log.hpp"
#include "shared/data_folder.hpp"
#include "snmp/engine/debug.hpp"
#include "snmp/monitoring/poller_config.hpp"
#include "snmp/monitoring/poller_control.hpp"
#include "snmp/queries/connection_test.hpp"
#include "snmp/routes/poller_hooks.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/store/device_sync.hpp"
#include "snmp/store/history.hpp"
#include "util/console.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace snmp::routes {
namespace {
using util::consoleLine;
using util::Json;

// The four keys of the settings document that hold secrets; maskConfigSecrets and unmaskSecrets
// touch only these, and any other key passes through unchanged.
constexpr const char* kSecretKeys[] = {"v2c_community_read", "v2c_community_write", "v3_auth_password",
                                       "v3_priv_password"};

// Uses the error_code overload, so a missing or unreadable path answers false instead of throwing.
bool isRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The document the settings routes see as stored: the file's, or the default.
Json storedDocument(const std::filesystem::path& path) {
  // No file means the default document; a file that exists but does not parse as JSON throws, and
  // each caller decides how to answer that.
  if (!isRegularFile(path)) return snmpConfigDefault();
  return util::parseJson(util::readFileOrThrow(path));
}

// A non-text value (number, null, object) reads as an empty secret; a text value is decrypted and
// may throw if its stored form cannot be decrypted.
std::string plainSecret(const Json& value) {
  if (!value.is_string()) return "";
  return core::decryptPassword(value.get<std::string>());
}

// The fallback message is used only when a failed result carries no message of its own, so a
// thrown error's text always wins.
Json testResult(const queries::ConnectionTestResult& r, const std::string& fallbackError) {
  if (!r.success) return util::failureReply(r.message.empty() ? fallbackError : r.message);
  Json out = Json::object();
  out["success"] = true;
  out["message"] = r.message;
  out["response_time_ms"] = static_cast<std::int64_t>(r.responseTimeMs);
  return out;
}

// Truncates toward zero, e.g. 12.7 ms becomes 12.0 ms, so the reply shows whole milliseconds.
queries::ConnectionTestResult wholeMilliseconds(queries::ConnectionTestResult r) {
  r.responseTimeMs = static_cast<double>(static_cast<std::int64_t>(r.responseTimeMs));
  return r;
}

// COUNT(*) always yields exactly one row, so the result of queryOne is dereferenced without a
// check.
std::int64_t switchesCount() {
  return core::mainDb().queryOne("SELECT COUNT(*) FROM switches")->integer(0);
}
}  // namespace

// Eight keys with no secret except the read community; nothing here writes it to disk.
Json snmpConfigDefault() {
  Json c = Json::object();
  c["version"] = "none";
  c["v2c_community_read"] = "public";
  c["v2c_community_write"] = "";
  c["port"] = 161;
  c["timeout"] = 5;
  c["retries"] = 2;
  c["poll_interval"] = 300;
  c["auto_start_poller"] = true;
  return c;
}

// A non-object document is returned as is. For each secret key holding text, the decrypted value
// decides the answer: an empty secret (even when stored encrypted) stays "", anything else becomes
// the mask. Non-text values are left untouched.
Json maskConfigSecrets(Json document) {
  if (!document.is_object()) return document;
  for (const char* key : kSecretKeys) {
    const auto it = document.find(key);
    if (it == document.end() || !it->is_string()) continue;
    std::string plain;
    try {
      plain = plainSecret(*it);
    } catch (const std::exception&) {
      // A value that fails to decrypt is treated as set, so it is answered as the mask rather than
      // as its raw stored form.
      plain = kMasked;  // unreadable stored form: still never shown
    }
    *it = plain.empty() ? "" : kMasked;
  }
  return document;
}

// Only a posted value exactly equal to the mask is replaced; any other text, including a new
// secret, is kept as posted. The replacement is the decrypted stored value, so the document handed
// on holds plain secrets.
Json unmaskSecrets(Json posted, const Json& stored) {
  if (!posted.is_object()) return posted;
  for (const char* key : kSecretKeys) {
    const auto it = posted.find(key);
    if (it == posted.end() || !it->is_string() || it->get<std::string>() != kMasked) continue;
    // With no object stored, or no such key in it, the secret becomes "" instead of the mask being
    // kept.
    const auto old = stored.is_object() ? stored.find(key) : stored.end();
    *it = stored.is_object() && old != stored.end() ? plainSecret(*old) : std::string();
  }
  return posted;
}

// Any read, parse or decrypt error turns into a failure reply; the secrets are masked before the
// document leaves.
Json snmpConfigReplyFrom(const std::filesystem::path& path) {
  try {
    Json out = Json::object();
    out["success"] = true;
    out["config"] = maskConfigSecrets(storedDocument(path));
    return out;
  } catch (const std::exception& e) {
    return util::failureReply(util::parseErrorMessage(e));
  }
}

Json snmpConfigReply() { return snmpConfigReplyFrom(monitoring::snmpConfigPath()); }

// Order matters: the old file is read first so masks can be resolved, the document is checked and
// written, and only then is it pushed to the devices, the poller and the trap receiver. If a later
// step throws, the new file is already on disk while the reply reports a failure.
Json saveSnmpConfigReply(std::string_view body) {
  try {
    const auto path = monitoring::snmpConfigPath();
    Json stored;
    try {
      // A stored document that cannot be read or parsed is replaced by an empty object, so masked
      // secrets in the post become "".
      stored = storedDocument(path);
    } catch (const std::exception&) {
      stored = Json::object();  // an unreadable old file has nothing to keep
    }
    // A body that is not valid JSON throws here and is answered by the outer catch.
    const Json document = unmaskSecrets(util::parseJson(body), stored);
    // The poller is made from this file at every start, and an interval it cannot hold in
    // milliseconds stops SNMP from starting at all: such a file is refused before it is written.
    (void)monitoring::configPollIntervalMs(document);
    // A false return gives a failure naming only the file, not its full path.
    if (!monitoring::saveSnmpConfig(path, document))
      return util::failureReply("Failed to write " + path.filename().string());

    // Absent keys fall back to these defaults when the settings are applied to the devices.
    store::PollerWideSettings s;
    s.version = util::optString(document, "version", "v2c");
    s.community = util::optString(document, "v2c_community_read", "public");
    s.port = util::optInt(document, "port", 161);
    s.pollInterval = util::optInt(document, "poll_interval", 300);
    s.v3.user = util::optString(document, "v3_username", "");
    s.v3.authProtocol = util::optString(document, "v3_auth_protocol", "SHA");
    s.v3.authPassword = util::optString(document, "v3_auth_password", "");
    s.v3.privProtocol = util::optString(document, "v3_priv_protocol", "AES");
    s.v3.privPassword = util::optString(document, "v3_priv_password", "");
    s.v3.securityLevel = util::optString(document, "v3_security_level", "authPriv");

    // Stays 0 when the store is not open, which makes the reply say only "Configuration saved".
    std::int64_t n = 0;
    const auto db = store::globalSnmpDb();
    if (db) {
      n = store::updateAllDevicesSnmpSettings(*db, s);
      consoleLine("[SNMP Config] Applied settings to " + std::to_string(n) + " devices");
    }
    // The log line is written only when a running poller took the new settings.
    if (reloadPollerSettings())
      consoleLine("[SNMP Config] Updated global config - version: " + s.version +
                  ", poll_interval: " + std::to_string(s.pollInterval));
    // The trap receiver's v3 credentials are reloaded only while the store is open.
    if (db && reloadTrapCredentials(*db)) consoleLine("[SNMP Config] Reloaded V3 trap credentials");

    Json out = Json::object();
    out["success"] = true;
    out["message"] = n > 0 ? "Configuration saved and applied to " + std::to_string(n) + " devices"
                           : std::string("Configuration saved");
    out["devices_updated"] = n;
    return out;
  } catch (const std::exception& e) {
    return util::failureReply(util::parseErrorMessage(e));
  }
}

// A body that does not parse gets its own "Invalid request" message; every later error is wrapped
// in one of the two outer catches.
Json testConfigReply(std::string_view body) {
  Json request;
  try {
    request = util::parseJson(body);
  } catch (const std::exception& e) {
    return util::failureReply("Invalid request: " + util::parseErrorMessage(e));
  }
  try {
    // The settings page sends the masks it was shown: test with the stored secrets.
    try {
      // When the stored settings cannot be read or decrypted, the request is unmasked against an
      // empty object instead.
      request = unmaskSecrets(std::move(request), storedDocument(monitoring::snmpConfigPath()));
    } catch (const std::exception&) {
      request = unmaskSecrets(std::move(request), Json::object());
    }
    const std::string address = util::optString(request, "test_ip", "");
    const std::string version = util::optString(request, "version", "v2c");
    const std::int64_t port = util::optInt(request, "port", 161);
    // The address is checked only after the masks are resolved; an empty or absent test_ip stops
    // the test before any network traffic.
    if (address.empty()) return util::failureReply("Test IP address required");
    try {
      if (version == "v3") {
        // The username is taken from v3_username, or from v3_user when the first key is absent.
        std::string user = util::optString(request, "v3_username", util::optString(request, "v3_user", ""));
        const std::string authProtocol = util::optString(request, "v3_auth_protocol", "SHA");
        const std::string authPassword = util::optString(request, "v3_auth_password", "");
        const std::string privProtocol = util::optString(request, "v3_priv_protocol", "AES");
        const std::string privPassword = util::optString(request, "v3_priv_password", "");
        const std::string level = util::optString(request, "v3_security_level", "authPriv");
        // The log shows user, protocols and level but never the two pass phrases.
        consoleLine("[SNMP Test] Testing SNMPv3 to " + address + " user=" + user + " authProto=" + authProtocol +
                    " privProto=" + privProtocol + " secLevel=" + level);
        if (user.empty()) return util::failureReply("SNMPv3 username required");
        // noAuthNoPriv needs neither pass phrase, authNoPriv needs the authentication one,
        // authPriv needs both; e.g. level "authPriv" with an auth phrase but an empty privacy
        // phrase fails at the next check.
        if ((level == "authNoPriv" || level == "authPriv") && authPassword.empty())
          return util::failureReply("SNMPv3 authentication password required for security level " + level);
        if (level == "authPriv" && privPassword.empty())
          return util::failureReply("SNMPv3 privacy password required for authPriv security level");
        SnmpV3Credentials credentials;
        credentials.userName = user;
        credentials.authProtocol = monitoring::authProtocolOrNone(authProtocol);
        credentials.authPassword = authPassword;
        credentials.privProtocol = monitoring::privProtocolOrNone(privProtocol);
        credentials.privPassword = privPassword;
        credentials.securityLevel = monitoring::parseSecurityLevel(level);
        queries::ConnectionTestResult r;
        try {
          // A thrown error becomes a failed result carrying the exception text, so the fallback
          // message below is not used for it.
          r = wholeMilliseconds(queries::testConnectionV3(address, credentials, port));
        } catch (const std::exception& e) {
          r = {false, std::string("Connection test failed: ") + e.what(), 0};
        }
        return testResult(r, "SNMPv3 connection failed - authentication or connectivity issue");
      }
      // The read community is used for the test; it defaults to "public" when absent.
      const std::string community = util::optString(request, "v2c_community_read", "public");
      // The community is a secret: the console shows that one was used, never which.
      consoleLine("[SNMP Test] Testing SNMPv2c to " + address + " community=" + kMasked);
      queries::ConnectionTestResult r;
      try {
        r = wholeMilliseconds(queries::testConnection(address, community, port));
      } catch (const std::exception& e) {
        r = {false, std::string("Connection test failed: ") + e.what(), 0};
      }
      return testResult(r, "Connection failed - no response from device");
    } catch (const std::exception& e) {
      return util::failureReply(std::string("SNMP test error: ") + e.what());
    }
  } catch (const std::exception& e) {
    return util::failureReply(std::string("Server error: ") + e.what());
  }
}

Json debugStatusReply() {
  Json out = Json::object();
  out["success"] = true;
  // The debug flag is an atomic shared with the SNMP engine, so it is read without a lock.
  out["debug_enabled"] = snmpDebugEnabled.load();
  return out;
}

Json setDebugReply(std::string_view body) {
  try {
    // A malformed body throws and is answered as a failure; the flag is left as it was.
    const Json request = util::parseJson(body);
    // Anything but a JSON false switches the output on.
    const bool enabled = util::optBool(request, "enabled", true);
    snmpDebugEnabled.store(enabled);
    core::serverLog(core::LogLevel::INFO, std::string("[API] SNMP debug logging ") + (enabled ? "ENABLED" : "DISABLED"),
                    "");
    Json out = Json::object();
    out["success"] = true;
    out["debug_enabled"] = enabled;
    return out;
  } catch (const std::exception& e) {
    return util::failureReply(util::parseErrorMessage(e));
  }
}

Json statsReply() {
  try {
    const auto db = store::globalSnmpDb();
    if (!db) return util::failureReply("SNMP database not initialized");
    Json data = store::getSnmpStats(*db);
    // The poller section is added only when a status is returned, e.g. when a poller is running.
    if (auto status = pollerStatus()) data["poller"] = std::move(*status);
    Json out = Json::object();
    out["success"] = true;
    out["data"] = std::move(data);
    return out;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

// Pulls the inventory's switches into the SNMP store, then reports both counts so they can be
// compared; they can differ because the switches count takes every row of that table.
Json syncAllReply() {
  try {
    consoleLine("[Manual Sync] ========== FORCING MANUAL SYNC ==========");
    const std::string path = core::getDatabasePath();
    consoleLine("[Manual Sync] Database path: " + path);
    const auto db = store::globalSnmpDb();
    consoleLine(std::string("[Manual Sync] globalSnmpDb is nil: ") + (db ? "false" : "true"));
    // The database path and the store's state are logged before this check, so a missing store
    // still leaves a trace in the console.
    if (!db) return util::failureReply("SNMP database NOT initialized - this is the problem!");
    store::syncAllFromSwitchesDb(*db, path);
    const std::int64_t s = switchesCount();
    // Counted after the sync, so the figure includes devices just added.
    const auto m = static_cast<std::int64_t>(store::getAllSnmpDevices(*db).size());
    consoleLine("[Manual Sync] ✅ Complete. Switches: " + std::to_string(s) + ", SNMP: " + std::to_string(m));
    Json out = Json::object();
    out["success"] = true;
    out["message"] = "Manual sync completed";
    out["switches_db"] = s;
    out["snmp_db"] = m;
    return out;
  } catch (const std::exception& e) {
    consoleLine(std::string("[Manual Sync] ❌ ERROR: ") + e.what());
    return util::failureReply(e.what());
  }
}

Json lastAddDebugReply() {
  try {
    // The file sits in the data folder; when it is absent the reply asks for a device to be added
    // first.
    const auto path = shared::dataFolder() / "last_add_device_debug.txt";
    if (!isRegularFile(path)) return util::failureReply("No debug file found - add a device first");
    Json out = Json::object();
    out["success"] = true;
    out["debug"] = util::readFileOrThrow(path);
    return out;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

// Each part of SNMP is reported separately so a partly started system can be seen.
Json snmpStatusDebugReply() {
  try {
    const auto db = store::globalSnmpDb();
    Json status = Json::object();
    status["snmp_db_initialized"] = db != nullptr;
    status["snmp_poller_initialized"] = monitoring::globalPoller() != nullptr;
    status["snmp_trap_receiver_initialized"] = trapReceiverExists();
    // The device count key is present only while the store is open; the switches count is read
    // from the main database regardless.
    if (db) status["snmp_devices_count"] = store::getAllSnmpDevices(*db).size();
    status["switches_count"] = switchesCount();
    Json out = Json::object();
    out["success"] = true;
    out["status"] = std::move(status);
    return out;
  } catch (const std::exception& e) {
    return util::failureReply(e.what());
  }
}

}  // namespace snmp::routes
