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

 private:
  std::vector<std::pair<bool, std::string>> lines_;
  std::vector<std::pair<bool, std::string>>* previous_ = nullptr;
  bool holding_ = false;
};

}  // namespace util
