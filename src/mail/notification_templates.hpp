// HTML bodies of the notification mails (backup, restore, SNMP alert, syslog message) and of
// the settings page's test mail.
//
// Contract: pure builders; every value from the caller is HTML-escaped before it is placed
// in the document, so a device name, configuration line or syslog text holding markup shows
// as text and cannot change the mail. Times shown are local times taken when the body is
// built, except the SNMP and syslog timestamps, which are shown as passed. Thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "mail/email_config.hpp"

namespace mail {

// Text keys to text values, filled by the backup and restore engines.
using DetailsMap = std::map<std::string, std::string>;

std::string escapeHtml(std::string_view text);

std::string buildBackupEmailHtml(const std::string& deviceName, const std::string& status, const DetailsMap& details);
std::string buildRestoreEmailHtml(const std::string& deviceName, const std::string& status, const DetailsMap& details);
std::string buildSnmpAlertHtml(const std::string& deviceAddress, const std::string& deviceName,
                               const std::string& title, const std::string& severity, const std::string& message,
                               const std::string& timestamp, const std::string& details);
std::string buildSyslogEmailHtml(const std::string& deviceAddress, const std::string& deviceName,
                                 const std::string& severityName, long long severityLevel, const std::string& message,
                                 const std::string& subsystem, const std::string& timestamp,
                                 const std::string& rawMessage);
std::string buildTestEmailHtml(const EmailConfig& config);

}  // namespace mail
