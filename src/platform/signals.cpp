/*
 * Routes SIGINT and SIGTERM to synchronous waiting: both are blocked in the caller's signal mask,
 * then either the caller collects them with sigwait or a detached thread loops forever, handing
 * each arrival to the handler.
 */
#include "platform/signals.hpp"

#include <signal.h>

#include <thread>

namespace platform {
namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void blockStopSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  const sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int waitForStopSignal() {
  const sigset_t set = stopSignals();
  while (true) {
    int sig = 0;
    // A failed sigwait is simply retried, so this only ever returns a signal that was actually
    // delivered.
    if (sigwait(&set, &sig) == 0) return sig;
  }
}

void installStopSignals(StopHandler handler) {
  blockStopSignals();
  std::thread([handler = std::move(handler)]() mutable {
    while (true) handler(waitForStopSignal());
  }).detach();
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "signal";
  }
}

}  // namespace platform
