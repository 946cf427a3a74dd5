/*
 * Tests which notification switches let an event through, the color tables, and the HTML that each
 * notification template builds from the caller's values, including escaping. The sender tests show
 * that switched-off and invalid settings return a failure before any copy is written under
 * email_logs. Setting-file-free cases use an EmailConfig built directly; sender cases use the
 * shared mail fixture for the data folder and the captured console.
 */
#include "mail/notification_senders.hpp"

#include "mail_test_support.hpp"

namespace {
using mail::DetailsMap;
using mail::EmailConfig;

// Substring test, used because the templates are long and only some parts matter.
bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

TEST(NotifySwitches, SnmpNeedsBothSwitchesAndTheSeveritySwitch) {
  EmailConfig c;
  c.notificationsEnabled = c.snmpNotifyEnabled = true;
  c.snmpNotifyCritical = true;
  c.snmpNotifyInfo = true;
  // Severity names compare without regard to case, but only exact names: a trailing space fails.
  for (const char* s : {"critical", "CRITICAL", "Critical", "info"}) EXPECT_TRUE(mail::shouldNotifySnmp(c, s)) << s;
  // Warning and major have switches that are off in a default EmailConfig, and an empty severity
  // matches none.
  for (const char* s : {"warning", "major", "", "critical "}) EXPECT_FALSE(mail::shouldNotifySnmp(c, s)) << s;
  c.snmpNotifyEnabled = false;
  // The SNMP switch and the master switch are each required; turning off either one refuses.
  EXPECT_FALSE(mail::shouldNotifySnmp(c, "critical"));
  c.snmpNotifyEnabled = true;
  c.notificationsEnabled = false;
  EXPECT_FALSE(mail::shouldNotifySnmp(c, "critical"));
}

TEST(NotifySwitches, SyslogLevelsZeroToThreeHaveASwitchEach) {
  EmailConfig c;
  c.notificationsEnabled = true;
  c.syslogNotifyEmergency = c.syslogNotifyAlert = c.syslogNotifyCritical = c.syslogNotifyError = true;
  for (long long level = -1; level <= 8; ++level)
    EXPECT_EQ(mail::shouldNotifySyslog(c, level), level >= 0 && level <= 3) << level;
  c.syslogNotifyAlert = false;
  EXPECT_FALSE(mail::shouldNotifySyslog(c, 1));
  EXPECT_TRUE(mail::shouldNotifySyslog(c, 2));
  c.notificationsEnabled = false;
  EXPECT_FALSE(mail::shouldNotifySyslog(c, 0));
}

TEST(NotifyColors, Tables) {
  EXPECT_EQ(mail::statusColor("SUCCESS"), "#4CAF50");
  EXPECT_EQ(mail::statusColor("PARTIAL"), "#FF9800");
  EXPECT_EQ(mail::statusColor("FAILED"), "#F44336");
  // statusColor compares case-sensitively, so lowercase falls through to the same color as FAILED.
  EXPECT_EQ(mail::statusColor("success"), "#F44336");
  EXPECT_EQ(mail::snmpSeverityColor("CRITICAL"), "#DC143C");
  EXPECT_EQ(mail::snmpSeverityColor("Warning"), "#FF8C00");
  EXPECT_EQ(mail::snmpSeverityColor("info"), "#17a2b8");
  // snmpSeverityColor ignores case, and a name outside its table gets the default color.
  EXPECT_EQ(mail::snmpSeverityColor("major"), "#6c757d");
  const char* levels[] = {"#8B0000", "#DC143C", "#FF4500", "#FF6347", "#FFA500", "#4169E1", "#228B22", "#808080"};
  for (int level = 0; level < 8; ++level) EXPECT_EQ(mail::syslogSeverityColor(level), levels[level]);
  // Levels outside 0 to 7 get the fallback color on both sides.
  EXPECT_EQ(mail::syslogSeverityColor(-1), "#000000");
  EXPECT_EQ(mail::syslogSeverityColor(8), "#000000");
}

TEST(NotifyTemplates, BackupChangesSection) {
  // A missing changes_detected key and an empty value give different markup for the same words.
  const std::string absent = mail::buildBackupEmailHtml("sw1", "SUCCESS", {});
  EXPECT_TRUE(has(absent, "<pre>No changes detected</pre>"));
  EXPECT_FALSE(has(absent, "class=\"no-changes\""));
  const std::string empty = mail::buildBackupEmailHtml("sw1", "SUCCESS", {{"changes_detected", ""}});
  EXPECT_TRUE(has(empty, "<p class=\"no-changes\">No changes detected</p>"));
  EXPECT_FALSE(has(empty, "<pre>No changes detected</pre>"));
  const std::string changed = mail::buildBackupEmailHtml("sw1", "PARTIAL", {{"changes_detected", "+ vlan 10"}});
  EXPECT_TRUE(has(changed, "<pre>+ vlan 10</pre>"));
  // The header and the left border both take the status color, the same value statusColor gives
  // for PARTIAL.
  EXPECT_TRUE(has(changed, ".header { background: #FF9800;"));
  EXPECT_TRUE(has(changed, "border-left: 4px solid #FF9800"));
}

TEST(NotifyTemplates, BackupFailureShowsBothRowsFailedAndTheReason) {
  const DetailsMap details = {{"device", "sw1"},          {"ip", "10.0.0.1"},           {"failure_reason", "SSH timeout"},
                              {"backup_time", "2026-01-01"}, {"running_status", "FAILED"}, {"startup_status", "FAILED"}};
  const std::string html = mail::buildBackupEmailHtml("sw1", "FAILED", details);
  EXPECT_TRUE(has(html, "<tr><th>Running Config</th><td>FAILED</td></tr>"));
  EXPECT_TRUE(has(html, "<tr><th>Startup Config</th><td>FAILED</td></tr>"));
  EXPECT_TRUE(has(html, "<div class=\"section-title\">Error Details</div>\n<div class=\"error-box\"><pre>SSH timeout</pre>"));
  // The error section is absent when there is no failure reason.
  EXPECT_FALSE(has(mail::buildBackupEmailHtml("sw1", "SUCCESS", {}), "Error Details"));
  const std::string saved = mail::buildBackupEmailHtml("sw1", "SUCCESS", {{"running_status", "SUCCESS"},
                                                                          {"running_file", "/b/sw1.cfg"}});
  // A saved file path is shown in small text under its status.
  EXPECT_TRUE(has(saved, "<td>SUCCESS<br><small style=\"color: #666;\">/b/sw1.cfg</small></td>"));
  // Missing details fall back to defaults: N/A for a status row and a fixed source name.
  EXPECT_TRUE(has(saved, "<tr><th>Startup Config</th><td>N/A</td></tr>"));
  EXPECT_TRUE(has(saved, "<tr><th>Source</th><td>Velmora</td></tr>"));
}

TEST(NotifyTemplates, RestoreDefaultsAndTheEnginesError) {
  const std::string html =
      mail::buildRestoreEmailHtml("sw1", "FAILED", {{"error", "push failed"}, {"backup_file", "sw1.cfg"}});
  // Missing restore details get defaults for target config, verify and actions.
  for (const char* part : {"<tr><th>Backup File</th><td>sw1.cfg</td></tr>",
                           "<tr><th>Target Config</th><td>Running configuration</td></tr>",
                           "<tr><th>Verify After</th><td>No</td></tr>",
                           "<div class=\"actions-box\"><pre>No specific actions recorded</pre></div>",
                           "<pre>push failed</pre>", "You can configure restore notifications in Email Settings."})
    EXPECT_TRUE(has(html, part)) << part;
  // When both keys are given, failure_reason is shown and error is not.
  const std::string both = mail::buildRestoreEmailHtml("sw1", "FAILED", {{"error", "e"}, {"failure_reason", "why"}});
  EXPECT_TRUE(has(both, "<pre>why</pre>"));
  EXPECT_FALSE(has(both, "<pre>e</pre>"));
  EXPECT_FALSE(has(mail::buildRestoreEmailHtml("sw1", "FAILED", {}), "Error Details"));
}

TEST(NotifyTemplates, SnmpAndSyslogFrames) {
  // The empty device name makes the template show the IP instead.
  const std::string snmp = mail::buildSnmpAlertHtml("10.0.0.5", "", "Device Cold Start", "warning", "rebooted",
                                                    "2026-01-01 00:00:00", "");
  EXPECT_TRUE(has(snmp, "<tr><th>Device</th><td><strong>10.0.0.5</strong></td></tr>"));
  // The severity is shown uppercased.
  EXPECT_TRUE(has(snmp, "<div class=\"severity\">WARNING</div>"));
  EXPECT_FALSE(has(snmp, "Full Syslog / Trap Details"));
  // The full details section appears only when the last argument is not empty.
  EXPECT_TRUE(has(mail::buildSnmpAlertHtml("a", "n", "t", "info", "m", "ts", "oid: 1"), "Full Syslog / Trap Details"));

  const std::string syslog = mail::buildSyslogEmailHtml("10.0.0.9", "fw1", "Emergency", 0, "m", "", "ts", "");
  // The header color for level 0 is the first entry of the syslog level table.
  EXPECT_TRUE(has(syslog, ".header { background: #8B0000;"));
  EXPECT_TRUE(has(syslog, "<div class=\"severity\">Emergency</div>"));
  EXPECT_TRUE(has(syslog, "<div class=\"raw-message\"></div>"));  // always there, even empty
  // A device name is preferred over the IP when both are given.
  EXPECT_TRUE(has(syslog, "<tr><th>Device</th><td><strong>fw1</strong></td></tr>"));
}

TEST(NotifyTemplates, CallerValuesAreEscaped) {
  const std::string evil = "<script>alert('x')</script> & \"q\"";
  // All five HTML-special characters are replaced, ampersand included.
  const std::string escaped = "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;";
  const std::vector<std::string> bodies = {
      mail::buildBackupEmailHtml(evil, evil, {{"changes_detected", evil}, {"failure_reason", evil},
                                              {"running_file", evil}, {"source_description", evil}}),
      mail::buildRestoreEmailHtml(evil, "FAILED", {{"backup_file", evil}, {"actions", evil}, {"error", evil}}),
      mail::buildSnmpAlertHtml(evil, evil, evil, evil, evil, evil, evil),
      mail::buildSyslogEmailHtml(evil, evil, evil, 3, evil, evil, evil, evil),
  };
  // Every template escapes every caller value shown here, so no raw script tag is left in any
  // body.
  for (const auto& html : bodies) {
    EXPECT_FALSE(has(html, "<script>"));
    EXPECT_TRUE(has(html, escaped));
  }
}

class NotifySenders : public mailtest::MailTest {
 protected:
  // Port 1 on the loopback host leaves nothing to talk to if a send is ever tried.
  EmailConfig config() const {
    EmailConfig c;
    c.smtpServer = "127.0.0.1";
    c.smtpPort = 1;
    c.fromAddress = "v@example.test";
    c.toAddresses = {"ops@example.test"};
    c.notificationsEnabled = true;
    return c;
  }
  // A sender that got past its checks would leave a copy in this folder before sending.
  bool anyCopy() const { return std::filesystem::exists(dataFolder() / "email_logs"); }
};

TEST_F(NotifySenders, SwitchesOffRefuseWithoutBuildingOrSending) {
  EmailConfig noBackups = config();
  noBackups.backupNotify = false;
  auto r = mail::sendBackupNotification(noBackups, "sw1", "SUCCESS", {});
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.message, "Backup notifications disabled");
  EXPECT_TRUE(printed("[EMAIL] ℹ️ Backup notifications are disabled"));
  // The failure sender checks the same backup switch as the success sender.
  EXPECT_EQ(mail::sendBackupFailureNotification(noBackups, "sw1", {}).message, "Backup notifications disabled");

