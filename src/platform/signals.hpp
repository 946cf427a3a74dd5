// SIGINT and SIGTERM, the Linux form of Ctrl-C and of a service stop.
//
// blockStopSignals() blocks both signals in the calling thread (call it in main() before
// any thread starts, so every thread inherits the mask) and ignores SIGPIPE, so that a
// closed socket is an error code, not the end of the process. A program that stops in an
// orderly way then waits for the signal on its main thread with waitForStopSignal().
//
// installStopSignals() blocks them the same way and starts one watcher thread that waits
// for them with sigwait and runs the handler given, on that thread, with the signal number;
// for programs whose handler ends the process at once. The watcher lives as long as the
// process (it is detached: it sits in sigwait and has nothing to stop).
#pragma once

#include <functional>

namespace platform {

using StopHandler = std::function<void(int signal)>;

void blockStopSignals();
// Waits until SIGINT or SIGTERM arrives for the calling thread's process; returns which.
// The signals must be blocked (blockStopSignals).
int waitForStopSignal();

void installStopSignals(StopHandler handler);
// Name for messages: "SIGINT", "SIGTERM".
const char* signalName(int signal);

}  // namespace platform
