// Message filters and allow-list sources: the store side of "may this sender send" and
// "does a filter discard this message".
//
// getSyslogFilters and getAllowedDevices run on the database object's main connection
// under its lock; isSyslogProtectionEnabled and incrementSyslogFilterHits run for single
// datagrams on the receive thread and use the settings connection, so they never wait
// behind a worker's insert batch. findMatchingSyslogFilter and unquoteFilterString touch
// no database. All are safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syslog_receiver/syslog_database.hpp"

namespace syslog_receiver {

struct SyslogFilter {
  std::int64_t id = 0;
  std::string filterString;
  std::string description;
  std::string matchType = "contains";  // "exact", "contains", "startswith", "endswith"; others: contains
  bool caseSensitive = false;
  bool enabled = false;
  std::int64_t hitCount = 0;
  std::string createdAt;
};

// Newest first (created_at DESC). Any error: an empty list and an error line.
std::vector<SyslogFilter> getSyslogFilters(SyslogDatabase& db, bool enabledOnly);

// Id of the first filter (in list order) that matches the message.
std::optional<std::int64_t> findMatchingSyslogFilter(std::string_view message,
                                                     const std::vector<SyslogFilter>& filters);

void incrementSyslogFilterHits(SyslogDatabase& db, std::int64_t id);

// True exactly when system_settings holds syslog_protection_enabled = "true".
bool isSyslogProtectionEnabled(SyslogDatabase& db);

// Addresses that may send: every device (allow_mode "all_devices") or those with
// syslog_enabled = 1 (any other mode).
std::vector<std::string> getAllowedDevices(SyslogDatabase& db);

// Removes one pair of matching surrounding quotes (single or double).
std::string unquoteFilterString(std::string_view text);

}  // namespace syslog_receiver
