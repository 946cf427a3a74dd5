// Header colours of the notification mails, by backup/restore status, SNMP alert severity
// and syslog severity level. Pure lookups; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// "SUCCESS", "PARTIAL", "FAILED" (exact case); anything else is shown as a failure.
std::string statusColor(std::string_view status);
// "critical", "warning", "info" in any ASCII case; anything else grey.
std::string snmpSeverityColor(std::string_view severity);
// Levels 0 to 7; any other level black.
std::string syslogSeverityColor(long long level);

}  // namespace mail
