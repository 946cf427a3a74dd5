/*
 * Console logging with one process-wide threshold held in an atomic, plus a throttle for
 * queue-full warnings. writeLogLine adds a local-time and level prefix, escapes control bytes and
 * writes through util::consoleLine. warnDroppedMessage and flushDropWarnings share dropWindow
 * under its lock. The first drop opens a one-second window, later drops only raise its count, and
 * the next drop or flush after that second closes the window and prints the count outside the
 * lock.
 */
#include "syslog_receiver/receiver_log.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "util/console.hpp"
#include "util/strings.hpp"
#include "util/thread_annotations.hpp"
#include "util/time_format.hpp"

namespace syslog_receiver {
namespace {
// Holds the LogLevel as an int so it can live in a std::atomic; the threshold starts at INFO.
std::atomic<int> threshold{static_cast<int>(LogLevel::info)};

struct DropWindow {
  util::Mutex lock;
  std::chrono::steady_clock::time_point start GUARDED_BY(lock){};
  // While this is false, no drop has been seen since the last window closed, so the next drop is
  // printed in full.
  bool open GUARDED_BY(lock) = false;
  std::int64_t more GUARDED_BY(lock) = 0;  // drops after the first one of the window
};
DropWindow dropWindow;

constexpr auto kDropWindow = std::chrono::seconds(1);

// Ends the window when its second is over; the count of the drops it did not print.
std::int64_t closeDropWindowIfOver(std::chrono::steady_clock::time_point now) REQUIRES(dropWindow.lock) {
  // Returns 0 when no window is open or its second has not yet passed.
  if (!dropWindow.open || now - dropWindow.start < kDropWindow) return 0;
  dropWindow.open = false;
  return std::exchange(dropWindow.more, 0);
}

void writeDropSummary(std::int64_t more) {
  if (more > 0 && logEnabled(LogLevel::warn))
    writeLogLine(LogLevel::warn, fmt::format("Message queue full: {} more message(s) dropped in the last second", more));
}
}  // namespace

const char* logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::notice: return "NOTICE";
    case LogLevel::warn: return "WARN";
    case LogLevel::error: return "ERROR";
    case LogLevel::fatal: return "FATAL";
  }
  // Reached only for a value outside the enumerators.
  return "INFO";
}

LogLevel logLevelFromText(std::string_view text) {
  const std::string upper = util::toUpper(text);
  if (upper == "DEBUG") return LogLevel::debug;
  if (upper == "INFO") return LogLevel::info;
  if (upper == "WARN" || upper == "WARNING") return LogLevel::warn;
  if (upper == "ERROR") return LogLevel::error;
  // NOTICE and FATAL are not recognised in text and also fall to INFO.
  return LogLevel::info;
}

void setLogThreshold(LogLevel level) { threshold.store(static_cast<int>(level)); }
LogLevel logThreshold() { return static_cast<LogLevel>(threshold.load()); }
// A relaxed load is enough, because only the threshold value itself is read.
bool logEnabled(LogLevel level) { return static_cast<int>(level) >= threshold.load(std::memory_order_relaxed); }

void writeLogLine(LogLevel level, std::string_view message) {
  std::string line = "[";
  line += util::formatTime(util::SystemClock::now(), "%H:%M:%S", false);
  line += "] - ";
  line += logLevelName(level);
  line += ": ";
  line += escapeControlCharacters(message);
  util::consoleLine(line);
}

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Printable ASCII and every byte from 0x80 up pass unchanged, so UTF-8 sequences survive. DEL
    // (0x7f) is escaped; for example ESC becomes "\x1b".
    if (byte >= 0x20 && byte != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += fmt::format("\\x{:02x}", byte);
    }
  }
  return out;
}

void warnDroppedMessage(std::string_view source) {
  const auto now = std::chrono::steady_clock::now();
  std::int64_t summary = 0;
  bool first = false;
  {
    util::LockGuard guard(dropWindow.lock);
    // The old window is closed before the decision. Example: drops at 0.0, 0.3 and 0.6 s print one
    // line with the source and leave more at 2. A drop at 1.1 s then closes that window with 2 and
    // opens a new one, in which it is the first drop.
    summary = closeDropWindowIfOver(now);
    if (!dropWindow.open) {
      dropWindow.open = true;
      dropWindow.start = now;
      first = true;
    } else {
      ++dropWindow.more;
    }
  }
  // Printed after the lock is released, so a slow console never holds dropWindow.lock. The summary
  // comes before the new window's first line.
  writeDropSummary(summary);
  if (first) SLOG_WARN("Message queue full, dropping message from {}", source);
}

void flushDropWarnings() {
  std::int64_t summary = 0;
  {
    util::LockGuard guard(dropWindow.lock);
    summary = closeDropWindowIfOver(std::chrono::steady_clock::now());
  }
  writeDropSummary(summary);
}

void setupReceiverLogging() {
  const char* value = std::getenv("SYSLOG_LOG_LEVEL");
  // When the variable is unset the level is INFO; any unrecognised text also gives INFO.
  setLogThreshold(logLevelFromText(value ? value : "INFO"));
}

}  // namespace syslog_receiver
