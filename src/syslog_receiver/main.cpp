// syslog-receiver: receives syslog datagrams on UDP, parses, filters and stores them in
// switches.db, and reports severe ones to the dashboard.
#include <exception>

#include "syslog_receiver/receiver_main.hpp"
#include "util/console.hpp"

int main() {
  try {
    return syslog_receiver::syslogReceiverMain();
  } catch (const std::exception& e) {
    util::consoleErrorLine(std::string("Error: unhandled exception: ") + e.what());
    return 1;
  }
}
