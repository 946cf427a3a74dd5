// The device jobs' debug logs: one file per kind under "logs" in the data folder.
//
// Each call appends one line, "[yyyy-MM-dd HH:mm:ss] message" in local time, opening and
// closing the file so that lines of jobs running side by side interleave whole, and
// echoes the message to the console. The folder is not created: when the file cannot be
// written the console gets the message behind the log's error tag instead. Callers never
// pass a password (command lines are logged through describeArguments). Thread-safe.
#pragma once

#include <string>

namespace jobs {

void appendJobLog(const char* fileName, const std::string& message, const char* errorTag);

void backupSshDebugLog(const std::string& message);   // orv_backup_ssh_debug.log
void backupDebugLog(const std::string& message);      // orv_backup_debug.log
void restoreDebugLog(const std::string& message);     // orv_restore_debug.log
void restoreSshDebugLog(const std::string& message);  // orv_restore_ssh_debug.log
void batchDebugLog(const std::string& message);       // orv_batch_debug.log

}  // namespace jobs
