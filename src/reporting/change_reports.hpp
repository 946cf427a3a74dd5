// The configuration change list and timeline, and per-device backup compliance.
//
//   getConfigurationChanges(days, device, page, pageSize): {"success":true,"changes":[...],
//       "total","page","pageSize","totalPages"}: one page of the backups of the window whose
//       change summary records a real change, newest first, each with its kinds of change.
//   getConfigurationTimeline(days): {"success":true,"timeline":[{"deviceName","deviceIp",
//       "events":[...]}]}: the same backups grouped by device name, events oldest first;
//       devices in the order of their first change in the window.
//   getBackupCompliance(days, page, pageSize): {"success":true,"devices":[...],"total","page",
//       "pageSize","totalPages","compliantCount","nonCompliantCount","totalDevices",
//       "complianceRate"}: every device taking part in backups, in name order, judged by the
//       rule "a backup, a successful one, and at least 70% successful".
//
// Windows start at local time now minus the span's whole hours (stored timestamps are local
// time). A failing query gives an empty list; paging and window arithmetic failures give
// {"success":false,"error":text} with the report kit's texts. Read-only through the calling
// thread's connection, nothing kept between calls; thread-safe. Never throw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/json_fwd.hpp"
#include "util/time_format.hpp"

namespace reporting {

util::Json getConfigurationChanges(double days, const std::string& device, std::int64_t page, std::int64_t pageSize);
util::Json getConfigurationTimeline(double days);
util::Json getBackupCompliance(double days, std::int64_t page, std::int64_t pageSize);

// The same with the clock given, for tests.
util::Json getConfigurationChangesAt(double days, const std::string& device, std::int64_t page,
                                     std::int64_t pageSize, util::TimePoint now);
util::Json getConfigurationTimelineAt(double days, util::TimePoint now);
util::Json getBackupComplianceAt(double days, std::int64_t page, std::int64_t pageSize, util::TimePoint now);

// Kinds of change a summary mentions, "Interface, VLAN, Routing, Security" in that order, or
// "Other".
std::string changeCategories(std::string_view changeText);
// The first line of a change text, cut to 200 bytes (at a character boundary) plus "...".
std::string changeSummaryLine(std::string_view changeText);

}  // namespace reporting
