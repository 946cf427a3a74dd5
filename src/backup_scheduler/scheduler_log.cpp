// The file is written with stdio in binary append mode and flushed after every line, so a
// crash loses nothing that was logged and a restart appends to what is there.
#include "backup_scheduler/scheduler_log.hpp"

#include <cstdio>
#include <mutex>

#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/time_format.hpp"

namespace backup_scheduler {
namespace {
std::mutex logMutex;
std::FILE* schedulerLogFile = nullptr;
}  // namespace

std::filesystem::path schedulerLogPath() { return shared::dataFolder() / "logs" / "scheduler_service.log"; }

std::string formatSchedulerLogLine(std::string_view timestamp, std::string_view level, std::string_view message) {
  std::string line;
  line.reserve(timestamp.size() + level.size() + message.size() + 6);
  line += '[';
  line += timestamp;
  line += "] [";
  line += level;
  line += "] ";
  line += message;
  return line;
}

void schedulerLog(std::string_view level, std::string_view message) {
  try {
    const std::string line = formatSchedulerLogLine(util::nowLocalText(), level, message);
    util::consoleLine(line);
    util::consoleFlush();
    std::lock_guard lock(logMutex);
    if (schedulerLogFile) {
      // A failed write leaves this line on the console only; the next line tries again.
      std::fwrite(line.data(), 1, line.size(), schedulerLogFile);
      std::fputc('\n', schedulerLogFile);
      std::fflush(schedulerLogFile);
      std::clearerr(schedulerLogFile);
    }
  } catch (...) {
  }
}

void openSchedulerLogFile(const std::filesystem::path& file) {
  std::lock_guard lock(logMutex);
  if (schedulerLogFile) std::fclose(schedulerLogFile);
  schedulerLogFile = std::fopen(file.c_str(), "ab");
}

void initSchedulerLog() {
  std::error_code ec;
  const auto file = schedulerLogPath();
  std::filesystem::create_directories(file.parent_path(), ec);
  openSchedulerLogFile(file);
}

void closeSchedulerLog() {
  std::lock_guard lock(logMutex);
  if (schedulerLogFile) std::fclose(schedulerLogFile);
  schedulerLogFile = nullptr;
}

}  // namespace backup_scheduler
