/*
 * Removes a device's syslog rows when the device is deleted and recounts the global syslog
 * statistics through the event's database handle. Each of the three steps goes to
 * deviceCleanupStep with its own error prefix.
 */
#include "core/syslog_device_cleanup.hpp"

#include "core/device_events.hpp"
#include "util/database.hpp"
#include "util/strings.hpp"

namespace core {
namespace {

void removeSyslogRows(util::Database& db, const std::string& ip, const std::string& name) {
  deviceCleanupStep([&] {
    // Rows match on either the IP or the name, so messages stored under either one are removed.
    db.execute("DELETE FROM syslog_messages WHERE device_ip = ? OR device_name = ?", {ip, name});
    deviceCleanupLine("✅ Deleted syslog messages for device");
  }, "⚠️  Error deleting syslog messages: ");
  deviceCleanupStep([&] {
    // The device summary is keyed by IP only.
    db.execute("DELETE FROM syslog_device_summary WHERE device_ip = ?", {ip});
    deviceCleanupLine("✅ Deleted syslog device summary for IP " + ip);
  }, "⚠️  Error deleting syslog device summary: ");
  deviceCleanupStep([&] {
    // If the count yields no value, total_messages keeps its old value, but the severity summary
    // is still rebuilt.
    if (auto total = db.queryValue("SELECT COUNT(*) FROM syslog_messages")) {
      db.execute(
          "INSERT OR REPLACE INTO syslog_statistics (stat_key, stat_value, last_updated) VALUES ('total_messages', "
          "?, CURRENT_TIMESTAMP)",
          {util::requireInt64(*total)});
    }
    // Rebuilt from scratch, because a deletion can empty a severity group entirely, and an update
    // alone would leave that row behind.
    db.execute("DELETE FROM syslog_severity_summary");
    db.execute(
        "INSERT INTO syslog_severity_summary (severity_name, severity_level, message_count) SELECT "
        "CAST(severity_name AS TEXT), MIN(severity_level), COUNT(*) as count FROM syslog_messages GROUP BY "
        "CAST(severity_name AS TEXT)");
    deviceCleanupLine("✅ Recalculated global syslog statistics");
  }, "⚠️  Error recalculating syslog statistics: ");
}

}  // namespace

void subscribeSyslogDeviceCleanup() {
  subscribeToDeviceEvents("syslog", [](const DeviceEvent& event, DeviceEventOutcome&) {
    // Events of any other kind, and events without a database handle, are ignored.
    if (event.kind == DeviceEvent::Kind::Removing && event.db) removeSyslogRows(*event.db, event.ip, event.name);
  });
}

}  // namespace core
