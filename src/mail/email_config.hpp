// Mail settings: the record read from email_config.json in the data folder, and the checks
// that sending needs.
//
// Contract: loadEmailConfig reads the file afresh on every call (no cache, so a saved change
// takes effect with the next mail) and never throws: a missing or unusable file gives the
// defaults, a key of the wrong JSON type gives that field's default. The stored SMTP password
// is decoded through the secret codec (mail/secret_codec.hpp), so the record holds it in
// plain text for the SMTP client alone. The other functions are pure.
// Thread-safe: nothing is shared between calls.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace mail {

struct EmailConfig {
  std::string smtpServer;
  std::int64_t smtpPort = 587;
  std::string username;
  std::string password;  // plain text, decoded from the file
  std::string fromAddress;
  std::vector<std::string> toAddresses;
  bool useTls = true;  // kept with the record; the connection mode follows `security` alone
  std::string security = "STARTTLS";  // "None", "SSL/TLS" or "STARTTLS"
  std::string sourceDescription = "Velmora";
  bool notificationsEnabled = false;
  bool backupNotify = true;
  bool syslogNotifyEmergency = false;
  bool syslogNotifyAlert = false;
  bool syslogNotifyCritical = false;
  bool syslogNotifyError = false;
  bool snmpNotifyEnabled = false;
  bool snmpNotifyCritical = false;
  bool snmpNotifyWarning = false;
  bool snmpNotifyInfo = false;
  // Verify the server's certificate and host name against the system store (SSL_CERT_FILE
  // and SSL_CERT_DIR honoured). Off only for relays with self-signed certificates.
  bool tlsVerify = true;

  bool operator==(const EmailConfig&) const = default;
};

struct EmailValidation {
  bool valid = true;
  std::vector<std::string> errors;
};

// Full path of email_config.json; creates the data folder when it is missing.
std::string getEmailConfigPath();

EmailConfig loadEmailConfig();

// Parses the text of a settings file into a record, by the same rules as loadEmailConfig
// but without console lines; throws std::exception where loadEmailConfig falls back to the
// defaults (not JSON, not an object, to_addresses not an array).
EmailConfig parseEmailConfig(const std::string& text);

// The message of an error met while reading settings. The JSON parser's message ends by
// quoting the text where it stopped, which can be the SMTP password; that quote is left out.
std::string settingsErrorMessage(const std::exception& error);

EmailValidation validateEmailConfig(const EmailConfig& config);
bool isEmailConfigured(const EmailConfig& config);

}  // namespace mail
