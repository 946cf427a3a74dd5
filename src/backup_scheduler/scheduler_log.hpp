// The backup scheduler's one log writer: every line goes to the console and to
// logs/scheduler_service.log in the data folder, as "[yyyy-MM-dd HH:mm:ss] [LEVEL] message".
//
// There is no level filter and no rotation; the file is opened once for appending and kept
// open for the life of the process. A file that cannot be opened or written leaves the
// lines on the console only, without a word. schedulerLog never throws. Thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace backup_scheduler {

void schedulerLog(std::string_view level, std::string_view message);

// Makes <data folder>/logs when needed and opens scheduler_service.log for appending.
void initSchedulerLog();
// The same with an explicit file (tests); closes a file opened before.
void openSchedulerLogFile(const std::filesystem::path& file);
// Stops writing to the file (tests).
void closeSchedulerLog();

std::filesystem::path schedulerLogPath();  // <data folder>/logs/scheduler_service.log

// The line as written, for the given local time text.
std::string formatSchedulerLogLine(std::string_view timestamp, std::string_view level, std::string_view message);

}  // namespace backup_scheduler
