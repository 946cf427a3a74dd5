// One mutex guards both streams so that a line on stderr never splits a line on stdout.
#include "util/console.hpp"

#include <cstdio>
#include <mutex>

#include "util/thread_annotations.hpp"

namespace util {
namespace {
Mutex consoleMutex;
ConsoleSink activeSink GUARDED_BY(consoleMutex) = nullptr;
void* activeContext GUARDED_BY(consoleMutex) = nullptr;

thread_local std::vector<std::pair<bool, std::string>>* heldLines = nullptr;

void writeLine(std::FILE* stream, std::string_view line, bool isError) {
  if (heldLines) {
    heldLines->emplace_back(isError, std::string(line));
    return;
  }
  LockGuard lock(consoleMutex);
  if (activeSink) {
    activeSink(line, isError, activeContext);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);  // tests and service managers read the lines as they come
}
}  // namespace

void consoleLine(std::string_view line) { writeLine(stdout, line, false); }
void consoleErrorLine(std::string_view line) { writeLine(stderr, line, true); }

void consoleFlush() {
  LockGuard lock(consoleMutex);
  std::fflush(stdout);
  std::fflush(stderr);
}

void setConsoleSink(ConsoleSink sink, void* context) {
  LockGuard lock(consoleMutex);
  activeSink = sink;
  activeContext = context;
}

ConsoleHold::ConsoleHold() : previous_(heldLines), holding_(true) { heldLines = &lines_; }

ConsoleHold::~ConsoleHold() { release(); }

void ConsoleHold::release() {
  if (!holding_) return;
  heldLines = previous_;
  holding_ = false;
}

void ConsoleHold::replay() {
  release();
  for (const auto& [isError, line] : lines_) isError ? consoleErrorLine(line) : consoleLine(line);
  lines_.clear();
}

}  // namespace util
