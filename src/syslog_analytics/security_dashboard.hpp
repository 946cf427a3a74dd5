// The security dashboard behind GET /api/security-dashboard: severe and access messages,
// devices whose configuration changed, availability from recent pings, severe messages by
// time and by hour of the day, failed logins, a health line for up to fifteen devices, the
// security-relevant subsystems and the devices with the most severe messages.
//
// Contract: getSecurityDashboard never throws and prints nothing. A failing statement or a
// count that is not an integer gives {"success":false,"error":...}, except the
// configuration-change count, whose failure counts as 0. A window so long that its hours do
// not fit the clock gives "over- or underflow" before any statement runs. Every window is
// local time, like the stored message, backup and ping times (the ping rows' "T" form is
// read as a time, not compared as text). Nothing is cached. Thread-safe with one connection
// per thread.
#pragma once

#include <string>

#include "util/database.hpp"
#include "util/json_fwd.hpp"
#include "util/time_format.hpp"

namespace syslog_analytics {

util::Json getSecurityDashboard(util::Database& db, double days, util::TimePoint now);
util::Json getSecurityDashboard(double days);

// A device as the security views label it: more than 20 bytes become the first 17 (never
// splitting a UTF-8 character) and "...".
std::string securityDeviceLabel(const std::string& name);

}  // namespace syslog_analytics
