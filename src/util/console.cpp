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
bool allToStandardError GUARDED_BY(consoleMutex) = false;

thread_local std::vector<std::pair<bool, std::string>>* heldLines = nullptr;

// The lines this thread printed since its outermost ConsoleBatch began, each followed by its
// line end, so that a run of them is written as it stands.
struct BatchedLines {
  struct Line {
    bool isError;
    std::size_t end;  // past its line end in `text`
  };
  int depth = 0;
  std::string text;
  std::vector<Line> lines;
};
thread_local BatchedLines batched;

std::FILE* streamFor(bool isError) REQUIRES(consoleMutex) {
  return isError || allToStandardError ? stderr : stdout;
}

// Whole lines with their line ends in one write (stderr is unbuffered: the text and its line
// end written apart would be two writes, and a reader could see a line without its end).
void put(std::FILE* stream, std::string_view lines) {
  std::fwrite(lines.data(), 1, lines.size(), stream);
  std::fflush(stream);  // tests and service managers read the lines as they come
}

void writeLine(std::string_view line, bool isError) {
  if (heldLines) {
    heldLines->emplace_back(isError, std::string(line));
    return;
  }
  if (batched.depth > 0) {
    batched.text.append(line).push_back('\n');
    batched.lines.push_back({isError, batched.text.size()});
    return;
  }
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line).push_back('\n');
  LockGuard lock(consoleMutex);
  if (activeSink) {
    activeSink(line, isError, activeContext);
    return;
  }
  put(streamFor(isError), whole);
}

void writeBatchedLines() {
  const std::string_view text = batched.text;
  LockGuard lock(consoleMutex);
  std::size_t begin = 0;
  for (std::size_t i = 0; i < batched.lines.size(); ++i) {
    const BatchedLines::Line& line = batched.lines[i];
    if (activeSink) {
      activeSink(text.substr(begin, line.end - 1 - begin), line.isError, activeContext);
      begin = line.end;
      continue;
    }
    // One write per run of lines bound for the same stream, so the two streams keep their order.
    std::FILE* stream = streamFor(line.isError);
    if (i + 1 == batched.lines.size() || streamFor(batched.lines[i + 1].isError) != stream) {
      put(stream, text.substr(begin, line.end - begin));
      begin = line.end;
    }
  }
}
}  // namespace

void consoleLine(std::string_view line) { writeLine(line, false); }
void consoleErrorLine(std::string_view line) { writeLine(line, true); }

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

void setConsoleToStandardError(bool on) {
  LockGuard lock(consoleMutex);
  allToStandardError = on;
}

ConsoleBatch::ConsoleBatch() { ++batched.depth; }

ConsoleBatch::~ConsoleBatch() {
  if (--batched.depth > 0) return;
  try {
    writeBatchedLines();
  } catch (...) {
    // Only a sink can throw; what it refused is dropped as an unbatched line's would be.
  }
  batched.text.clear();
  batched.lines.clear();
  if (batched.text.capacity() > 65536) {
    batched.text.shrink_to_fit();
    batched.lines.shrink_to_fit();
  }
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
  const ConsoleBatch together;  // written back to back, as a whole
  for (const auto& [isError, line] : lines_) isError ? consoleErrorLine(line) : consoleLine(line);
  lines_.clear();
}

}  // namespace util
