/*
 * Evaluates the stored alert rule document against one freshly polled device row and records an
 * alert for each rule whose condition holds. checkAlerts reads the document from the store and
 * takes the cool-down from it (15 when missing or not an integer). It then tests the CPU, memory,
 * offline, reboot, interface and response rules in that order. Every firing goes through one
 * shared lambda, which skips the record when the store already holds a recent alert of that name
 * for the device. enabledRule and threshold check each rule object and throw AlertRuleError on a
 * malformed one, so the rules tested before it have already recorded.
 */
#include "snmp/monitoring/alert_rules.hpp"

#include <nlohmann/json.hpp>

#include <map>

#include "snmp/monitoring/device_settings.hpp"
#include "snmp/store/alerts.hpp"
#include "snmp/store/interfaces.hpp"
#include "util/strings.hpp"

namespace snmp::monitoring {

namespace {

// One alert to record: its name is also what the cool-down check matches, so two alerts with
// different names never hold each other back.
struct Firing {
  std::string name, severity, message, value;
};

// The rule object of `key` when the rule is switched on; nullptr when absent or off.
const util::Json* enabledRule(const util::Json& doc, const char* key) {
  const auto it = doc.find(key);
  if (it == doc.end()) return nullptr;
  if (!it->is_object()) throw AlertRuleError(std::string("alert rule \"") + key + "\" is not an object");
  const auto enabled = it->find("enabled");
  if (enabled == it->end()) throw AlertRuleError(std::string("alert rule \"") + key + "\" has no \"enabled\" key");
  // An `enabled` that is present but not a boolean (for example the text "true") counts as off
  // rather than throwing; only a missing key throws.
  return enabled->is_boolean() && enabled->get<bool>() ? &*it : nullptr;
}

// A threshold that is present but not an integer, such as 80.5 or "80", gives the fallback, while
// a missing key throws; `key` is used only to name the rule in the message.
std::int64_t threshold(const util::Json& rule, const char* key, std::int64_t fallback) {
  const auto it = rule.find("threshold");
  if (it == rule.end()) throw AlertRuleError(std::string("alert rule \"") + key + "\" has no \"threshold\" key");
  return it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

std::string num(std::int64_t n) { return std::to_string(n); }

}  // namespace

bool isInterfaceExcluded(const std::string& description, const std::string& patterns) {
  if (patterns.empty()) return false;
  const std::string lower = util::toLower(description);
  for (const std::string& raw : util::split(patterns, ',')) {
    std::string piece = util::toLower(util::trimBlank(raw));
    if (piece.empty()) continue;
    // Blank pieces were skipped above, but a piece made only of '*' becomes empty here and, as the
    // empty substring, matches every description, so the pattern "*" excludes all interfaces.
    std::erase(piece, '*');
    if (lower.find(piece) != std::string::npos) return true;
  }
  return false;
}

// Forwards to the store overload with the poller's database.
void checkAlerts(SnmpPoller& poller, const util::Json& row, const std::string& currentUptime,
                 const std::vector<store::InterfaceStatus>& previousStatuses) {
  checkAlerts(*poller.db, row, currentUptime, previousStatuses);
}

void checkAlerts(store::SnmpDatabase& db, const util::Json& row, const std::string& currentUptime,
                 const std::vector<store::InterfaceStatus>& previousStatuses) {
  // The row falls back to id 0 and the name "Unknown"; the name only appears in interface-down
  // messages.
  const std::int64_t id = rowIntOr(row, "id", 0);
  const std::string deviceName = rowTextOr(row, "name", "Unknown");
  const std::optional<util::Json> config = store::getAlertConfig(db);
  if (!config) return;
  const util::Json& doc = *config;
  if (!doc.is_object()) throw AlertRuleError("alert configuration is not an object");
  // The cool-down is passed unchanged to hasRecentAlert, which defines its unit.
  const std::int64_t cooldown = rowIntOr(doc, "cooldown", 15);

  // The recent-alert check and the create are two separate store calls, so two concurrent
  // evaluations of one device can both record.
  const auto fire = [&](const Firing& f) {
    if (!store::hasRecentAlert(db, id, f.name, cooldown)) store::createAlert(db, id, f.name, f.severity, f.message, f.value);
  };

  if (const util::Json* rule = enabledRule(doc, "cpu")) {
    const std::int64_t limit = threshold(*rule, "cpu", 80);
    const std::int64_t cpu = rowIntOr(row, "cpu_usage", -1);
    // -1 marks a missing or non-integer reading, so nothing fires without a CPU value; the test is
    // strict, so 80 against a limit of 80 does not fire.
    if (cpu >= 0 && cpu > limit)
      fire({"CPU High", "warning", "CPU usage at " + num(cpu) + "% (threshold: " + num(limit) + "%)", num(cpu)});
  }

  if (const util::Json* rule = enabledRule(doc, "memory")) {
    const std::int64_t limit = threshold(*rule, "memory", 90);
    const std::int64_t used = rowIntOr(row, "mem_used", -1);
    const std::int64_t freeMem = rowIntOr(row, "mem_free", -1);
    // 128-bit arithmetic: device units up to bytes of large memories must not overflow.
    if (used >= 0 && freeMem >= 0 && static_cast<__int128>(used) + freeMem > 0) {
      // The percentage is truncated toward zero: used 950 and free 50 give 95000 / 1000 = 95,
      // which fires over the default 90; used and free both 0 never reach this line because their
      // sum is not positive.
      const auto pct = static_cast<std::int64_t>(static_cast<__int128>(used) * 100 / (static_cast<__int128>(used) + freeMem));
      if (pct > limit)
        fire({"Memory High", "warning", "Memory usage at " + num(pct) + "% (threshold: " + num(limit) + "%)", num(pct)});
    }
  }

  // The offline rule takes no threshold; only the statuses "error" and "offline" fire, and the
  // status itself becomes the stored value.
  if (enabledRule(doc, "offline")) {
    const std::string status = rowTextOr(row, "status", "unknown");
    if (status == "error" || status == "offline")
      fire({"Device Offline", "critical", "Device is not responding to SNMP", status});
  }

  // Both the uptime just read and the stored previous uptime are needed; a first poll, with
  // nothing stored yet, never fires.
  if (enabledRule(doc, "reboot") && !currentUptime.empty()) {
    const std::string previous = store::getPreviousUptime(db, id);
    if (!previous.empty()) {
      const std::int64_t now = store::parseUptimeTicks(currentUptime);
      const std::int64_t before = store::parseUptimeTicks(previous);
      // Fires only when the current uptime is more than 360000 ticks below the previous one, so
      // small drops are ignored; a negative parse result on either side skips the test.
      if (now >= 0 && before >= 0 && now < before - 360000)
        fire({"Device Reboot", "warning", "Device rebooted - uptime reset detected (was: " + previous + ")",
              currentUptime});
    }
  }

  if (const util::Json* rule = enabledRule(doc, "interface")) {
    // Unlike threshold, excludePatterns is optional: a missing key gives "" and nothing is
    // excluded.
    const std::string patterns = rowTextOr(*rule, "excludePatterns");
    std::map<std::int64_t, std::int64_t> before;
    // Each interface's operStatus before this poll; a later duplicate ifIndex overwrites an
    // earlier one.
    for (const store::InterfaceStatus& s : previousStatuses) before[s.ifIndex] = s.operStatus;
    for (const util::Json& iface : store::getDeviceInterfaces(db, id)) {
      const std::int64_t index = rowIntOr(iface, "if_index", 0);
      const std::string descr = rowTextOr(iface, "if_descr");
      const std::int64_t status = rowIntOr(iface, "if_oper_status", 0);
      if (isInterfaceExcluded(descr, patterns)) continue;
      const auto it = before.find(index);
      // Fires only on a change from up (1) in the snapshot to down (2) now; an interface missing
      // from the snapshot or already down does not fire. The name carries the description, so each
      // interface has its own cool-down.
      if (it != before.end() && it->second == 1 && status == 2)
        fire({"Interface Down: " + descr, "warning", "Interface " + descr + " went down on " + deviceName, "down"});
    }
  }

  if (const util::Json* rule = enabledRule(doc, "response")) {
    const std::int64_t limit = threshold(*rule, "response", 5000);
    // Compares the last response time held in the store, not a field of the row; the test is
    // strict greater-than.
    const std::int64_t ms = store::getLastResponseTime(db, id);
    if (ms > limit)
      fire({"Slow Response", "info",
            "SNMP response time " + num(ms) + "ms exceeds threshold (" + num(limit) + "ms)", num(ms)});
  }
}

}  // namespace snmp::monitoring
