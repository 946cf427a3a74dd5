/*
 * Turns the dashboard's mail requests (loading and saving the settings, sending a test mail,
 * mailing a syslog notification) into JSON reply objects. Each function does its work inside a try
 * block and turns any exception into a console error line plus failureReply, so the caller always
 * gets an object back. testEmailReply and syslogNotifyReply load the stored EmailConfig and check
 * that it is usable before sending; a sender's failure message becomes the reply's error.
 */
#include "mail/route_replies.hpp"

#include "mail/email_config.hpp"
#include "mail/email_settings_file.hpp"
#include "mail/notification_senders.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"

namespace mail {
namespace {
using util::failureReply;
}  // namespace

util::Json emailSettingsReply() {
  try {
    return readEmailSettingsForBrowser();
  } catch (const std::exception& e) {
    // settingsErrorMessage builds the text that is both printed and returned, so the console and
    // the browser see the same message.
    const std::string message = settingsErrorMessage(e);
    util::consoleLine("[ERROR] Failed to load email settings: " + message);
    return failureReply(message);
  }
}

util::Json saveEmailSettingsReply(std::string_view requestBody) {
  try {
    // The body is parsed inside the same try, so malformed JSON and a rejected save both end in
    // the failure reply below.
    saveEmailSettings(util::parseJson(requestBody));
    return util::Json{{"success", true}, {"message", "Settings saved successfully"}};
  } catch (const std::exception& e) {
    const std::string message = settingsErrorMessage(e);
    util::consoleLine("[ERROR] Failed to save email settings: " + message);
    return failureReply(message);
  }
}

util::Json testEmailReply() {
  try {
    const EmailConfig config = loadEmailConfig();
    // The checks run in order: enabled, then valid, then the SMTP exchange. No connection is
    // opened for settings that fail an earlier check, and each early return names the check that
    // stopped it.
    if (!isEmailConfigured(config))
      return failureReply("Email notifications are disabled. Please configure email settings first.");
    const EmailValidation validation = validateEmailConfig(config);
    // All validation errors are joined into one message; two errors A and B give "Invalid email
    // configuration: A; B".
    if (!validation.valid) return failureReply("Invalid email configuration: " + util::join(validation.errors, "; "));
    const EmailSendResult result = sendEmail(config, {}, "Velmora - Test Email", buildTestEmailHtml(config));
    if (!result.success) return failureReply("Failed to send test email: " + result.message);
    return util::Json{{"success", true},
                      {"message", "Test email sent successfully! Check your inbox at: " +
                                      util::join(config.toAddresses, ", ")}};
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[ERROR] Email test failed: ") + e.what());
    return failureReply(std::string("Email test failed: ") + e.what());
  }
}

util::Json syslogNotifyReply(const util::Json& notification) {
  try {
    // Every key is read before the settings are loaded, so a notification that lacks any key fails
    // here with the reader's exception text and no config is read.
    const long long level = util::requireInt(notification, "severity_level", 0);
    const std::string severityName = util::requireString(notification, "severity_name");
    const std::string deviceIp = util::requireString(notification, "device_ip");
    const std::string deviceName = util::requireString(notification, "device_name");
    const std::string message = util::requireString(notification, "message");
    const std::string subsystem = util::requireString(notification, "subsystem");
    const std::string timestamp = util::requireString(notification, "timestamp");
    const std::string rawMessage = util::requireString(notification, "raw_message");

    const EmailConfig config = loadEmailConfig();
    if (!isEmailConfigured(config)) return failureReply("Email notifications disabled");
    // A configured mailer can still refuse a message because of its severity level; the reply
    // names the severity, which tells this case apart from a send failure.
    if (!shouldNotifySyslog(config, level)) return failureReply("Notifications disabled for severity " + severityName);
    const EmailSendResult result = sendSyslogNotification(config, deviceIp, deviceName, level, severityName, message,
                                                          subsystem, timestamp, rawMessage);
    if (result.success) {
      util::consoleLine("[SYSLOG NOTIFY] ✅ Email notification sent for " + severityName + " from " + deviceIp);
      return util::Json{{"success", true}, {"message", "Notification sent"}};
    }
    util::consoleLine("[SYSLOG NOTIFY] ❌ Failed to send notification: " + result.message);
    return failureReply(result.message);
  } catch (const std::exception& e) {
    util::consoleLine(std::string("[ERROR] Syslog notification failed: ") + e.what());
    return failureReply(e.what());
  }
}

util::Json syslogNotifyRequestReply(std::string_view requestBody) {
  util::Json notification;
  try {
    notification = util::parseJson(requestBody);
  } catch (const std::exception& e) {
    const std::string message = util::parseErrorMessage(e);
    util::consoleLine("[ERROR] Syslog notification failed: " + message);
    return failureReply(message);
  }
  // This call sits outside the try because syslogNotifyReply catches its own errors; only the
  // parse failure is handled here, through parseErrorMessage.
  return syslogNotifyReply(notification);
}

}  // namespace mail
