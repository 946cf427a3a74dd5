// The syslog-receiver program: start-up, the start-up summary and the shutdown.
//
// syslogReceiverMain runs the start-up on the calling (main) thread, then waits until
// SIGINT or SIGTERM arrives (the main thread itself takes the signal), and runs the
// shutdown steps on the same thread. It returns the process exit code: 0 after a signal, 1 when
// the data folder cannot be created or the server cannot start. Errors that escape (the
// database cannot be opened or initialised) propagate to main().
#pragma once

#include <memory>

#include "syslog_receiver/receiver_config.hpp"
#include "syslog_receiver/syslog_database.hpp"
#include "syslog_receiver/syslog_parser.hpp"
#include "syslog_receiver/syslog_server.hpp"

namespace syslog_receiver {

// Process-wide objects, created once during start-up.
extern std::shared_ptr<SyslogDatabase> syslogDatabaseRef;
extern std::shared_ptr<SyslogParser> syslogParserRef;
extern std::shared_ptr<SyslogServer> syslogServerRef;

int syslogReceiverMain();
void printReceiverBanner();
bool checkProtection();

}  // namespace syslog_receiver
