// backup-scheduler: fires due backup profiles through the dashboard's API once a minute.
#include <signal.h>
#include <unistd.h>

#include "backup_scheduler/scheduler_service.hpp"
#include "platform/signals.hpp"
#include "util/console.hpp"

int main() {
  // Ctrl-C and a service stop end the program at once with code 1, as the other programs'
  // interrupt does: every write it makes is a single SQLite statement, so nothing is left
  // half done.
  platform::installStopSignals([](int signal) {
    util::consoleErrorLine(signal == SIGINT ? "SIGINT: Interrupted by Ctrl-C." : "SIGTERM: Terminated.");
    util::consoleFlush();
    ::_exit(1);
  });
  return backup_scheduler::backupSchedulerEntry();
}
