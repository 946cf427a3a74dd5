// The syslog message browser and the statistics summary behind GET /api/messages,
// /api/statistics, /api/devices and /api/subsystems.
//
// Contract: each function returns the whole JSON document its route sends and never
// throws; a failure comes back as {"success":false,"error":...}. Every value from the
// request is bound as a statement parameter, never written into the SQL. A page holds at
// most kMaxPageSize messages (a larger or negative page size reads that many), so no
// request reads the whole message table into memory. The statistics summary reads only the
// summary tables. The overloads without a connection use this thread's switches.db
// connection (core::mainDb). Thread-safe as long as each thread uses its own connection.
#pragma once

#include <cstdint>
#include <string>

#include "util/database.hpp"
#include "util/json_fwd.hpp"
#include "util/time_format.hpp"
#include "syslog_analytics/windows.hpp"

namespace syslog_analytics {

inline constexpr std::int64_t kMaxPageSize = 1000;

struct MessageQuery {
  std::int64_t page = 1;
  std::int64_t pageSize = 50;
  std::string severity;   // a severity name, compared without case; "" or "all" for every one
  std::string device_ip;  // exact sender address; one enclosing pair of single quotes is dropped
  std::int64_t hours = 0; // messages of the last so many hours; 0 or less for all
  std::string search;     // text looked for in the parsed and the raw message, case ignored
  std::string subsystem;  // exact subsystem; one enclosing pair of single quotes is dropped
};

util::Json getSyslogMessages(util::Database& db, const MessageQuery& query, util::TimePoint now);
util::Json getSyslogMessages(const MessageQuery& query);

util::Json getSyslogStatistics(util::Database& db);
util::Json getSyslogStatistics();

// Every inventory device with the number of its stored messages, by name then address.
util::Json syslogDevicesReply(util::Database& db);
util::Json syslogDevicesReply();
// The subsystems of the stored messages with their counts, by name.
util::Json syslogSubsystemsReply(util::Database& db);
util::Json syslogSubsystemsReply();

}  // namespace syslog_analytics
