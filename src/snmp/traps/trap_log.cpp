/*
 * Writes each trap receiver line, stamped with local time, to the console and to a log file. The
 * file is opened lazily under logMutex and then kept open.
 */
#include "snmp/traps/trap_log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/program_dir.hpp"
#include "util/console.hpp"
#include "util/time_format.hpp"

namespace snmp::traps {
namespace {

std::mutex logMutex;
std::FILE* logFile = nullptr;  // guarded by logMutex; open to the end of the process

void openLocked() {
  if (logFile) return;
  // The "e" mode flag of glibc opens the file close-on-exec. On failure logFile stays null, and
  // the next line retries the open.
  std::FILE* f = std::fopen(trapLogPath().c_str(), "ae");
  if (!f) return;
  logFile = f;
  const std::string rule(60, '=');
  std::fprintf(logFile, "%s\n[%s] SNMP Trap Receiver Log Initialized\n%s\n", rule.c_str(),
               util::formatIsoLocal(util::SystemClock::now()).c_str(), rule.c_str());
  std::fflush(logFile);
}

}  // namespace

std::filesystem::path trapLogPath() { return platform::programDir() / "snmp_traps.log"; }

void initTrapLog() {
  std::lock_guard lock(logMutex);
  openLocked();
}

void trapLog(std::string_view message) {
  // The stamp is formatted before the lock is taken, which keeps the locked part short.
  std::string line = "[" + util::formatLocal(util::SystemClock::now()) + "] ";
  line += message;
  std::lock_guard lock(logMutex);
  openLocked();
  util::consoleLine(line);
  if (logFile) {
    std::fwrite(line.data(), 1, line.size(), logFile);
    std::fputc('\n', logFile);
    std::fflush(logFile);
  }
}

}  // namespace snmp::traps
