// The settings file is read with nlohmann's ordered_json. Each key is taken by its JSON kind
// only (a port given as the string "587" keeps the default), so a hand-edited file can never
// put a value of the wrong kind into the record.
#include "mail/email_config.hpp"

#include <filesystem>
#include <stdexcept>

#include "mail/secret_codec.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"

namespace mail {
namespace {
namespace fs = std::filesystem;

// An absent key leaves the field at the record's default; a present key of another JSON kind takes
// `fallback`, which each caller passes equal to that default, e.g. "security": 5 gives "STARTTLS".
void readString(const util::Json& doc, const char* key, std::string& field, const char* fallback) {
  auto it = doc.find(key);
  if (it == doc.end()) return;
  field = it->is_string() ? it->get<std::string>() : std::string(fallback);
}

void readBool(const util::Json& doc, const char* key, bool& field, bool fallback) {
  auto it = doc.find(key);
  if (it == doc.end()) return;
  field = it->is_boolean() ? it->get<bool>() : fallback;
}

// An unreadable file becomes an exception, so loadEmailConfig's catch handles it the same way as
// bad JSON.
std::string readWholeFile(const std::string& path) {
  auto text = util::readFile(path);
  if (!text) throw std::runtime_error("cannot open " + path);
  return *text;
}

// A stored password that cannot be decoded (a key from another machine, a damaged value)
// leaves the record without one: the mail then goes out unauthenticated or is refused by the
// server, which says why. The secret itself is never printed.
std::string decodeStoredPassword(const std::string& stored) {
  // An empty stored value means no password and skips the codec, so no warning is printed for it.
  if (stored.empty()) return stored;
  std::string plain;
  try {
    plain = decodeSecret(stored);
  } catch (const std::exception&) {
    // A decode that throws is treated like one that yields nothing: both end as an empty password
    // with a single warning.
    plain.clear();
  }
  if (plain.empty())
    util::consoleLine("[EMAIL_CONFIG] ⚠️ Could not decrypt the stored SMTP password; using none");
  return plain;
}
}  // namespace

// A failure to create the folder is only logged; the path is still returned.
std::string getEmailConfigPath() {
  const fs::path folder = shared::dataFolder();
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) util::consoleLine("[EMAIL_CONFIG] Warning: Could not create directory: " + folder.string());
  }
  return (folder / "email_config.json").string();
}

EmailConfig parseEmailConfig(const std::string& text) {
  const util::Json doc = util::Json::parse(text);
  // A valid JSON value that is not an object, such as an array or a number, is refused rather than
  // read as all defaults.
  if (!doc.is_object()) throw std::runtime_error("the settings file does not hold a JSON object");
  const EmailConfig defaults;
  EmailConfig config;
  readString(doc, "smtp_server", config.smtpServer, "");
  if (auto it = doc.find("smtp_port"); it != doc.end()) {
    // Only integers are taken, and an unsigned value above INT64_MAX also falls back, e.g.
    // 18446744073709551615 gives 587; 70000 or -1 are kept here and refused later by
    // validateEmailConfig.
    if (it->is_number_integer() && !(it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX))
      config.smtpPort = it->get<std::int64_t>();
    else
      config.smtpPort = defaults.smtpPort;
  }
  readString(doc, "username", config.username, "");
  readString(doc, "password", config.password, "");
  readString(doc, "from_address", config.fromAddress, "");
  if (auto it = doc.find("to_addresses"); it != doc.end()) {
    // Unlike the other keys, a wrong kind here throws, so loadEmailConfig gives the full defaults
    // rather than one default field.
    if (!it->is_array()) throw std::runtime_error("to_addresses is not an array");
    std::vector<std::string> list;
    // A non-string entry keeps its place as an empty string, so the count is unchanged and
    // validateEmailConfig reports it as a recipient without '@'.
    for (const auto& entry : *it) list.push_back(entry.is_string() ? entry.get<std::string>() : std::string());
    config.toAddresses = std::move(list);
  }
  readBool(doc, "use_tls", config.useTls, true);
  readString(doc, "security", config.security, "STARTTLS");
  readString(doc, "source_description", config.sourceDescription, "Velmora");
  readBool(doc, "notifications_enabled", config.notificationsEnabled, false);
  readBool(doc, "backup_notify", config.backupNotify, true);
  readBool(doc, "syslog_notify_emergency", config.syslogNotifyEmergency, false);
  readBool(doc, "syslog_notify_alert", config.syslogNotifyAlert, false);
  readBool(doc, "syslog_notify_critical", config.syslogNotifyCritical, false);
  readBool(doc, "syslog_notify_error", config.syslogNotifyError, false);
  readBool(doc, "snmp_notify_enabled", config.snmpNotifyEnabled, false);
  readBool(doc, "snmp_notify_critical", config.snmpNotifyCritical, false);
  readBool(doc, "snmp_notify_warning", config.snmpNotifyWarning, false);
  readBool(doc, "snmp_notify_info", config.snmpNotifyInfo, false);
  readBool(doc, "tls_verify", config.tlsVerify, true);
  return config;
}

