#include "syslog_receiver/receiver_log.hpp"

#include <atomic>
#include <cstdlib>

#include "util/console.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace syslog_receiver {
namespace {
std::atomic<int> threshold{static_cast<int>(LogLevel::info)};
}

const char* logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::notice: return "NOTICE";
    case LogLevel::warn: return "WARN";
    case LogLevel::error: return "ERROR";
    case LogLevel::fatal: return "FATAL";
  }
  return "INFO";
}

LogLevel logLevelFromText(std::string_view text) {
  const std::string upper = util::toUpper(text);
  if (upper == "DEBUG") return LogLevel::debug;
  if (upper == "INFO") return LogLevel::info;
  if (upper == "WARN" || upper == "WARNING") return LogLevel::warn;
  if (upper == "ERROR") return LogLevel::error;
  return LogLevel::info;
}

void setLogThreshold(LogLevel level) { threshold.store(static_cast<int>(level)); }
LogLevel logThreshold() { return static_cast<LogLevel>(threshold.load()); }
bool logEnabled(LogLevel level) { return static_cast<int>(level) >= threshold.load(std::memory_order_relaxed); }

void writeLogLine(LogLevel level, std::string_view message) {
  std::string line = "[";
  line += util::formatTime(util::SystemClock::now(), "%H:%M:%S", false);
  line += "] - ";
  line += logLevelName(level);
  line += ": ";
  line += message;
  util::consoleLine(line);
}

void setupReceiverLogging() {
  const char* value = std::getenv("SYSLOG_LOG_LEVEL");
  setLogThreshold(logLevelFromText(value ? value : "INFO"));
}

}  // namespace syslog_receiver
