/*
 * Maps a syslog severity number to its upper-case name, with "UNKNOWN" for any value outside 0 to
 * 7.
 */
#include "syslog_receiver/syslog_message.hpp"

namespace syslog_receiver {

const char* syslogSeverityName(std::int64_t severity) {
  switch (severity) {
    case 0: return "EMERGENCY";
    case 1: return "ALERT";
    case 2: return "CRITICAL";
    case 3: return "ERROR";
    case 4: return "WARNING";
    case 5: return "NOTICE";
    case 6: return "INFO";
    case 7: return "DEBUG";
    default: return "UNKNOWN";
  }
}

}  // namespace syslog_receiver
