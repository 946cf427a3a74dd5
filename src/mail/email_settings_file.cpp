/*
 * Reads, merges and writes the mail settings JSON file for the settings page, the export and the
 * import. Each public function starts from readSettingsFile, which yields nothing when the file is
 * absent. When a function changes anything, it ends in writeEmailSettingsFile, so the file is
 * written once per call and only after every check has passed. isNewPassword decides whether a
 * posted password replaces the stored one. encodeStoredPassword runs before every write, so a
 * plain password left in the object is stored through encodeSecret.
 */
#include "mail/email_settings_file.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "mail/email_config.hpp"
#include "mail/secret_codec.hpp"
#include "util/file_io.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace mail {
namespace {
namespace fs = std::filesystem;

// Stored secrets carry this prefix; text without it is a plain value still to be encoded.
constexpr std::string_view kStoredSecretPrefix = "ENC:";

// An absent path counts as no file, and so does an error while checking for it, because fs::exists
// with an error_code then reports false. A file that exists but cannot be read throws, and its
// text goes to util::Json::parse unchanged.
std::optional<util::Json> readSettingsFile() {
  const fs::path path = getEmailConfigPath();
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  auto text = util::readFile(path);
  if (!text) throw std::runtime_error("cannot open " + path.string());
  return util::Json::parse(*text);
}

util::Json readSettingsObject() {
  auto stored = readSettingsFile();
  if (!stored) return util::Json::object();
  // Valid JSON that is not an object, such as an array, is refused here rather than merged into,
  // so saveEmailSettings never indexes a non-object.
  if (!stored->is_object()) throw std::runtime_error("email_config.json does not hold a JSON object");
  return std::move(*stored);
}

const util::Json& requireKey(const util::Json& body, const char* key) {
  // A body that is not an object fails on the first key asked for, so saveEmailSettings reports
  // "key not found: smtp_server" for it.
  if (!body.is_object() || !body.contains(key)) throw std::invalid_argument(std::string("key not found: ") + key);
  return body.at(key);
}

bool isNewPassword(const util::Json& value) {
  // False for non-strings, for "" and for the mask the export writes, so sending back what the
  // page or an export showed keeps the stored password.
  return value.is_string() && !value.get<std::string>().empty() && value.get<std::string>() != kMaskedPassword;
}

// Stores a password the user typed (or an import brought) in the encoded form; a value
// already encoded is kept as it is.
std::string storedForm(const std::string& password) {
  if (util::startsWith(password, kStoredSecretPrefix)) return password;
  return encodeSecret(password);
}

// A plain password left in the file by an older version is encoded with the next save.
void encodeStoredPassword(util::Json& settings) {
  auto it = settings.find("password");
  if (it != settings.end() && it->is_string() && !it->get<std::string>().empty())
    *it = storedForm(it->get<std::string>());
}
}  // namespace

util::Json defaultEmailSettings() {
  return util::Json{{"smtp_server", ""},
                    {"smtp_port", 587},
                    {"username", ""},
                    {"from_address", ""},
                    {"to_addresses", util::Json::array()},
                    {"use_tls", true},
                    {"security", "STARTTLS"},
                    {"summary_schedule", "daily"},
                    {"summary_time", "23:00"},
                    {"notifications_enabled", false},
                    {"source_description", "Velmora"},
                    {"backup_notify", true},
                    {"syslog_notify_emergency", false},
                    {"syslog_notify_alert", false},
                    {"syslog_notify_critical", false},
                    {"syslog_notify_error", false},
                    {"snmp_notify_enabled", false},
                    {"snmp_notify_critical", false},
                    {"snmp_notify_warning", false},
                    {"snmp_notify_info", false},
                    {"tls_verify", true}};
}

util::Json readEmailSettingsForBrowser() {
  auto stored = readSettingsFile();
  // With no file the page gets the defaults. A stored value that is not an object is passed on
  // unchanged, and only an object has its "password" dropped.
  if (!stored) return defaultEmailSettings();
  if (stored->is_object()) stored->erase("password");
  return std::move(*stored);
}

void saveEmailSettings(const util::Json& body) {
  // The file is read before the body is checked, so a file holding no object makes the save fail
  // even with a complete body.
  util::Json settings = readSettingsObject();
  static constexpr const char* kRequired[] = {"smtp_server",   "smtp_port",          "security",
                                              "username",      "from_address",       "to_addresses",
                                              "source_description", "notifications_enabled", "backup_notify"};
  for (const char* key : kRequired) requireKey(body, key);  // nothing changes unless all are there
  for (const char* key : kRequired) settings[key] = body.at(key);
  const util::Json& security = body.at("security");
  // True only for the exact string "STARTTLS"; "starttls" or a non-string security gives false.
  settings["use_tls"] = security.is_string() && security.get<std::string>() == "STARTTLS";
  static constexpr const char* kOptional[] = {"syslog_notify_emergency", "syslog_notify_alert",
                                              "syslog_notify_critical",  "syslog_notify_error",
                                              "snmp_notify_enabled",     "snmp_notify_critical",
                                              "snmp_notify_warning",     "snmp_notify_info",
                                              "tls_verify"};
  for (const char* key : kOptional)
    if (body.contains(key)) settings[key] = body.at(key);
  if (body.contains("password") && isNewPassword(body.at("password")))
    settings["password"] = encodeSecret(body.at("password").get<std::string>());
  // Also encodes a plain password that was already in the file. The freshly encoded one goes
  // through storedForm as well, which leaves it as it is if it carries the stored prefix.
  encodeStoredPassword(settings);
  writeEmailSettingsFile(settings);
}

util::Json exportEmailSettings() {
  auto stored = readSettingsFile();
  if (!stored) return util::Json::object();
  if (stored->is_object()) {
    auto it = stored->find("password");
    if (it != stored->end() && it->is_string() && !it->get<std::string>().empty()) *it = kMaskedPassword;
  }
  return std::move(*stored);
}

void importEmailSettings(const util::Json& settings) {
  if (!settings.is_object()) throw std::invalid_argument("email_settings must be a JSON object");
  // A copy, so the caller's object is untouched; every other key is written exactly as imported,
  // and the whole file is replaced rather than merged.
  util::Json next = settings;
  auto it = next.find("password");
  if (it == next.end() || !isNewPassword(*it)) {
    // keep whatever password is stored now
    std::optional<util::Json> current;
    try {
      current = readSettingsFile();
    } catch (const std::exception&) {
      current.reset();  // an unreadable file has no password worth keeping
    }
    // Example: importing {"password": kMaskedPassword} over a file with a stored password keeps
    // the stored value; with no stored password, the masked value is erased rather than written.
    const bool hasStored = current && current->is_object() && current->contains("password");
    if (hasStored) next["password"] = current->at("password");
    else if (it != next.end()) next.erase("password");
  }
  encodeStoredPassword(next);
  writeEmailSettingsFile(next);
}

void writeEmailSettingsFile(const util::Json& settings) {
  const fs::path path = getEmailConfigPath();
  std::string error;
  if (!util::writeFileAtomic(path, util::dumpJson(settings), 0600, &error))
    throw std::runtime_error("cannot replace " + path.string() + ": " + error);
}

}  // namespace mail
