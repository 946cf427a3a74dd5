#include "platform/signals.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace {

// A stop signal sent while blocked waits for the program's main thread to take it, in the
// order sent; the thread-directed signal keeps the test runner's other threads out of it.
TEST(StopSignals, TheWaitingThreadTakesEachBlockedSignal) {
  sigset_t saved;
  pthread_sigmask(SIG_SETMASK, nullptr, &saved);
  platform::blockStopSignals();
  ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
  EXPECT_EQ(platform::waitForStopSignal(), SIGTERM);
  ASSERT_EQ(pthread_kill(pthread_self(), SIGINT), 0);
  EXPECT_EQ(platform::waitForStopSignal(), SIGINT);
  EXPECT_STREQ(platform::signalName(SIGINT), "SIGINT");
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace
