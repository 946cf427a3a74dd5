// The dashboard's server log ("logs/webserver_<date>.log" beside the program, or in the
// data folder when the program's folder cannot be written), the error counter and the server statistics behind /api/health and /api/server-stats.
//
// serverLog builds the whole line first and takes the lock only to write it, so it may be
// called from any thread; errors while writing are swallowed. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/json_fwd.hpp"
#include "util/time_format.hpp"

namespace core {

enum class LogLevel { DEBUG = 0, INFO = 1, WARN = 2, ERROR = 3, FATAL = 4 };

std::string logLevelName(int level);

// Sets the start time and opens the log for appending (beside the program, else in the
// data folder's "logs"); prints where it logs.
void initServerLog();
void serverLog(LogLevel level, std::string_view message, std::string_view details = "");
void logStartup(std::string_view component, std::string_view message);
void logServerError(std::string_view context, std::string_view message, std::string_view details = "");
// The server-log line as written (without the line end); exposed for tests.
std::string formatServerLogLine(LogLevel level, std::string_view message, std::string_view details);

void markServerStart();  // sets the server's start time to now
util::TimePoint serverStartedAt();
util::Json getServerStats();
std::string formatUptime(std::int64_t seconds);  // "49h 3m 7s"
void countRequest();

}  // namespace core
