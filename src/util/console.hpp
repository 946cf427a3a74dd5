// Console output shared by every thread of a program.
//
// Contract: each call writes one whole line (a line end is added) under one process-wide
// lock, so lines from different threads never interleave. Tagged lines ("[SNMP DB] ...")
// are ordinary text; the tag is part of the message. Output is UTF-8 as given.
// Thread-safe.
#pragma once

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace util {

void consoleLine(std::string_view line);
void consoleErrorLine(std::string_view line);  // standard error, same lock
void consoleFlush();

template <typename... Args>
void consolef(fmt::format_string<Args...> format, Args&&... args) {
  consoleLine(fmt::format(format, std::forward<Args>(args)...));
}

// Tests capture what a component prints; a sink replaces stdout/stderr until reset.
using ConsoleSink = void (*)(std::string_view line, bool isError, void* context);
void setConsoleSink(ConsoleSink sink, void* context);

// On: every line, error or not, goes to standard error (programs whose standard output is
// their answer). A sink, while set, still takes every line.
void setConsoleToStandardError(bool on);

// While one is alive, the lines this thread prints are gathered and written together, in one
// write per stream run (one write when both kinds go to the same stream), when the outermost
// batch of the thread ends, on every way out, exceptions included. For a stretch of work that
// prints several lines and never waits in between: the lines appear as they would have, only
// a few microseconds later, and a reader of a pipe is woken once instead of once per line.
// A batch must end before the thread blocks (network, sleep, another lock held for long), or
// its lines would appear late. A ConsoleHold started inside still keeps its lines itself; a
// sink still receives each line on its own. Order within the thread is kept, lines of other
// threads stay whole (they come before or after the batch, never inside a line).
class ConsoleBatch {
 public:
  ConsoleBatch();
  ~ConsoleBatch();
  ConsoleBatch(const ConsoleBatch&) = delete;
  ConsoleBatch& operator=(const ConsoleBatch&) = delete;
};

// While one is alive, the lines this thread prints are kept (in order, each with whether it
// was an error line) instead of written; replay() writes them later, as they would have been.
// Work that runs ahead of the place its lines belong to keeps them this way.
class ConsoleHold {
 public:
  ConsoleHold();
  ~ConsoleHold();
  ConsoleHold(const ConsoleHold&) = delete;
  ConsoleHold& operator=(const ConsoleHold&) = delete;
  // Stops holding; the lines held so far stay until replay().
  void release();
  void replay();
  // What is held: whether each line goes to stderr, and its text.
  const std::vector<std::pair<bool, std::string>>& lines() const { return lines_; }

 private:
  std::vector<std::pair<bool, std::string>> lines_;
  std::vector<std::pair<bool, std::string>>* previous_ = nullptr;
  bool holding_ = false;
};

}  // namespace util
