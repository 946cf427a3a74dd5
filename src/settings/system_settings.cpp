// The debug trace exists because syslog-only mode locks users out of most pages: when an
// installation reports that the switch "does not stick", the file shows what was posted,
// stored and read back, independent of the console.
#include "settings/system_settings.hpp"

#include <fstream>
#include <mutex>

#include "core/databases.hpp"
#include "platform/program_dir.hpp"
#include "settings/reply_guard.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace settings {
namespace {

constexpr const char* kSelectSetting = "SELECT setting_value FROM system_settings WHERE setting_key = ?";
// Each switch is always written with the same id, 1 for protection and 2 for syslog-only mode, and
// with its value as the text "true" or "false", which switchIsOn expects.
constexpr const char* kWriteSwitch =
    "INSERT OR REPLACE INTO system_settings (id, setting_key, setting_value, updated_at) "
    "VALUES (?, ?, ?, datetime('now'))";

const char* boolText(bool value) { return value ? "true" : "false"; }

// nullopt when no row exists, which the readers below treat as off or as the default.
std::optional<std::string> storedSetting(util::Database& db, const char* key) {
  return db.queryValue(kSelectSetting, {std::string(key)});
}

// Serialises appends from concurrent requests so that entries from two threads do not interleave
// in the file.
std::mutex traceLock;

// Appends one entry; a trace that cannot be opened is skipped without a word.
void appendTrace(const std::string& route, const std::string& details) {
  std::lock_guard lock(traceLock);
  std::ofstream file(platform::programDir() / "logs" / "system_settings_debug.txt", std::ios::app);
  if (!file) return;
  // The entry header is one line of local time and route; details is expected to end each of its
  // own lines with a newline.
  file << "[" << util::formatIsoLocal(util::SystemClock::now()) << "] " << route << "\n" << details;
}

}  // namespace

// For example, "true" is on, while "True", " true" and "1" are off.
bool switchIsOn(const std::optional<std::string>& stored) { return stored && *stored == "true"; }

std::int64_t retentionDaysFrom(const std::optional<std::string>& stored) {
  if (!stored) return kDefaultRetentionDays;
  // " 30 " gives 30; "abc" or an empty text gives 90.
  return util::parseInt64(util::trimBlank(*stored)).value_or(kDefaultRetentionDays);
}

util::Json systemSettingsReply() {
  return guardedReply("[ERROR] Failed to load system settings: ", [] {
    auto& db = core::mainDb();
    const bool protection = switchIsOn(storedSetting(db, "syslog_protection_enabled"));
    // The raw value is kept so that the console and the trace can show whether the row exists, and
    // what it holds, beside the parsed switch.
    const auto mode = storedSetting(db, "syslog_only_mode");
    const bool syslogOnly = switchIsOn(mode);

    util::consoleLine(std::string("[SYSTEM SETTINGS] Loading syslog_only_mode: row exists=") + boolText(mode.has_value()));
    std::string trace = std::string("  Row exists: ") + boolText(mode.has_value()) + "\n";
    if (mode) {
      util::consoleLine("[SYSTEM SETTINGS] Raw value from DB: " + *mode);
      // The raw text is written as both the raw and the cleaned value, since no cleaning is
      // applied before switchIsOn.
      trace += "  Raw value from DB: " + *mode + "\n  Cleaned value: " + *mode + "\n";
    }
    util::consoleLine(std::string("[SYSTEM SETTINGS] Parsed syslog_only_mode: ") + boolText(syslogOnly));
    trace += std::string("  Parsed as boolean: ") + boolText(syslogOnly) + "\n";
    appendTrace("GET /api/system-settings", trace);

    util::Json reply = util::Json::object();
    reply["success"] = true;
    reply["syslog_protection_enabled"] = protection;
    reply["syslog_only_mode"] = syslogOnly;
    return reply;
  });
}

