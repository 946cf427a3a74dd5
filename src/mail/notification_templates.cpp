// All four notification mails share one frame (header with title and status, content with a
// device table and sections, footer); only the header colour, the highlighted box and the
// sections differ. The style sheet is built per mail because the highlighted box's border
// takes the header colour; colours come from fixed tables, never from the caller.
#include "mail/notification_templates.hpp"

#include <utility>
#include <vector>

#include "mail/notification_colors.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace mail {
namespace {
// render escapes the label but inserts valueHtml as it is, so callers build it with escapeHtml or
// bold.
struct Row {
  std::string label;
  std::string valueHtml;  // already escaped
};

// Everything a mail varies in; a builder fills it and render lays it out. color, statusClass,
// messageTextStyle and sectionsHtml go in unescaped, and they come only from tables and literals
// in this file or from HTML already escaped.
struct Frame {
  std::string color;
  std::string title;
  std::string statusClass;  // "status" or "severity"
  std::string statusText;   // plain text
  std::vector<Row> deviceRows;
  // HTML placed between the device table and the footer; the builder escapes every caller-supplied
  // text inside it.
  std::string sectionsHtml;
  // Both footers are escaped by render and shown on two lines split by <br>.
  std::string footer1;
  std::string footer2;
  std::string messageTextStyle;  // font of .message-text, differs between SNMP and syslog mails
};

// The colour is used twice: for the header background and for the left border of the message,
// actions and changes boxes. messageTextStyle is empty for backup and restore mails, leaving
// .message-text with only its wrapping rules.
std::string styleSheet(const std::string& color, const std::string& messageTextStyle) {
  return "body { background: #f5f5f5; font-family: Arial, sans-serif; margin: 0; padding: 20px; color: #333; }\n"
         ".container { max-width: 650px; margin: 0 auto; background: #ffffff; border-radius: 8px; "
         "box-shadow: 0 2px 8px rgba(0,0,0,0.1); overflow: hidden; }\n"
         ".header { background: " + color + "; color: #ffffff; padding: 20px 24px; }\n"
         ".header h1 { margin: 0 0 6px 0; font-size: 22px; }\n"
         ".status, .severity { font-size: 18px; font-weight: bold; }\n"
         ".content { padding: 20px 24px; }\n"
         ".device-info { background: #f8f9fa; border-radius: 6px; padding: 12px 16px; margin-bottom: 16px; }\n"
         ".device-info h3 { margin: 0 0 8px 0; font-size: 15px; }\n"
         "table { width: 100%; border-collapse: collapse; }\n"
         "th, td { text-align: left; padding: 8px; border-bottom: 1px solid #eee; vertical-align: top; }\n"
         "th { background: #f8f9fa; font-weight: 600; width: 130px; color: #555; }\n"
         ".section-title { font-size: 14px; font-weight: 600; color: #333; margin: 18px 0 8px 0; }\n"
         ".message-box, .actions-box, .changes-box { background: #f8f9fa; border-left: 4px solid " + color +
         "; padding: 12px 16px; border-radius: 4px; }\n"
         "pre { font-family: Consolas, monospace; font-size: 12px; white-space: pre-wrap; "
         "word-wrap: break-word; margin: 0; }\n"
         ".error-box { background: #fff5f5; border-left: 4px solid #F44336; padding: 12px 16px; border-radius: 4px; }\n"
         ".error-box pre { color: #c0392b; margin: 0; }\n"
         ".no-changes { color: #666; font-style: italic; margin: 0; }\n"
         ".message-text { " + messageTextStyle + " white-space: pre-wrap; word-wrap: break-word; }\n"
         ".details-box { background: #f5f5f5; font-family: Consolas, monospace; font-size: 12px; "
         "white-space: pre-wrap; word-wrap: break-word; padding: 12px 16px; border-radius: 4px; }\n"
         ".raw-message { background: #f5f5f5; font-family: Consolas, monospace; font-size: 12px; "
         "white-space: pre-wrap; word-wrap: break-word; overflow-x: auto; padding: 12px 16px; border-radius: 4px; }\n"
         ".footer { background: #f8f9fa; text-align: center; font-size: 12px; color: #666; padding: 14px 24px; }\n";
}

// Fixed order: document head and style sheet, header with title and status line, the device table,
// the builder's sections, then the footer. The reserve leaves room for the style sheet and frame
// around the sections.
std::string render(const Frame& f) {
  std::string html;
  html.reserve(4096 + f.sectionsHtml.size());
  html += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<style>\n";
  html += styleSheet(f.color, f.messageTextStyle);
  html += "</style>\n</head>\n<body>\n<div class=\"container\">\n";
  html += "<div class=\"header\">\n<h1>" + escapeHtml(f.title) + "</h1>\n";
  // statusClass must name one of the two classes the style sheet defines, "status" or "severity",
  // to get the larger bold text.
  html += "<div class=\"" + f.statusClass + "\">" + escapeHtml(f.statusText) + "</div>\n</div>\n";
  html += "<div class=\"content\">\n<div class=\"device-info\">\n<h3>Device Information</h3>\n<table>\n";
  for (const auto& row : f.deviceRows)
    html += "<tr><th>" + escapeHtml(row.label) + "</th><td>" + row.valueHtml + "</td></tr>\n";
  html += "</table>\n</div>\n";
  html += f.sectionsHtml;
  html += "</div>\n<div class=\"footer\">" + escapeHtml(f.footer1) + "<br>" + escapeHtml(f.footer2) + "</div>\n";
  html += "</div>\n</body>\n</html>\n";
  return html;
}

std::string sectionTitle(std::string_view heading) {
  return "<div class=\"section-title\">" + escapeHtml(heading) + "</div>\n";
}

// The text keeps its own line breaks, and the style sheet's pre-wrap makes long lines wrap.
std::string pre(std::string_view text) { return "<pre>" + escapeHtml(text) + "</pre>"; }

std::string bold(std::string_view text) { return "<strong>" + escapeHtml(text) + "</strong>"; }

std::string errorSection(const std::string& failureReason) {
  // An empty reason adds neither the heading nor the box.
  if (failureReason.empty()) return {};
  return sectionTitle("Error Details") + "<div class=\"error-box\">" + pre(failureReason) + "</div>\n";
}

std::string valueOr(const DetailsMap& details, const std::string& key, std::string_view fallback) {
  auto it = details.find(key);
  // Only a missing key falls back: a key present with "" yields "", so an empty running_status
  // shows an empty cell rather than "N/A".
  return it == details.end() ? std::string(fallback) : it->second;
}

std::string configRow(std::string_view label, const std::string& status, const std::string& file) {
  std::string html = "<tr><th>" + escapeHtml(label) + "</th><td>" + escapeHtml(status);
  // The file name goes on a second, smaller grey line only when it is non-empty.
  if (!file.empty()) html += "<br><small style=\"color: #666;\">" + escapeHtml(file) + "</small>";
  return html + "</td></tr>\n";
}

// Same rule as the senders' subject: the name, or the address when the name is empty.
std::string label(const std::string& deviceName, const std::string& deviceAddress) {
  return deviceName.empty() ? deviceAddress : deviceName;
}
}  // namespace

