// Priority, timestamp and severity rules: pure functions that turn pieces a parser
// pattern cut out of a message into record values. No state; safe from any thread.
//
// parseSyslogTimestamp reads, in this order:
//   - ISO "yyyy-MM-ddTHH:mm:ss[.fff][Z]": local wall-clock time, or UTC when it ends in Z;
//   - "yyyy-MM-dd HH:mm:ss[.fff]" (what the fortinet and audit-relay forms hand over):
//     local time;
//   - the year-less syslog form "MMM d HH:mm:ss[.fff]": the current local year, or the
//     year before when that date would lie more than a day in the future (a December
//     message read in January).
// Anything else is the receive time `now`, with a warning naming the sender.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "util/time_format.hpp"

namespace syslog_receiver {

// (facility, severity) = (V div 8, V mod 8) of the decimal text; (16, 6) when it is not
// wholly a 64-bit decimal integer.
std::pair<std::int64_t, std::int64_t> parseSyslogPriority(std::string_view priority);

util::TimePoint parseSyslogTimestamp(std::string_view text, std::string_view sourceIp,
                                     util::TimePoint now = util::SystemClock::now());

// Corrects the severity of %FACILITY-SEVERITY-MNEMONIC messages by what their facility
// word, mnemonic and text say.
std::int64_t adjustSeverity(std::string_view facility, std::string_view mnemonic,
                            std::string_view message, std::int64_t severity);

}  // namespace syslog_receiver
