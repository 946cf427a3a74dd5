/*
 * Keeps what the trap receiver checks incoming traps against: a list of SNMPv3 users keyed by user
 * name and an optional v2c community, both behind credentialsLock. The config loader decrypts the
 * pass phrases and the community of the settings file. The device loader takes them from the
 * store's rows as given. Both feed addV3TrapCredential, which replaces an entry with the same user
 * name. A reload clears everything and loads the file first and the devices second, so a device's
 * entry wins over the file's for a shared user name. The decoder reads through the lookup
 * functions, which return copies.
 */
#include "snmp/traps/trap_credentials.hpp"

#include <openssl/crypto.h>

#include <mutex>
#include <vector>

#include "core/secret_cipher.hpp"
#include "platform/program_dir.hpp"
#include "snmp/store/device_rows.hpp"
#include "snmp/traps/trap_log.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace snmp::traps {
namespace {

std::mutex credentialsLock;
std::vector<SnmpV3Credentials> v3TrapCredentials;  // guarded by credentialsLock
std::optional<std::string> trapCommunity;         // guarded by credentialsLock

// A missing key and a value of any other JSON type, such as a number or null, both give the
// fallback.
std::string textOr(const util::Json& object, const char* key, const std::string& fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::string lower(const std::string& text) { return util::toLower(text); }

}  // namespace

// The names as the settings file and the device rows write them (the SNMP pages save
// "SHA-256", "AES-256", ...); an unknown name is SHA or AES, as the poller reads the same file.
SnmpAuthProtocol trapAuthProtocol(const std::string& text) { return authProtocolFromText(text).value_or(apSha); }
SnmpPrivProtocol trapPrivProtocol(const std::string& text) { return privProtocolFromText(text).value_or(ppAes); }

// Compared lower-cased, so "authNoPriv" and "AUTHNOPRIV" agree; every other text, including typos
// and the empty text, gives authPriv.
SnmpSecurityLevel trapSecurityLevel(const std::string& text) {
  const std::string t = lower(text);
  if (t == "noauthnopriv") return slNoAuthNoPriv;
  if (t == "authnopriv") return slAuthNoPriv;
  return slAuthPriv;
}

void addV3TrapCredential(const std::string& userName, const std::string& authPassword,
                         const std::string& privPassword, SnmpAuthProtocol authProtocol,
                         SnmpPrivProtocol privProtocol, SnmpSecurityLevel securityLevel) {
  SnmpV3Credentials entry{userName, authProtocol, authPassword, privProtocol, privPassword, securityLevel};
  std::lock_guard lock(credentialsLock);
  // An existing user is overwritten in place without a log line; only a new user is logged.
  for (auto& existing : v3TrapCredentials) {
    if (existing.userName == userName) {
      existing = std::move(entry);
      return;
    }
  }
  v3TrapCredentials.push_back(std::move(entry));
  trapLog("Added v3 trap credential for user: " + userName);
}

void loadV3CredentialsFromConfig() { loadV3CredentialsFromConfigFile(platform::programDir() / "snmp_config.json"); }

void loadV3CredentialsFromConfigFile(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing file, or one whose existence cannot be checked, leaves the credentials unchanged and
  // logs nothing.
  if (!std::filesystem::exists(path, ec)) return;
  try {
    const util::Json config = util::Json::parse(util::readFileOrThrow(path));
    if (!config.is_object()) throw std::runtime_error("the settings are not a JSON object");
    // The poller reads with this community, so devices that the poller watches send their
    // traps with it too.
    const std::string community = core::decryptPassword(textOr(config, "v2c_community_read", ""));
    {
      std::lock_guard lock(credentialsLock);
      // The community is taken before the version test, so a v2c configuration still supplies it;
      // an empty value keeps whatever community was held before.
      if (!community.empty()) trapCommunity = community;
    }
    // Only version "v3" with a non-empty v3_username adds a user; missing protocol names default
    // to SHA, AES and authPriv.
    if (textOr(config, "version", "") != "v3") return;
    const std::string user = textOr(config, "v3_username", "");
    if (user.empty()) return;
    addV3TrapCredential(user, core::decryptPassword(textOr(config, "v3_auth_password", "")),
                        core::decryptPassword(textOr(config, "v3_priv_password", "")),
                        trapAuthProtocol(textOr(config, "v3_auth_protocol", "SHA")),
                        trapPrivProtocol(textOr(config, "v3_priv_protocol", "AES")),
                        trapSecurityLevel(textOr(config, "v3_security_level", "authPriv")));
    trapLog("Loaded v3 trap credentials from config for user: " + user);
  } catch (const std::exception& e) {
    // Read, parse and decrypt errors end the load with one log line; a community stored before the
    // error stays.
    trapLog(std::string("Error loading v3 credentials from config: ") + e.what());
  }
}

void loadV3CredentialsFromDevices(store::SnmpDatabase& db) {
  try {
    std::int64_t count = 0;
    for (const util::Json& row : store::getAllSnmpDevices(db)) {
      // Rows of other versions and v3 rows without a user are skipped; the row passwords go in as
      // the store gives them, without decryption.
      if (textOr(row, "snmp_version", "") != "v3") continue;
      const std::string user = textOr(row, "v3_user", "");
      if (user.empty()) continue;
      addV3TrapCredential(user, textOr(row, "v3_auth_password", ""), textOr(row, "v3_priv_password", ""),
                          trapAuthProtocol(textOr(row, "v3_auth_protocol", "SHA")),
                          trapPrivProtocol(textOr(row, "v3_priv_protocol", "AES")),
                          trapSecurityLevel(textOr(row, "v3_security_level", "authPriv")));
      ++count;
      // The store gives an unset name or address as the empty text.
      std::string label = textOr(row, "name", "");
      if (label.empty()) label = textOr(row, "ip", "");
      if (label.empty()) label = "unknown";
      trapLog("Loaded v3 trap credential for user '" + user + "' from device: " + label);
    }
    // The total is logged only when at least one device credential was added.
    if (count >= 1) trapLog("Total v3 trap credentials loaded from database: " + std::to_string(count));
  } catch (const std::exception& e) {
    trapLog(std::string("Error loading v3 credentials from database: ") + e.what());
  }
}

void clearV3TrapCredentials() {
  std::lock_guard lock(credentialsLock);
  v3TrapCredentials.clear();
  trapCommunity.reset();
}

// Config before devices, so for a user name present in both, the device row's settings are the
// ones kept.
void reloadV3TrapCredentials(store::SnmpDatabase& db) {
  clearV3TrapCredentials();
  loadV3CredentialsFromConfig();
  loadV3CredentialsFromDevices(db);
  trapLog("V3 trap credentials reloaded");
}

std::optional<SnmpV3Credentials> findV3TrapCredential(std::string_view userName) {
  std::lock_guard lock(credentialsLock);
  for (const auto& entry : v3TrapCredentials)
    if (entry.userName == userName) return entry;
  return std::nullopt;
}

std::size_t v3TrapCredentialCount() {
  std::lock_guard lock(credentialsLock);
  return v3TrapCredentials.size();
}

std::optional<std::string> configuredTrapCommunity() {
  std::lock_guard lock(credentialsLock);
  return trapCommunity;
}

bool secretEquals(std::string_view a, std::string_view b) {
  // Unequal lengths return false at once; two empty texts are equal without calling CRYPTO_memcmp.
  return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace snmp::traps
