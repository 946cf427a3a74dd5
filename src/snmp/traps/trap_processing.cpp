/*
 * Turns an accepted trap into its side effects. recordTrap stores one history row. processTrap
 * derives the sender, applies the status change and composes an alert title and message from the
 * trap type. It then checks the cooldown, creates the alert row (monitored devices only) and sends
 * a mail. For monitored devices the cooldown is read from the store's recent alerts; for other
 * senders it is kept in unknownLastAlert under unknownMutex. Mail errors are caught and logged,
 * while other errors propagate to the caller.
 */
#include "snmp/traps/trap_processing.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "mail/email_config.hpp"
#include "mail/notification_senders.hpp"
#include "snmp/store/alerts.hpp"
#include "snmp/store/poll_results.hpp"
#include "snmp/store/trap_filters.hpp"
#include "snmp/traps/enterprise_texts.hpp"
#include "snmp/traps/trap_decoder.hpp"
#include "snmp/traps/trap_log.hpp"
#include "util/json.hpp"
#include "util/strings.hpp"

namespace snmp::traps {
namespace {

// The title also serves as the cooldown key. The value is stored with the alert and passed on to
// the mail.
struct Alert {
  std::string title;
  std::string message;
  std::string value;
};

// The description is preferred, then the index (-1 means none), as in "ifIndex 3".
std::string interfaceLabel(const TrapInfo& trap) {
  if (!trap.ifDescr.empty()) return trap.ifDescr;
  if (trap.ifIndex >= 0) return "ifIndex " + std::to_string(trap.ifIndex);
  return "unknown interface";
}

Alert enterpriseAlert(const TrapInfo& trap, const std::string& name) {
  const std::string label = enterpriseTrapVendor(trap.trapOid);
  const std::string extracted = extractTrapMessage(trap.varbinds);
  // A trap is bare when its type is unknown and the vendor look-up returned the generic label. It
  // is then titled "Unknown Trap" with a generic lead.
  const bool bare = trap.trapType == ttUnknown && label == "Enterprise Trap";
  Alert a{bare ? "Unknown Trap" : label, "", trap.trapOid};
  const std::string lead = bare ? "Enterprise trap received from " + name + ": "
                                : "'" + label + "' received from " + name + ": ";
  // The body is chosen in order: the extracted message text, then the formatted varbinds, then a
  // fixed sentence.
  if (!extracted.empty()) {
    a.message = lead + extracted;
  } else if (const std::string summary = formatTrapVarbinds(trap.varbinds); !summary.empty()) {
    a.message = lead + summary;
  } else {
    a.message = bare ? "Enterprise trap notification from " + name + ". Check device logs for more details."
                     : describeEnterpriseTrap(label, name, trap.trapOid);
  }
  return a;
}

Alert composeAlert(const TrapInfo& trap, const std::string& name) {
  switch (trap.trapType) {
    case ttColdStart: return {"Device Cold Start", name + " performed a cold boot (full restart)", "coldStart"};
    case ttWarmStart: return {"Device Warm Start", name + " performed a warm boot (software restart)", "warmStart"};
    case ttLinkDown: {
      const std::string label = interfaceLabel(trap);
      return {"Interface Down (Trap)", "Interface " + label + " went down on " + name, label};
    }
    case ttLinkUp: {
      const std::string label = interfaceLabel(trap);
      return {"Interface Up (Trap)", "Interface " + label + " came up on " + name, label};
    }
    case ttAuthFailure: return {"SNMP Auth Failure", "SNMP authentication failure on " + name, "authFailure"};
    case ttEnterprise:
    case ttUnknown:
    default: return enterpriseAlert(trap, name);
  }
}

// A missing config, a config that is not an object, or a cooldown that is not an integer all give
// 5 minutes.
std::int64_t cooldownMinutes(store::SnmpDatabase& db) {
  const std::optional<util::Json> config = store::getAlertConfig(db);
  if (config && config->is_object()) {
    const auto it = config->find("cooldown");
    if (it != config->end() && it->is_number_integer()) return it->get<std::int64_t>();
  }
  return 5;
}

// Senders that are no monitored device have no alert rows to look back at; the last mail
// per address and title is remembered here instead.
std::mutex unknownMutex;
std::map<std::string, std::int64_t> unknownLastAlert;  // "address\ntitle" -> epoch seconds

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The time is recorded only when the check passes, so the window counts from the last alert let
// through, not from the last trap. With 5 minutes, a pass at 600 s blocks a trap at 800 s (600 >=
// 500) but lets one at 950 s through (600 < 650).
bool unknownSenderInCooldown(const std::string& address, const std::string& title, std::int64_t minutes) {
  const std::int64_t now = nowSeconds();
  const std::string key = address + "\n" + title;
  std::lock_guard lock(unknownMutex);
  if (const auto it = unknownLastAlert.find(key); it != unknownLastAlert.end() && it->second >= now - minutes * 60)
    return true;
  // The map is bounded at 4096 keys. Entries older than a day are dropped first; if the map is
  // still full, it is emptied, and a cleared sender's next trap then passes its cooldown.
  if (unknownLastAlert.size() >= 4096) {
    std::erase_if(unknownLastAlert, [&](const auto& entry) { return entry.second < now - 86400; });
    if (unknownLastAlert.size() >= 4096) unknownLastAlert.clear();
  }
  unknownLastAlert[key] = now;
  return false;
}

// Labels a varbind for the mail details. The first matching row wins, so row order decides between
// overlapping prefixes and arcs.
std::string detailLabel(const std::string& oid, const std::string& value) {
  struct Row {
    std::string_view prefix;
    std::string_view arcs;  // also matched anywhere; empty for none
    std::string_view label;
  };
  static const Row kRows[] = {
      {"1.3.6.1.4.1.9.9.41.1.2.3.1.5", ".41.1.2.3.1.5", "Message"},
      {"1.3.6.1.4.1.9.9.41.1.2.3.1.4", ".41.1.2.3.1.4", "Event"},
      {"1.3.6.1.4.1.9.9.41.1.2.3.1.2", ".41.1.2.3.1.2", "Facility"},
      {"1.3.6.1.4.1.9.9.41.1.2.3.1.3", ".41.1.2.3.1.3", "Severity"},
      {"1.3.6.1.2.1.2.2.1.1", "", "Interface Index"},
      {"1.3.6.1.2.1.2.2.1.2", "", "Interface"},
      {"1.3.6.1.2.1.2.2.1.7", "", "Admin Status"},
      {"1.3.6.1.2.1.2.2.1.8", "", "Oper Status"},
      {"", ".362.1.2.1.1.", "Config Event"},
      {"", ".362.1.1.", "CMI Status"},
      {"", ".43.1.1.", "Config Change"},
      {"", ".47.1.1.", "Entity Info"},
      {"", ".117.", "FRU Status"},
      {"", ".500.1.", "Stack Info"},
      {"", ".13.1.", "Environment"},
  };
  // A row's arcs match anywhere in the OID. For example, 1.3.6.1.4.1.99.117.5 gets "FRU Status"
  // without any prefix being involved.
  for (const Row& row : kRows) {
    if ((!row.prefix.empty() && oidHasPrefix(oid, row.prefix)) || (!row.arcs.empty() && oidContainsArcs(oid, row.arcs)))
      return std::string(row.label);
  }
  // An unmatched value with at least one letter gets "Info". A purely numeric one gets no label,
  // and trapDetailText drops it.
  return countAsciiLetters(value) > 0 ? "Info" : "";
}

}  // namespace

// Authentication failures are critical. Cold starts, warm starts and link-down are warnings.
// Link-up, enterprise and unknown traps are info.
TrapSeverity trapTypeSeverity(TrapType type) {
  switch (type) {
    case ttAuthFailure: return tsCritical;
    case ttColdStart:
    case ttWarmStart:
    case ttLinkDown: return tsWarning;
    default: return tsInfo;
  }
}

std::string trapSeverity(TrapSeverity severity) {
  switch (severity) {
    case tsCritical: return "critical";
    case tsWarning: return "warning";
    case tsInfo: return "info";
  }
  // Reached only for a value outside the enumeration.
  return "info";
}

TrapSender trapSenderOf(const std::optional<util::Json>& device, const std::string& sourceIp) {
  TrapSender sender{-1, sourceIp};
  if (!device) return sender;
  const auto id = device->find("id");
  // A row without an integer id gives 0, which processTrap treats as not monitored, just like -1.
  sender.deviceId = id != device->end() && id->is_number_integer() ? id->get<std::int64_t>() : 0;
  const auto name = device->find("name");  // an unset name reads as the empty text
  if (name != device->end() && name->is_string() && !name->get_ref<const std::string&>().empty())
    sender.deviceName = name->get<std::string>();
  return sender;
}

std::string trapVarbindsJson(const TrapInfo& trap) {
  util::Json list = util::Json::array();
  for (const auto& vb : trap.varbinds) list.push_back({{"oid", vb.oid}, {"value", vb.value}});
  // The replace handler turns invalid UTF-8 in varbind values into U+FFFD instead of letting dump
  // throw.
  return list.dump(-1, ' ', false, util::Json::error_handler_t::replace);
}

std::string trapDetailText(const TrapInfo& trap) {
  std::vector<std::string> lines;
  for (const auto& vb : trap.varbinds) {
    if (vb.value.empty() || vb.value == "0") continue;
    if (oidHasPrefix(vb.oid, "1.3.6.1.6.3.1.1.4.1") || oidHasPrefix(vb.oid, "1.3.6.1.2.1.1.3")) continue;
    if (util::startsWith(vb.value, "1.3.6.1") && vb.value.find(' ') == std::string::npos) continue;
    const std::string label = detailLabel(vb.oid, vb.value);
    if (!label.empty()) lines.push_back(label + ": " + vb.value);
  }
  return util::join(lines, "\n");
}

// Looks the sender up first. The three-argument form skips that look-up when the row is already
// known.
void recordTrap(store::SnmpDatabase& db, const TrapInfo& trap) {
  recordTrap(db, trap, findSnmpDeviceByIp(db, trap.sourceIp));
}

void processTrap(store::SnmpDatabase& db, const TrapInfo& trap) {
  processTrap(db, trap, findSnmpDeviceByIp(db, trap.sourceIp));
}

void recordTrap(store::SnmpDatabase& db, const TrapInfo& trap, const std::optional<util::Json>& device) {
  store::TrapRecord row;
  row.sourceIp = trap.sourceIp;
  row.trapType = trapTypeName(trap.trapType);
  row.trapOid = trap.trapOid;
  row.sysUptime = trap.sysUptime;
  row.ifIndex = trap.ifIndex;
  row.ifDescr = trap.ifDescr;
  row.varbindsJson = trapVarbindsJson(trap);
  row.deviceId = trapSenderOf(device, trap.sourceIp).deviceId;
  store::storeTrap(db, row);
}

void processTrap(store::SnmpDatabase& db, const TrapInfo& trap, const std::optional<util::Json>& device) {
  const TrapSender sender = trapSenderOf(device, trap.sourceIp);
  const bool known = sender.deviceId > 0;
  if (!device) trapLog("Trap from unknown device: " + trap.sourceIp);
  // The status change comes before the cooldown check, so it applies even when the alert is
  // skipped.
  applyTrapStatusChange(db, sender.deviceId, trap.trapType, sender.deviceName);
  const std::string severity = trapSeverity(trapTypeSeverity(trap.trapType));
  const Alert alert = composeAlert(trap, sender.deviceName);

  // Both cooldown paths use the same minutes from the alert config. A skipped alert also skips the
  // mail.
  const std::int64_t cooldown = cooldownMinutes(db);
  const bool recent = known ? store::hasRecentAlert(db, sender.deviceId, alert.title, cooldown)
                            : unknownSenderInCooldown(trap.sourceIp, alert.title, cooldown);
  if (recent) {
    trapLog("Skipping alert (cooldown): " + alert.title + " for " + sender.deviceName);
    return;
  }
  trapLog("Creating alert: " + alert.title + " - " + alert.message);
  if (known) {
    const std::int64_t alertId =
        store::createAlert(db, sender.deviceId, alert.title, severity, alert.message, alert.value);
    // A failed alert row is only logged; the mail is still attempted.
    if (alertId > 0)
      trapLog("✅ Alert created in database: alertId=" + std::to_string(alertId) +
              " device=" + std::to_string(sender.deviceId));
    else
      trapLog("❌ FAILED to create alert in database! device=" + std::to_string(sender.deviceId) +
              " name=" + alert.title);
  } else {
    trapLog("Alert for unknown device: " + alert.title + " - " + alert.message);
  }

  // Loading the mail config and sending are wrapped, so a mail failure never reaches the caller
  // once the alert is stored.
  try {
    const mail::EmailConfig config = mail::loadEmailConfig();
    if (!mail::shouldNotifySnmp(config, severity)) return;
    const mail::EmailSendResult sent =
        mail::sendSnmpNotification(config, trap.sourceIp, sender.deviceName, alert.title, severity, alert.message,
                                   alert.value, trapDetailText(trap));
    if (sent.success) trapLog("✅ Email notification sent for " + alert.title);
    else trapLog("❌ Email notification failed: " + sent.message);
  } catch (const std::exception& e) {
    trapLog(std::string("Error sending email notification: ") + e.what());
  }
}

void applyTrapStatusChange(store::SnmpDatabase& db, std::int64_t deviceId, TrapType type,
                           const std::string& deviceName) {
  // Unknown senders (-1) and rows without an integer id (0) get no status change. Link-down and
  // enterprise traps change nothing either.
  if (deviceId <= 0) return;
  switch (type) {
    case ttColdStart:
    case ttWarmStart:
      trapLog("Device " + deviceName + " rebooted - marking as online");
      store::updateDeviceStatus(db, deviceId, "online", "");
      break;
    case ttLinkUp: store::updateDeviceStatus(db, deviceId, "online", ""); break;
    case ttAuthFailure: store::updateDeviceStatus(db, deviceId, "error", "SNMP authentication failure"); break;
    default: break;
  }
}

void clearUnknownSenderCooldowns() {
  std::lock_guard lock(unknownMutex);
  unknownLastAlert.clear();
}

}  // namespace snmp::traps
