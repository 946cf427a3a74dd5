// The security-event and failed-login lists and the device names of their filters, behind
// GET /api/security-events, /api/failed-logins and their /devices routes.
//
// Contract: none of them throws or prints. Security events are the messages of severity 0
// to 3 in the window, optionally of one severity name and one device name (exact,
// case-sensitive); failed logins are the messages whose parsed text matches one of thirteen
// failed-authentication patterns (any severity), optionally of one device name. Lists are
// newest first, a page at a time: a page size of 0 or less reads 50, more than 200 reads 200;
// a page before the first reads the first. A failing count gives total 0 and a failing page
// an empty list, both with success true; an id or level that is not an integer, or a page
// whose offset does not fit in 64 bits, gives {"success":false,"error":...}. The device
// lists fail whole on a database error. Every value from the request is bound; the window
// start is local time like the stored timestamps (windows.hpp). Thread-safe with one
// connection per thread.
#pragma once

#include <cstdint>
#include <string>

#include "util/database.hpp"
#include "util/json_fwd.hpp"
#include "util/time_format.hpp"

namespace syslog_analytics {

struct SecurityListQuery {
  double days = 7;
  std::string severity;  // security events only; "" for every severity of 0 to 3
  std::string device;    // "" for every device
  std::int64_t page = 1;
  std::int64_t pageSize = 50;
};

util::Json getSecurityEvents(util::Database& db, const SecurityListQuery& query, util::TimePoint now);
util::Json getSecurityEvents(const SecurityListQuery& query);
util::Json getFailedLogins(util::Database& db, const SecurityListQuery& query, util::TimePoint now);
util::Json getFailedLogins(const SecurityListQuery& query);

util::Json getSecurityEventDevices(util::Database& db, double days, util::TimePoint now);
util::Json getSecurityEventDevices(double days);
util::Json getFailedLoginDevices(util::Database& db, double days, util::TimePoint now);
util::Json getFailedLoginDevices(double days);

}  // namespace syslog_analytics