// Replaces the five characters that matter in HTML text and attribute values; every other byte,
// including UTF-8 sequences, is copied unchanged. Example: "a<b & 'c'" becomes "a&lt;b &amp;
// &#39;c&#39;".
std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string buildBackupEmailHtml(const std::string& deviceName, const std::string& status, const DetailsMap& details) {
  // Read from the details that withSource fills; the built-in default is shown only when the key
  // is absent.
  const std::string source = valueOr(details, "source_description", "Velmora");
  Frame f;
  // Any status outside the three known ones gets the failure colour.
  f.color = statusColor(status);
  f.title = "Backup Status Notification";
  f.statusClass = "status";
  f.statusText = status;
  f.deviceRows = {{"Device", bold(deviceName)},
                  {"Timestamp", escapeHtml(util::nowLocalText())},
                  {"Source", escapeHtml(source)}};

  std::string& s = f.sectionsHtml;
  s += sectionTitle("Backup Details");
  s += "<table>\n";
  s += configRow("Running Config", valueOr(details, "running_status", "N/A"), valueOr(details, "running_file", ""));
  s += configRow("Startup Config", valueOr(details, "startup_status", "N/A"), valueOr(details, "startup_file", ""));
  s += "</table>\n";
  s += sectionTitle("Configuration Changes");
  s += "<div class=\"changes-box\">";
  const auto changes = details.find("changes_detected");
  // Three cases: a key present and empty shows an italic "No changes detected" paragraph; an
  // absent key shows the same words inside a pre block; any other value is shown as preformatted
  // text.
  if (changes != details.end() && changes->second.empty())
    s += "<p class=\"no-changes\">No changes detected</p>";
  else
    s += pre(changes == details.end() ? std::string("No changes detected") : changes->second);
  s += "</div>\n";
  // Appears only when the details carry a non-empty "failure_reason".
  s += errorSection(valueOr(details, "failure_reason", ""));
  f.footer1 = "This notification was generated by Velmora.";
  f.footer2 = "You can configure backup notifications in Email Settings.";
  return render(f);
}