util::Json saveSystemSettingsReply(std::string_view body) {
  return guardedReply("[ERROR] Failed to save system settings: ", [&] {
    const util::Json request = util::parseJson(body);
    // A body that parses but is not an object, such as [] or 5, has neither key and is answered
    // "No settings provided".
    const bool isObject = request.is_object();
    const bool hasProtection = isObject && request.contains("syslog_protection_enabled");
    const bool hasMode = isObject && request.contains("syslog_only_mode");
    auto& db = core::mainDb();

    // The two switches are written one after the other without a transaction; if the second write
    // throws, the first stays stored although the reply is a failure.
    if (hasProtection) {
      const bool enabled = util::optBool(request, "syslog_protection_enabled");
      db.execute(kWriteSwitch, {std::int64_t{1}, std::string("syslog_protection_enabled"), std::string(boolText(enabled))});
      util::consoleLine(std::string("[SYSTEM SETTINGS] Syslog protection set to: ") + boolText(enabled));
    }
    if (hasMode) {
      const bool enabled = util::optBool(request, "syslog_only_mode");
      const std::string valueText = boolText(enabled);
      util::consoleLine(std::string("[SYSTEM SETTINGS] Saving syslog_only_mode: enabled=") + valueText +
                        ", valueStr=" + valueText);
      std::string trace = "  Enabled: " + valueText + ", ValueStr: " + valueText + "\n";
      db.execute(kWriteSwitch, {std::int64_t{2}, std::string("syslog_only_mode"), valueText});
      // Reads the row back on the same connection so the trace shows what a later GET would see.
      if (const auto saved = storedSetting(db, "syslog_only_mode")) {
        util::consoleLine("[SYSTEM SETTINGS] Verified saved value: " + *saved);
        trace += "  Verified saved value: " + *saved + "\n";
      } else {
        util::consoleLine("[SYSTEM SETTINGS] WARNING: Could not verify saved value!");
        trace += "  WARNING: Could not verify saved value!\n";
      }
      appendTrace("POST /api/system-settings - syslog_only_mode", trace);
      util::consoleLine("[SYSTEM SETTINGS] Syslog only mode set to: " + valueText);
    }
    // Checked last, but reached only when neither key was present, so nothing has been written by
    // then.
    if (!hasProtection && !hasMode) return util::failureReply("No settings provided");
    return util::successMessageReply("System settings saved successfully");
  });
}

util::Json retentionReply() {
  return guardedReply("[ERROR] Failed to load retention settings: ", [] {
    util::Json reply = util::Json::object();
    reply["success"] = true;
    // A missing row or a text that is no number answers 90, never an error.
    reply["retention_days"] = retentionDaysFrom(storedSetting(core::mainDb(), "syslog_retention_days"));
    return reply;
  });
}

util::Json saveRetentionReply(std::string_view body) {
  return guardedReply("[ERROR] Failed to save retention settings: ", [&] {
    const util::Json request = util::parseJson(body);
    // A missing key is rejected with its own message before optInt reads it.
    if (!request.is_object() || !request.contains("retention_days")) return util::failureReply("No retention_days provided");
    const std::int64_t days = util::optInt(request, "retention_days");
    // The accepted range is 1 to 3650: 0 or a negative number fails here, and 3651 fails on the
    // next check.
    if (days < 1) return util::failureReply("Retention days must be at least 1");
    if (days > kMaxRetentionDays) return util::failureReply("Maximum retention period is 3650 days (10 years)");
    // Stored as decimal text, the form that retentionDaysFrom parses back.
    core::mainDb().execute(
        "INSERT OR REPLACE INTO system_settings (setting_key, setting_value, updated_at) "
        "VALUES ('syslog_retention_days', ?, datetime('now'))",
        {std::to_string(days)});
    util::consoleLine("[RETENTION] Retention period updated to " + std::to_string(days) + " days");
    util::Json reply = util::successMessageReply("Retention settings saved successfully");
    reply["retention_days"] = days;
    return reply;
  });
}

}  // namespace settings
