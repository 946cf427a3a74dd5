/*
 * Reads the receiver's settings from the syslog_config table into a SyslogConfig that starts out
 * with its defaults. Each integerKeys row names a key, the member it sets through a pointer to
 * member, and its accepted range; a value that fails to parse or falls outside that range logs the
 * row's warning and leaves the default. Only text values count: a missing row or a non-text value
 * is treated like an absent key. allow_mode is copied as given when it is not empty.
 */
#include "syslog_receiver/receiver_config.hpp"

#include "syslog_receiver/receiver_log.hpp"
#include "util/database.hpp"
#include "util/strings.hpp"

namespace syslog_receiver {
namespace {

// One row of the integer-setting table. field is written as config.*field, and minimum and maximum
// are inclusive bounds.
struct IntegerKey {
  const char* key;
  std::int64_t SyslogConfig::*field;
  std::int64_t minimum;
  std::int64_t maximum;
  const char* warning;
};

// Port 0 would bind a random port and a non-positive retention would delete every message
// at the first clean-up; both fall back like a value that is no number. A batch must hold
// at least one message.
const IntegerKey integerKeys[] = {
    {"server_port", &SyslogConfig::port, 1, 65535, "Invalid port in config, using default: 514"},
    {"retention_days", &SyslogConfig::retentionDays, 1, maxRetentionDays,
     "Invalid retention_days in config, using default: 90"},
    {"batch_size", &SyslogConfig::batchSize, 1, INT64_MAX, "Invalid batch_size in config, using default: 2000"},
    {"max_message_size", &SyslogConfig::maxMessageSize, INT64_MIN, INT64_MAX,
     "Invalid max_message_size in config, using default: 8192"},
};

}  // namespace

SyslogConfig loadReceiverConfig(const std::string& dbPath) {
  SyslogConfig config;
  config.dbPath = dbPath;
  try {
    util::Database db = util::Database::open(dbPath);
    auto readText = [&](const char* key) -> std::string {
      auto st = db.prepare("SELECT value FROM syslog_config WHERE key = ?");
      st.bind(1, key);
      // An absent row, or a value stored as a non-text type such as an INTEGER, gives an empty
      // string, which the caller skips without a warning.
      if (!st.step() || st.columnType(0) != SQLITE_TEXT) return {};
      return st.cellText(0);
    };
    for (const auto& item : integerKeys) {
      const std::string text = readText(item.key);
      if (text.empty()) continue;
      const auto value = util::parseInt64(text);
      // Example: retention_days "0" fails the minimum of 1, so the warning is logged and 90 is
      // kept. max_message_size has the full int64 range, so only a non-number warns.
      if (!value || *value < item.minimum || *value > item.maximum) {
        SLOG_WARN("{}", item.warning);
        continue;
      }
      config.*item.field = *value;
    }
    const std::string mode = readText("allow_mode");
    if (!mode.empty()) config.allowMode = mode;
    SLOG_INFO("Configuration loaded from database: port={}, retention={} days, batch={}", config.port,
              config.retentionDays, config.batchSize);
  } catch (const util::DbError& e) {
    SLOG_WARN("Could not load config from database: {} - using defaults", e.what());
  }
  return config;
}

}  // namespace syslog_receiver