// Same layout as the backup mail; the status comes from the caller, and the restore failure sender
// always passes "FAILED".
std::string buildRestoreEmailHtml(const std::string& deviceName, const std::string& status, const DetailsMap& details) {
  const std::string source = valueOr(details, "source_description", "Velmora");
  Frame f;
  f.color = statusColor(status);
  f.title = "Configuration Restore Notification";
  f.statusClass = "status";
  f.statusText = status;
  f.deviceRows = {{"Device", bold(deviceName)},
                  {"Timestamp", escapeHtml(util::nowLocalText())},
                  {"Source", escapeHtml(source)}};

  std::string& s = f.sectionsHtml;
  s += sectionTitle("Restore Details");
  s += "<table>\n";
  // Each value is escaped; absent keys show "N/A", "Running configuration" and "No".
  s += "<tr><th>Backup File</th><td>" + escapeHtml(valueOr(details, "backup_file", "N/A")) + "</td></tr>\n";
  s += "<tr><th>Target Config</th><td>" + escapeHtml(valueOr(details, "target_config", "Running configuration")) +
       "</td></tr>\n";
  s += "<tr><th>Verify After</th><td>" + escapeHtml(valueOr(details, "verify_after", "No")) + "</td></tr>\n";
  s += "</table>\n";
  s += sectionTitle("Restore Actions");
  s += "<div class=\"actions-box\">" + pre(valueOr(details, "actions", "No specific actions recorded")) + "</div>\n";
  // The restore engine reports its failure under "error"; it is shown when no
  // "failure_reason" is given, so the mail says why the restore failed.
  std::string failure = valueOr(details, "failure_reason", "");
  if (failure.empty()) failure = valueOr(details, "error", "");
  s += errorSection(failure);
  f.footer1 = "This notification was generated by Velmora.";
  f.footer2 = "You can configure restore notifications in Email Settings.";
  return render(f);
}

