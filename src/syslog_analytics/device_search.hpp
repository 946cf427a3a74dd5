// The per-device syslog search behind GET /api/syslog/device/<address>.
//
// Contract: finds the newest stored messages whose sender address contains `deviceIp`, or
// whose device name or host name contains `deviceName` (LIKE, ASCII case ignored, "%" and
// "_" keep their wildcard meaning), newest first, at most `limit` (brought into 1..500).
// Opens its own connection to the database file for the one call (no busy timeout, so a
// busy database fails the search at once) and closes it on every path. Never throws: a
// failure keeps "success" false, the empty "logs" and "query", and adds "error" last.
#pragma once

#include <cstdint>
#include <string>

#include "util/json_fwd.hpp"

namespace syslog_analytics {

inline constexpr std::int64_t kMaxDeviceSearchLimit = 500;

util::Json searchDeviceSyslog(const std::string& deviceIp, const std::string& deviceName, std::int64_t limit);
// As above on the given database file (the overload above uses getSyslogDbPath()).
util::Json searchDeviceSyslog(const std::string& deviceIp, const std::string& deviceName, std::int64_t limit,
                              const std::string& dbPath);

// The path of switches.db (prints "Using fixed database path: ..." like core::getDbPath).
std::string getSyslogDbPath();
// "%" + text + "%", or "%" for the empty text; the text is not escaped.
std::string likePattern(const std::string& text);

}  // namespace syslog_analytics