EmailConfig loadEmailConfig() {
  const std::string path = getEmailConfigPath();
  std::error_code ec;
  // A missing file is not treated as an error: the defaults come back with an informational line.
  if (!fs::exists(path, ec)) {
    util::consoleLine("[EMAIL_CONFIG] Config file not found, using defaults: " + path);
    return EmailConfig{};
  }
  try {
    EmailConfig config = parseEmailConfig(readWholeFile(path));
    // Decoding happens only here, after a successful parse, so parseEmailConfig alone returns the
    // password in its stored form.
    config.password = decodeStoredPassword(config.password);
    util::consoleLine("[EMAIL_CONFIG] ✅ Loaded configuration from: " + path);
    util::consoleLine(std::string("[EMAIL_CONFIG]    Notifications enabled: ") +
                      (config.notificationsEnabled ? "true" : "false"));
    util::consoleLine("[EMAIL_CONFIG]    SMTP Server: " + config.smtpServer);
    util::consoleLine("[EMAIL_CONFIG]    Recipients: " + std::to_string(config.toAddresses.size()));
    return config;
  } catch (const std::exception& e) {
    util::consoleLine("[EMAIL_CONFIG] ❌ Error loading config: " + settingsErrorMessage(e));
    util::consoleLine("[EMAIL_CONFIG]    Using default configuration");
    return EmailConfig{};
  }
}

std::string settingsErrorMessage(const std::exception& error) { return util::parseErrorMessage(error); }

EmailValidation validateEmailConfig(const EmailConfig& config) {
  EmailValidation result;
  auto& errors = result.errors;
  if (config.smtpServer.empty()) errors.push_back("SMTP server is required");
  // The port range is checked here rather than while parsing, so a loaded record can hold any
  // int64 port until it is validated.
  if (config.smtpPort < 1 || config.smtpPort > 65535) errors.push_back("SMTP port must be between 1 and 65535");
  // The only test of address format is the presence of an '@', both here and for recipients.
  if (config.fromAddress.empty())
    errors.push_back("From address is required");
  else if (config.fromAddress.find('@') == std::string::npos)
    errors.push_back("From address must be a valid email");
  if (config.toAddresses.empty()) {
    errors.push_back("At least one recipient is required");
  } else {
    // Each bad recipient adds its own entry, so three bad addresses give three errors.
    for (const auto& address : config.toAddresses)
      if (address.find('@') == std::string::npos) errors.push_back("Invalid recipient email: " + address);
  }
  // The comparison is case-sensitive: "starttls" is refused.
  if (config.security != "None" && config.security != "SSL/TLS" && config.security != "STARTTLS")
    errors.push_back("Security must be 'None', 'SSL/TLS', or 'STARTTLS'");
  result.valid = errors.empty();
  return result;
}

// A lighter test than validateEmailConfig: the port, the '@' and `security` are not checked, but
// notifications must be on, which validation ignores.
bool isEmailConfigured(const EmailConfig& config) {
  return config.notificationsEnabled && !config.smtpServer.empty() && !config.fromAddress.empty() &&
         !config.toAddresses.empty();
}

}  // namespace mail
