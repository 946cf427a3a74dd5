// The two syslog switches and the syslog retention period in system_settings, as the
// settings page reads and changes them.
//
// A switch is on exactly when its stored text is "true" (no trimming, case-sensitive); a
// missing row is off. Retention is the stored text trimmed and read as a decimal integer,
// 90 when the row is missing or the text is not a number. The receiver reads the
// protection switch and the page guards read syslog-only mode for every datagram or
// request, so a change applies at once.
//
// The reply functions build the whole JSON answer of their route and never throw: errors
// print the route's "[ERROR] ..." line and answer {"success":false,"error":...}. They run
// on the calling thread's switches.db connection. Handling syslog-only mode also appends
// an entry to logs/system_settings_debug.txt beside the program when that file can be
// opened. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_fwd.hpp"

namespace settings {

constexpr std::int64_t kDefaultRetentionDays = 90;
constexpr std::int64_t kMaxRetentionDays = 3650;

// The reading rules above, for a stored value (nullopt: no row).
bool switchIsOn(const std::optional<std::string>& stored);
std::int64_t retentionDaysFrom(const std::optional<std::string>& stored);

// GET /api/system-settings
util::Json systemSettingsReply();
// POST /api/system-settings with the raw body.
util::Json saveSystemSettingsReply(std::string_view body);
// GET /api/syslog-retention
util::Json retentionReply();
// POST /api/syslog-retention with the raw body.
util::Json saveRetentionReply(std::string_view body);

}  // namespace settings
