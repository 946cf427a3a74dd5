// The five notification mails (backup result, backup failure, restore failure, SNMP alert,
// severe syslog message) and the switches that decide whether SNMP and syslog events are
// mailed.
//
// Contract: each sender checks its own switch, builds subject and body, and returns the
// result of sendEmail to the configured recipients, or a failed result of its own when its
// switch is off (then nothing is built or sent). The config is the one the caller has just
// loaded with loadEmailConfig. Synchronous on the caller's thread; no shared state, no lock.
// Errors while building a body propagate to the caller, which logs them and goes on.
#pragma once

#include <string>

#include "mail/email_config.hpp"
#include "mail/email_sender.hpp"
#include "mail/notification_colors.hpp"
#include "mail/notification_templates.hpp"

namespace mail {

bool shouldNotifySnmp(const EmailConfig& config, const std::string& severity);
bool shouldNotifySyslog(const EmailConfig& config, long long severityLevel);

// Details: "device", "ip", "changes_detected", "backup_time", "running_status",
// "running_file", "startup_status", "startup_file", "failure_reason".
EmailSendResult sendBackupNotification(const EmailConfig& config, const std::string& deviceName,
                                       const std::string& status, const DetailsMap& details);
EmailSendResult sendBackupFailureNotification(const EmailConfig& config, const std::string& deviceName,
                                              const DetailsMap& details);
// Details: "device", "ip", "error", "backup_file", "restore_time" (and optionally
// "target_config", "verify_after", "actions", "failure_reason").
EmailSendResult sendRestoreFailureNotification(const EmailConfig& config, const std::string& deviceName,
                                               const DetailsMap& details);
// `trapType` is accepted for the caller's convenience and not shown.
EmailSendResult sendSnmpNotification(const EmailConfig& config, const std::string& deviceAddress,
                                     const std::string& deviceName, const std::string& title,
                                     const std::string& severity, const std::string& message,
                                     const std::string& trapType, const std::string& details);
EmailSendResult sendSyslogNotification(const EmailConfig& config, const std::string& deviceAddress,
                                       const std::string& deviceName, long long severityLevel,
                                       const std::string& severityName, const std::string& message,
                                       const std::string& subsystem, const std::string& timestamp,
                                       const std::string& rawMessage);

}  // namespace mail
