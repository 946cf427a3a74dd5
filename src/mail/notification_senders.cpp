/*
 * Decides whether an event is mailed and, if so, builds the subject and HTML body and hands them
 * to sendEmail. The backup and restore senders each check one switch. The SNMP and syslog senders
 * go through shouldNotifySnmp and shouldNotifySyslog. When the answer is no, all five return
 * refused(...) without building anything. withSource copies the caller's details and adds the
 * configured source description, which the backup and restore templates show.
 */
#include "mail/notification_senders.hpp"

#include "util/console.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace mail {
namespace {
// A failed result whose message tells the caller which switch stopped the mail; nothing is sent.
EmailSendResult refused(std::string message) { return EmailSendResult{false, std::move(message)}; }

DetailsMap withSource(const EmailConfig& config, const DetailsMap& details) {
  DetailsMap copy = details;
  // Overwrites any "source_description" the caller passed, so the mail always shows the configured
  // one.
  copy["source_description"] = config.sourceDescription;
  return copy;
}

std::string labelOf(const std::string& deviceName, const std::string& deviceAddress) {
  return deviceName.empty() ? deviceAddress : deviceName;
}
}  // namespace

bool shouldNotifySnmp(const EmailConfig& config, const std::string& severity) {
  // Both the global switch and the SNMP switch must be on before the severity is looked at.
  if (!config.notificationsEnabled || !config.snmpNotifyEnabled) return false;
  const std::string lower = util::toLower(severity);
  if (lower == "critical") return config.snmpNotifyCritical;
  if (lower == "warning") return config.snmpNotifyWarning;
  if (lower == "info") return config.snmpNotifyInfo;
  // Any other severity, such as "error", is never mailed.
  return false;
}

bool shouldNotifySyslog(const EmailConfig& config, long long severityLevel) {
  if (!config.notificationsEnabled) return false;
  // Only levels 0 to 3 can be mailed; levels 4 to 7 and any level outside 0 to 7 give false.
  switch (severityLevel) {
    case 0: return config.syslogNotifyEmergency;
    case 1: return config.syslogNotifyAlert;
    case 2: return config.syslogNotifyCritical;
    case 3: return config.syslogNotifyError;
    default: return false;
  }
}

EmailSendResult sendBackupNotification(const EmailConfig& config, const std::string& deviceName,
                                       const std::string& status, const DetailsMap& details) {
  util::consoleLine("[EMAIL] 📨 Sending backup notification for device: " + deviceName);
  // Only backupNotify is checked here, not notificationsEnabled.
  if (!config.backupNotify) {
    util::consoleLine("[EMAIL] ℹ️ Backup notifications are disabled");
    return refused("Backup notifications disabled");
  }
  // Example: source description "Lab", status "SUCCESS" and device "sw1" give "Lab - Backup
  // SUCCESS - sw1".
  const std::string subject = config.sourceDescription + " - Backup " + status + " - " + deviceName;
  return sendEmail(config, {}, subject, buildBackupEmailHtml(deviceName, status, withSource(config, details)));
}

EmailSendResult sendBackupFailureNotification(const EmailConfig& config, const std::string& deviceName,
                                              const DetailsMap& details) {
  util::consoleLine("[EMAIL] 📨 Sending backup failure notification for device: " + deviceName);
  if (!config.backupNotify) {
    util::consoleLine("[EMAIL] ℹ️ Backup notifications are disabled");
    return refused("Backup notifications disabled");
  }
  const std::string subject = config.sourceDescription + " - Backup FAILED - " + deviceName;
  // The status is fixed to "FAILED", which sets the failure colour and subject whatever the
  // details hold.
  return sendEmail(config, {}, subject, buildBackupEmailHtml(deviceName, "FAILED", withSource(config, details)));
}

EmailSendResult sendRestoreFailureNotification(const EmailConfig& config, const std::string& deviceName,
                                               const DetailsMap& details) {
  util::consoleLine("[EMAIL] 📨 Sending restore failure notification for device: " + deviceName);
  // Gated by the global switch, unlike the two backup senders.
  if (!config.notificationsEnabled) {
    util::consoleLine("[EMAIL] ℹ️ Email notifications are disabled");
    return refused("Email notifications disabled");
  }
  const std::string subject = config.sourceDescription + " - Restore FAILED - " + deviceName;
  return sendEmail(config, {}, subject, buildRestoreEmailHtml(deviceName, "FAILED", withSource(config, details)));
}

EmailSendResult sendSnmpNotification(const EmailConfig& config, const std::string& deviceAddress,
                                     const std::string& deviceName, const std::string& title,
                                     const std::string& severity, const std::string& message,
                                     const std::string& /*trapType*/, const std::string& details) {
  if (!shouldNotifySnmp(config, severity)) return refused("SNMP notifications disabled for this severity");
  // Local time of sending; the mail shows it as the alert's Timestamp.
  const std::string time = util::nowLocalText();
  // Severity is upper-cased for the subject, so "warning" reads "SNMP WARNING".
  const std::string subject = config.sourceDescription + " - SNMP " + util::toUpper(severity) + " - " +
                              labelOf(deviceName, deviceAddress) + " - " + title;
  const std::string body = buildSnmpAlertHtml(deviceAddress, deviceName, title, severity, message, time, details);
  // Logged only after the body is built, so a template error leaves no sending line; the backup
  // senders log first.
  util::consoleLine("[EMAIL] 📨 Sending SNMP notification: " + severity + " - " + title + " from " + deviceAddress);
  return sendEmail(config, {}, subject, body);
}

EmailSendResult sendSyslogNotification(const EmailConfig& config, const std::string& deviceAddress,
                                       const std::string& deviceName, long long severityLevel,
                                       const std::string& severityName, const std::string& message,
                                       const std::string& subsystem, const std::string& timestamp,
                                       const std::string& rawMessage) {
  if (!shouldNotifySyslog(config, severityLevel)) return refused("Notifications disabled for this severity");
  // severityName is used as given, so its case in the subject is the caller's.
  const std::string subject = config.sourceDescription + " - " + severityName + " - " +
                              labelOf(deviceName, deviceAddress) + " - " + subsystem;
  const std::string body = buildSyslogEmailHtml(deviceAddress, deviceName, severityName, severityLevel, message,
                                                subsystem, timestamp, rawMessage);
  util::consoleLine("[EMAIL] 📨 Sending syslog notification: " + severityName + " from " + deviceAddress);
  return sendEmail(config, {}, subject, body);
}

}  // namespace mail