std::string buildSnmpAlertHtml(const std::string& deviceAddress, const std::string& deviceName,
                               const std::string& title, const std::string& severity, const std::string& message,
                               const std::string& timestamp, const std::string& details) {
  Frame f;
  // Colour by severity in any case; the header line shows the severity upper-cased.
  f.color = snmpSeverityColor(severity);
  f.title = "SNMP Alert";
  f.statusClass = "severity";
  f.statusText = util::toUpper(severity);
  f.messageTextStyle = "font-size: 14px; line-height: 1.6;";
  // An unnamed device shows its address in the Device row and again in the IP Address row.
  f.deviceRows = {{"Device", bold(label(deviceName, deviceAddress))},
                  {"IP Address", escapeHtml(deviceAddress)},
                  {"Timestamp", escapeHtml(timestamp)},
                  {"Alert Type", bold(title)}};
  std::string& s = f.sectionsHtml;
  s += sectionTitle("Alert Summary");
  s += "<div class=\"message-box\"><div class=\"message-text\">" + escapeHtml(message) + "</div></div>\n";
  // The details section appears only for non-empty details; message and details are escaped and
  // keep their line breaks through pre-wrap.
  if (!details.empty()) {
    s += sectionTitle("Full Syslog / Trap Details");
    s += "<div class=\"details-box\">" + escapeHtml(details) + "</div>\n";
  }
  f.footer1 = "This notification was generated by Velmora SNMP Monitoring.";
  f.footer2 = "You can configure SNMP alert notifications in Email Settings.";
  return render(f);
}

std::string buildSyslogEmailHtml(const std::string& deviceAddress, const std::string& deviceName,
                                 const std::string& severityName, long long severityLevel, const std::string& message,
                                 const std::string& subsystem, const std::string& timestamp,
                                 const std::string& rawMessage) {
  Frame f;
  // The colour follows the numeric level, not severityName, so a name and level that disagree show
  // the level's colour.
  f.color = syslogSeverityColor(severityLevel);
  f.title = "Syslog Alert";
  f.statusClass = "severity";
  f.statusText = severityName;
  f.messageTextStyle = "font-family: Consolas, monospace; font-size: 13px;";
  f.deviceRows = {{"Device", bold(label(deviceName, deviceAddress))},
                  {"IP Address", escapeHtml(deviceAddress)},
                  {"Timestamp", escapeHtml(timestamp)},
                  {"Subsystem", escapeHtml(subsystem)}};
  std::string& s = f.sectionsHtml;
  s += sectionTitle("Syslog Message");
  s += "<div class=\"message-box\"><div class=\"message-text\">" + escapeHtml(message) + "</div></div>\n";
  s += sectionTitle("Full Syslog Details");
  // Shown even when rawMessage is empty, unlike the SNMP details section.
  s += "<div class=\"raw-message\">" + escapeHtml(rawMessage) + "</div>\n";
  f.footer1 = "This notification was generated by Velmora Syslog Monitoring.";
  f.footer2 = "You can configure severity notifications in Email Settings.";
  return render(f);
}

// A standalone page outside Frame. It shows server, port, security and the number of recipients,
// not their addresses, and text taken from the config is escaped.
std::string buildTestEmailHtml(const EmailConfig& config) {
  std::string html;
  html += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n<style>\n";
  html += "body { font-family: Arial, sans-serif; padding: 20px; }\n";
  html += ".header { background: #E8F5E9; padding: 15px; border-radius: 5px; }\n";
  html += ".content { margin-top: 20px; }\n";
  html += "</style>\n</head>\n<body>\n";
  html += "<div class=\"header\">\n<h2>✅ Email Configuration Test</h2>\n";
  html += "<p><strong>This is a test email from Velmora</strong></p>\n</div>\n";
  html += "<div class=\"content\">\n";
  html += "<p>If you received this email, your email configuration is working correctly!</p>\n";
  html += "<p><strong>SMTP Server:</strong> " + escapeHtml(config.smtpServer) + "<br>\n";
  html += "<strong>Port:</strong> " + std::to_string(config.smtpPort) + "<br>\n";
  html += "<strong>Security:</strong> " + escapeHtml(config.security) + "<br>\n";
  html += "<strong>Recipients:</strong> " + std::to_string(config.toAddresses.size()) + " configured<br>\n";
  html += "<strong>Time sent:</strong> " + escapeHtml(util::nowLocalText()) + "</p>\n";
  html += "</div>\n</body>\n</html>\n";
  return html;
}

}  // namespace mail
