// SIGINT and SIGTERM, the Linux form of Ctrl-C and of a service stop.
//
// installStopSignals() blocks both signals in the calling thread (call it in main() before
// any thread starts, so every thread inherits the mask) and starts one watcher thread that
// waits for them with sigwait and runs the handler given, on that thread, with the signal
// number. The handler decides what stopping means for its program. SIGPIPE is ignored so
// that a closed socket is an error code, not the end of the process.
#pragma once

#include <functional>

namespace platform {

using StopHandler = std::function<void(int signal)>;

void installStopSignals(StopHandler handler);
// Name for messages: "SIGINT", "SIGTERM".
const char* signalName(int signal);

}  // namespace platform
