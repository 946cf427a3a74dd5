// Helpers shared by the receiver's unit tests: a fixed time zone, temporary folders and
// captured log lines.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "util/console.hpp"
#include "util/time_format.hpp"

namespace test_support {

// A fixed UTC+02:00 zone without daylight saving (POSIX form, needs no zoneinfo files),
// so local and UTC times differ in every test.
inline void useFixedTimeZone() {
  setenv("TZ", "XYZ-2", 1);
  tzset();
}

inline util::TimePoint localTime(int year, int month, int day, int hour, int minute, int second, int millis = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return util::SystemClock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(millis);
}

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("velmora-syslog-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Captures console lines while alive.
class CapturedLog {
 public:
  CapturedLog() { util::setConsoleSink(&CapturedLog::sink, this); }
  ~CapturedLog() { util::setConsoleSink(nullptr, nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  bool contains(const std::string& text) {
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  int count(const std::string& text) {
    int n = 0;
    for (const auto& line : lines()) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  static void sink(std::string_view line, bool, void* self) {
    auto* log = static_cast<CapturedLog*>(self);
    std::lock_guard guard(log->mutex_);
    log->lines_.emplace_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace test_support

#include "core/schema.hpp"

namespace test_support {

// The dashboard's layout of the syslog tables, from the statements the dashboard runs.
inline std::string dashboardSchemaSql() { return core::schema::dashboardSyslogScript(); }

}  // namespace test_support
