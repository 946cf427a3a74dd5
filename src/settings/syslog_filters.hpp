// The syslog message filters of the settings page: the rows of syslog_filters that the
// receiver loads, and the reload signal that makes it load them at once.
//
// Every change (add, enable or disable, delete) writes ".syslog_filters_reload" beside
// switches.db, its content the current epoch seconds with a fractional part, replacing any
// earlier file; the receiver looks for it with every datagram, deletes it and reloads its
// enabled filters. A change whose signal cannot be written is answered as failed although
// the row is stored; the receiver still picks it up at its periodic reload.
//
// Each reply opens its own connection to switches.db (5 s busy timeout, since the receiver
// writes hit counts at the same time) and closes it before answering. Listing and adding
// create the table when it is missing; the others answer the database's error then. The
// replies never throw: errors print the route's "[ERROR] ..." line and answer
// {"success":false,"error":...}. Thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/json_fwd.hpp"

namespace settings {

// The table as the receiver creates it too.
extern const char* const kCreateSyslogFilters;

// Writes the signal file in `folder`; throws std::runtime_error when it cannot.
void writeFilterReloadSignal(const std::filesystem::path& folder);

// GET /api/syslog/filters: newest first.
util::Json syslogFiltersReply();
// POST /api/syslog/filters with the raw body.
util::Json addSyslogFilterReply(std::string_view body);
// PUT /api/syslog/filters/<id>: the id as it stands in the path, and the raw body. A
// missing filter is answered "Filter not found", like a deletion of one.
util::Json updateSyslogFilterReply(std::string_view idText, std::string_view body);
// DELETE /api/syslog/filters/<id>
util::Json deleteSyslogFilterReply(std::string_view idText);
// POST /api/syslog/filters/test: which enabled filters would drop the message.
util::Json testSyslogFilterReply(std::string_view body);
// GET /api/syslog/filters/stats
util::Json syslogFilterStatsReply();

}  // namespace settings
