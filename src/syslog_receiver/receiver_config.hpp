// SyslogConfig: the receiver's settings, read once at start-up from syslog_config.
//
// A key that is missing or empty keeps its default silently; a value that is not an
// integer, or a port or retention outside its range, keeps the default with a warning.
// A database error keeps what was read so far and the defaults for the rest.
#pragma once

#include <cstdint>
#include <string>

namespace syslog_receiver {

struct SyslogConfig {
  std::int64_t port = 514;
  std::string bindAddress = "0.0.0.0";
  std::int64_t maxMessageSize = 8192;
  std::int64_t workers = 8;
  std::int64_t queueSize = 10000;
  std::int64_t retentionDays = 90;
  std::int64_t batchSize = 2000;
  std::string allowMode = "enabled_only";
  std::string dbPath;
};

// Longest retention accepted (about a century); longer values are taken as mistakes.
constexpr std::int64_t maxRetentionDays = 36500;

SyslogConfig loadReceiverConfig(const std::string& dbPath);

}  // namespace syslog_receiver
