/*
 * Appends timestamped lines to one debug log file per job kind under the data folder's logs
 * directory and echoes every message to the console. The named wrappers only fix the file name and
 * the console error tag.
 */
#include "jobs/job_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "shared/data_folder.hpp"
#include "util/console.hpp"
#include "util/time_format.hpp"

namespace jobs {

void appendJobLog(const char* fileName, const std::string& message, const char* errorTag) {
  const std::string path = (shared::dataFolder() / "logs" / fileName).string();
  const std::string line = "[" + util::nowLocalText() + "] " + message + "\n";
  // O_APPEND with one write per line: lines of concurrent jobs never mix inside a line.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  // An open that fails, or a write that returns fewer bytes than the line, leaves written false.
  // The descriptor is closed whether or not the write succeeded.
  bool written = false;
  if (fd >= 0) {
    written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
  }
  if (written) util::consoleLine(message);
  else util::consoleLine(std::string(errorTag) + message);
}

void backupSshDebugLog(const std::string& message) {
  appendJobLog("orv_backup_ssh_debug.log", message, "[DEBUG_LOG_ERROR] ");
}
void backupDebugLog(const std::string& message) { appendJobLog("orv_backup_debug.log", message, "[DEBUG_LOG_ERROR] "); }
void restoreDebugLog(const std::string& message) { appendJobLog("orv_restore_debug.log", message, "[DEBUG_LOG_ERROR] "); }
void restoreSshDebugLog(const std::string& message) {
  appendJobLog("orv_restore_ssh_debug.log", message, "[DEBUG_LOG_ERROR] ");
}
// The batch log alone carries its own console tag.
void batchDebugLog(const std::string& message) { appendJobLog("orv_batch_debug.log", message, "[BATCH_LOG_ERROR] "); }

}  // namespace jobs
