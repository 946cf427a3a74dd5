#include "platform/signals.hpp"

#include <signal.h>

#include <thread>

namespace platform {

void installStopSignals(StopHandler handler) {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, handler = std::move(handler)]() mutable {
    while (true) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) handler(sig);
    }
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
