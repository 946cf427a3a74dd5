// syslog-receiver: receives syslog datagrams on UDP, parses, filters and stores them in
// switches.db, and reports severe ones to the dashboard.
#include <sys/stat.h>

#include <exception>

#include "syslog_receiver/receiver_main.hpp"
#include "util/console.hpp"

int main() {
  // The data folder holds password hashes, session tokens and device configurations: what
  // the program creates (folders, databases, backups, logs) is for its owner and group only.
  ::umask(027);
  try {
    return syslog_receiver::syslogReceiverMain();
  } catch (const std::exception& e) {
    util::consoleErrorLine(std::string("Error: unhandled exception: ") + e.what());
    return 1;
  }
}
