// backup-scheduler: fires due backup profiles through the dashboard's API once a minute.
#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include "backup_scheduler/scheduler_service.hpp"
#include "backup_scheduler/scheduling_pass.hpp"
#include "platform/signals.hpp"
#include "util/console.hpp"

int main() {
  // The data folder holds password hashes, session tokens and device configurations: what
  // the program creates (folders, databases, backups, logs) is for its owner and group only.
  ::umask(027);
  // Ctrl-C and a service stop end the program at once with code 1, as the other programs'
  // interrupt does: every write it makes is a single SQLite statement, so nothing is left
  // half done. A profile claimed for a trigger still waiting for the dashboard gets its
  // next run back, or the run would be lost (a one-time profile never run at all).
  platform::installStopSignals([](int signal) {
    backup_scheduler::releaseClaimInProgress();
    util::consoleErrorLine(signal == SIGINT ? "SIGINT: Interrupted by Ctrl-C." : "SIGTERM: Terminated.");
    util::consoleFlush();
    ::_exit(1);
  });
  return backup_scheduler::backupSchedulerEntry();
}
