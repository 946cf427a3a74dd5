#include <gtest/gtest.h>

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
