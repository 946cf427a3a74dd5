// The receiver's one console log: "[HH:mm:ss] - LEVEL: message", local time.
//
// One process-wide threshold, set from SYSLOG_LOG_LEVEL by setupReceiverLogging(). A line
// is written when its level is at or above the threshold; the SLOG_* macros test the
// threshold before they build the message, so debug lines on the per-datagram path cost
// nothing at INFO. Lines go through util::consoleLine (whole lines under one lock), so
// any thread may log. Thread-safe.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace syslog_receiver {

enum class LogLevel { debug = 0, info = 1, notice = 2, warn = 3, error = 4, fatal = 5 };

const char* logLevelName(LogLevel level);
// "DEBUG", "INFO", "WARN"/"WARNING", "ERROR" (any case); anything else is INFO.
LogLevel logLevelFromText(std::string_view text);

void setLogThreshold(LogLevel level);
LogLevel logThreshold();
bool logEnabled(LogLevel level);

// Writes the line whatever the threshold (callers test logEnabled first). Control
// characters of the message (datagram text quoted in it may hold line feeds, NULs or
// terminal escape codes that would forge lines or repaint the terminal) are written escaped:
// "\n", "\r", "\t", else "\xNN".
void writeLogLine(LogLevel level, std::string_view message);
std::string escapeControlCharacters(std::string_view text);

// A datagram dropped because the queue was full. The first drop of a second is logged with
// its source; the others of that second are counted and summarised in one line
// ("... N more message(s) dropped in the last second") by the next drop after the second,
// or by flushDropWarnings(). A flood thus writes about one line a second, not one a datagram.
void warnDroppedMessage(std::string_view source);
// Writes the summary of a second that has ended, if it has one (called by the health loop).
void flushDropWarnings();

// Reads SYSLOG_LOG_LEVEL (INFO when unset) and sets the threshold.
void setupReceiverLogging();

}  // namespace syslog_receiver

#define SLOG(level, ...)                                                            \
  do {                                                                              \
    if (::syslog_receiver::logEnabled(level))                                       \
      ::syslog_receiver::writeLogLine(level, ::fmt::format(__VA_ARGS__));           \
  } while (0)
#define SLOG_DEBUG(...) SLOG(::syslog_receiver::LogLevel::debug, __VA_ARGS__)
#define SLOG_INFO(...) SLOG(::syslog_receiver::LogLevel::info, __VA_ARGS__)
#define SLOG_WARN(...) SLOG(::syslog_receiver::LogLevel::warn, __VA_ARGS__)
#define SLOG_ERROR(...) SLOG(::syslog_receiver::LogLevel::error, __VA_ARGS__)
