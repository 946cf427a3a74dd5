#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/console.hpp"

namespace {
struct Written {
  std::vector<std::pair<bool, std::string>> lines;
  Written() {
    util::setConsoleSink(
        [](std::string_view line, bool isError, void* context) {
          static_cast<Written*>(context)->lines.emplace_back(isError, std::string(line));
        },
        this);
  }
  ~Written() { util::setConsoleSink(nullptr, nullptr); }
};
using Lines = std::vector<std::pair<bool, std::string>>;
}  // namespace

// Only this thread's lines are held; replay writes them once, in order, error lines as errors,
// to wherever this thread's lines go then (an outer hold takes an inner one's).
TEST(ConsoleHold, KeepsThisThreadsLinesUntilReplayed) {
  Written written;
  util::ConsoleHold outer;
  util::consoleLine("one");
  std::thread([] { util::consoleLine("other thread"); }).join();
  {
    util::ConsoleHold inner;
    util::consoleErrorLine("two");
    inner.release();
    util::consoleLine("three");
    EXPECT_EQ(written.lines, (Lines{{false, "other thread"}}));
    inner.replay();
  }
  outer.release();
  util::consoleLine("four");
  EXPECT_EQ(written.lines, (Lines{{false, "other thread"}, {false, "four"}}));
  outer.replay();
  outer.replay();
  EXPECT_EQ(written.lines, (Lines{{false, "other thread"}, {false, "four"}, {false, "one"}, {false, "three"}, {true, "two"}}));
}

// A batch keeps this thread's lines until the outermost batch ends, on any way out, then hands
// them on in order with their kinds; other threads' lines are not held; a hold inside a batch
// still keeps its own.
TEST(ConsoleBatch, WritesThisThreadsLinesWhenTheOutermostBatchEnds) {
  Written written;
  {
    const util::ConsoleBatch outer;
    util::consoleLine("one");
    std::thread([] { util::consoleLine("other thread"); }).join();
    {
      const util::ConsoleBatch inner;
      util::consoleErrorLine("two");
    }
    {
      util::ConsoleHold hold;
      util::consoleLine("held");
      hold.release();
      util::consoleLine("three");
      EXPECT_EQ(written.lines, (Lines{{false, "other thread"}}));
      hold.replay();
    }
  }
  EXPECT_EQ(written.lines,
            (Lines{{false, "other thread"}, {false, "one"}, {true, "two"}, {false, "three"}, {false, "held"}}));

  written.lines.clear();
  try {
    const util::ConsoleBatch batch;
    util::consoleLine("before the error");
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
    EXPECT_EQ(written.lines, (Lines{{false, "before the error"}}));
  }
  util::consoleLine("after");
  EXPECT_EQ(written.lines, (Lines{{false, "before the error"}, {false, "after"}}));
}

// On the real streams: every write(2) becomes one record of a SOCK_SEQPACKET socket put in
// place of both descriptors, so the records show how many writes there were and their order.
TEST(ConsoleBatch, WritesEachRunOfOneStreamInOneWrite) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = ::dup(1);
  const int savedErr = ::dup(2);
  ::dup2(pair[0], 1);
  ::dup2(pair[0], 2);
  util::consoleLine("alone");
  util::consoleErrorLine("error alone");
  {
    const util::ConsoleBatch batch;
    util::consoleLine("a");
    util::consoleLine("b");
    util::consoleErrorLine("c");
    util::consoleLine("d");
  }
  util::setConsoleToStandardError(true);
  {
    const util::ConsoleBatch batch;
    util::consoleLine("e");
    util::consoleErrorLine("f");
    util::consoleLine("g");
  }
  util::setConsoleToStandardError(false);
  ::dup2(savedOut, 1);
  ::dup2(savedErr, 2);
  ::close(savedOut);
  ::close(savedErr);
  ::close(pair[0]);

  std::vector<std::string> records;
  char buffer[256];
  for (ssize_t n; (n = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) records.emplace_back(buffer, n);
  ::close(pair[1]);
  EXPECT_EQ(records, (std::vector<std::string>{"alone\n", "error alone\n", "a\nb\n", "c\n", "d\n", "e\nf\ng\n"}));
}
