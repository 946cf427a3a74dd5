/*
 * Keeps the dashboard's process-wide server log file together with an atomic start time and atomic
 * request and error counters. initServerLog sets the start time and opens the file for appending,
 * first under the program folder's "logs" and then under the data folder's. serverLog formats each
 * line outside serverLogLock, then writes and flushes it under the lock, and drops the line when
 * no file is open. getServerStats reads the counters and a copy of the log path to build the
 * statistics JSON.
 */
#include "core/server_log.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <cerrno>
#include <cstring>

#include "platform/program_dir.hpp"
#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/json.hpp"
#include "util/thread_annotations.hpp"
#include "util/time_format.hpp"

namespace core {
namespace {
util::Mutex serverLogLock;
std::ofstream serverLogFile GUARDED_BY(serverLogLock);
bool serverLogOpen GUARDED_BY(serverLogLock) = false;
std::string serverLogPath GUARDED_BY(serverLogLock);
// Set during static initialisation, so the statistics have a start time even before
// markServerStart or initServerLog runs.
std::atomic<util::TimePoint> serverStartTime{util::SystemClock::now()};
std::atomic<std::int64_t> totalErrors{0};
std::atomic<std::int64_t> totalRequests{0};
}  // namespace

std::string logLevelName(int level) {
  switch (level) {
    case 0: return "DEBUG";
    case 1: return "INFO";
    case 2: return "WARN";
    case 3: return "ERROR";
    case 4: return "FATAL";
    default: return "";
  }
}

void markServerStart() { serverStartTime = util::SystemClock::now(); }
util::TimePoint serverStartedAt() { return serverStartTime.load(); }

namespace {
bool openServerLogIn(const std::filesystem::path& folder) REQUIRES(serverLogLock) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The date in the file name comes from the start time, not the current time, so one run keeps
  // writing one file past midnight.
  serverLogPath = (folder / ("webserver_" + util::formatLocalDate(serverStartTime.load()) + ".log")).string();
  // Resets any error state left on the stream by an earlier failed open, so the second folder can
  // still be tried.
  serverLogFile.clear();
  serverLogFile.open(serverLogPath, std::ios::app);
  return serverLogFile.is_open();
}
}  // namespace

void initServerLog() {
  util::LockGuard lock(serverLogLock);
  serverStartTime = util::SystemClock::now();
  const auto besideProgram = platform::programDir() / "logs";
  serverLogOpen = openServerLogIn(besideProgram);
  if (!serverLogOpen) {
    // An installed package's program folder is not writable by the service: the log goes
    // to the data folder, and the console says where.
    const std::string reason = std::strerror(errno);
    const auto inDataFolder = shared::dataFolder() / "logs";
    serverLogOpen = openServerLogIn(inDataFolder);
    if (serverLogOpen)
      util::consoleLine("[LOG] Cannot write the log beside the program (" + besideProgram.string() + ": " + reason +
                        "); using the data folder's logs instead");
  }
  if (serverLogOpen) {
    util::consoleLine("[LOG] Server logging initialized: " + serverLogPath);
  } else {
    util::consoleLine("[LOG] WARNING: Could not open log file: " + std::string(std::strerror(errno)));
  }
}

std::string formatServerLogLine(LogLevel level, std::string_view message, std::string_view details) {
  std::string line = "[" + util::formatLocalMillis(util::SystemClock::now()) + "] [" +
                     logLevelName(static_cast<int>(level)) + "] " + std::string(message);
  if (!details.empty()) line += " | " + std::string(details);
  return line;
}

void serverLog(LogLevel level, std::string_view message, std::string_view details) {
  try {
    const std::string line = formatServerLogLine(level, message, details);
    util::LockGuard lock(serverLogLock);
    // Lines logged before initServerLog, or after both folders failed to open, are silently
    // dropped.
    if (!serverLogOpen) return;
    serverLogFile << line << '\n';
    // Each line is flushed as it is written, so the file stays current if the process ends
    // abruptly.
    serverLogFile.flush();
  } catch (...) {
  }
}

void logStartup(std::string_view component, std::string_view message) {
  serverLog(LogLevel::INFO, "STARTUP: " + std::string(component) + " - " + std::string(message));
}

void logServerError(std::string_view context, std::string_view message, std::string_view details) {
  ++totalErrors;
  serverLog(LogLevel::ERROR, "[" + std::string(context) + "] " + std::string(message), details);
}

// Hours are not folded into days; for example, 176587 s gives 176587/3600 = 49 h, (2943 % 60) = 3
// m and 176587 % 60 = 7 s, so "49h 3m 7s".
std::string formatUptime(std::int64_t seconds) {
  return std::to_string(seconds / 3600) + "h " + std::to_string((seconds / 60) % 60) + "m " +
         std::to_string(seconds % 60) + "s";
}

void countRequest() { ++totalRequests; }

util::Json getServerStats() {
  const auto start = serverStartTime.load();
  const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(util::SystemClock::now() - start).count();
  std::string path;
  {
    util::LockGuard lock(serverLogLock);
    // The path is copied under the lock, so the JSON is built without holding it.
    path = serverLogPath;
  }
  util::Json reply = util::Json::object();
  reply["start_time"] = util::formatIsoLocal(start);
  reply["uptime_seconds"] = uptime;
  reply["uptime_formatted"] = formatUptime(uptime);
  reply["total_requests"] = totalRequests.load();
  reply["total_errors"] = totalErrors.load();
  reply["log_file"] = path;
  return reply;
}

}  // namespace core