  EmailConfig off = config();
  off.notificationsEnabled = false;
  // The restore sender checks the master switch itself and uses a different message from
  // sendEmail's.
  EXPECT_EQ(mail::sendRestoreFailureNotification(off, "sw1", {}).message, "Email notifications disabled");
  // the backup senders leave the master switch to sendEmail
  EXPECT_EQ(mail::sendBackupNotification(off, "sw1", "SUCCESS", {}).message, "Email notifications are disabled");

  // Critical has no switch turned on in a default config, so it is refused.
  EXPECT_EQ(mail::sendSnmpNotification(config(), "10.0.0.1", "", "t", "critical", "m", "coldStart", "").message,
            "SNMP notifications disabled for this severity");
  // Level 4 is never notified, so this refusal needs no switch settings at all.
  EXPECT_EQ(mail::sendSyslogNotification(config(), "10.0.0.1", "", 4, "Warning", "m", "", "", "").message,
            "Notifications disabled for this severity");
  // None of the refusals above wrote a copy.
  EXPECT_FALSE(anyCopy());
}

TEST_F(NotifySenders, InvalidSettingsFailBeforeTheCopy) {
  EmailConfig c = config();
  c.smtpPort = 0;
  c.toAddresses = {"ops"};
  const auto r = mail::sendRestoreFailureNotification(c, "sw1", {});
  // Every validation problem is collected and joined with a semicolon and space.
  EXPECT_EQ(r.message, "SMTP port must be between 1 and 65535; Invalid recipient email: ops");
  EXPECT_TRUE(printed("[EMAIL] ❌ Invalid email configuration:"));
  // Each problem is also printed as its own indented console line.
  EXPECT_TRUE(printed("[EMAIL]    - Invalid recipient email: ops"));
  // Validation runs before the copy, so an invalid config writes nothing.
  EXPECT_FALSE(anyCopy());
}

}  // namespace
