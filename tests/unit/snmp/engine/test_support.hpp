// Shared helpers of the engine's unit tests: console capture and byte-string literals.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/console.hpp"
#include "util/strings.hpp"

namespace snmp::testing {

// Captures every console line while alive.
class ConsoleCapture {
 public:
  // Registers sink with this object as its context; the destructor passes null, so lines are
  // captured only while the capture object is alive.
  ConsoleCapture() { util::setConsoleSink(&ConsoleCapture::sink, this); }
  ~ConsoleCapture() { util::setConsoleSink(nullptr, nullptr); }
  // Returns a copy taken under the mutex, so contains and count scan a snapshot while the sink may
  // still append from another thread.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(std::string_view part) const {
    for (const std::string& l : lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  int count(std::string_view part) const {
    int n = 0;
    for (const std::string& l : lines())
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }

 private:
  // The bool argument is ignored; every line is kept in the order it arrives.
  static void sink(std::string_view line, bool, void* self) {
    auto* c = static_cast<ConsoleCapture*>(self);
    std::lock_guard lock(c->mutex_);
    c->lines_.emplace_back(line);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// "30 0A 02 01" -> bytes (blanks ignored).
inline std::string hexBytes(std::string_view text) {
  // Only blanks and newlines are dropped; any other non-hex character stays in the text and makes
  // std::stoi throw.
  std::string compact;
  for (char c : text)
    if (c != ' ' && c != '\n') compact.push_back(c);
  std::string out;
  // Reads the text two digits at a time, so an odd last digit is ignored: "0A 1" gives one byte,
  // 0x0A.
  for (std::size_t i = 0; i + 1 < compact.size(); i += 2) out.push_back(static_cast<char>(std::stoi(compact.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string hexOf(std::string_view bytes) {
  std::string out;
  // The true flag gives the upper-case digits the tests compare against, and a blank goes between
  // pairs, so two bytes print as "9F AF".
  const std::string h = util::toHex(bytes, true);
  for (std::size_t i = 0; i < h.size(); i += 2) {
    if (i) out.push_back(' ');
    out.append(h, i, 2);
  }
  return out;
}

}  // namespace snmp::testing
