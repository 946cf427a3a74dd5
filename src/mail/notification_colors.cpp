/*
 * Maps a backup status, an SNMP severity or a syslog level to a fixed hex colour by looking it up
 * in constant tables, with a fallback colour for anything not listed.
 */
#include "mail/notification_colors.hpp"

#include <array>
#include <utility>

#include "util/strings.hpp"

namespace mail {
namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kStatusColors{{
    {"SUCCESS", "#4CAF50"},
    {"PARTIAL", "#FF9800"},
    {"FAILED", "#F44336"},
}};
// Same colour as FAILED, so an unknown status looks like a failure.
constexpr std::string_view kOtherStatusColor = "#F44336";

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kSnmpSeverityColors{{
    {"critical", "#DC143C"},
    {"warning", "#FF8C00"},
    {"info", "#17a2b8"},
}};
constexpr std::string_view kOtherSnmpSeverityColor = "#6c757d";

// index = syslog severity level
constexpr std::array<std::string_view, 8> kSyslogLevelColors{
    "#8B0000",  // 0 emergency
    "#DC143C",  // 1 alert
    "#FF4500",  // 2 critical
    "#FF6347",  // 3 error
    "#FFA500",  // 4 warning
    "#4169E1",  // 5 notice
    "#228B22",  // 6 informational
    "#808080",  // 7 debug
};
constexpr std::string_view kOtherSyslogLevelColor = "#000000";
}  // namespace

std::string statusColor(std::string_view status) {
  // Exact match only: "success" falls back to the failure colour.
  for (const auto& [name, color] : kStatusColors)
    if (status == name) return std::string(color);
  return std::string(kOtherStatusColor);
}

std::string snmpSeverityColor(std::string_view severity) {
  // Lowercased first, so "Critical" and "CRITICAL" both match.
  const std::string lower = util::toLower(severity);
  for (const auto& [name, color] : kSnmpSeverityColors)
    if (lower == name) return std::string(color);
  return std::string(kOtherSnmpSeverityColor);
}

std::string syslogSeverityColor(long long level) {
  // The range is checked before indexing, so -1 or 8 gives black rather than reading outside the
  // table.
  if (level < 0 || level >= static_cast<long long>(kSyslogLevelColors.size())) return std::string(kOtherSyslogLevelColor);
  return std::string(kSyslogLevelColors[static_cast<std::size_t>(level)]);
}

}  // namespace mail
