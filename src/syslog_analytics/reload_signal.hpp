// Two small services of the import and export routes.
//
// triggerSyslogReload leaves ".syslog_reload_needed" (content "reload_requested") beside
// switches.db; the syslog receiver looks for it every 10 seconds, reloads its device list
// and deletes it. Returns false, with two console lines, when the file cannot be written.
// parseIntLenient reads the SQL-literal text of a value that should hold an integer, giving
// `fallback` for empty, NULL or malformed texts. Neither throws; both are thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace syslog_analytics {

bool triggerSyslogReload();
// As above beside the given database file.
bool triggerSyslogReload(const std::string& dbPath);

std::int64_t parseIntLenient(std::string_view text, std::int64_t fallback);

// Leaves the signal whenever a device is added, changed or removed, so the receiver takes
// a new device's messages (or stops taking a removed one's) within 10 seconds rather than
// dropping them until its next full refresh. Called once at start-up.
void subscribeSyslogReloadOnDeviceChanges();

}  // namespace syslog_analytics
