/*
 * Parses each datagram of a batch into a record, then stores every record that parsed with one
 * storeMessages call. A message whose parse throws is logged and left out, and the rest of the
 * batch still goes on to be stored. A store failure is logged against the first entry's source,
 * and the per-record debug lines are then skipped. handleMessage wraps one text as a one-entry
 * batch stamped with the current time.
 */
#include "syslog_receiver/message_handler.hpp"

#include "syslog_receiver/receiver_log.hpp"

namespace syslog_receiver {

void handleMessages(const SyslogParser& parser, SyslogDatabase& db, const std::vector<QueuedMessage>& batch) {
  std::vector<SyslogMessage> records;
  records.reserve(batch.size());
  for (const auto& entry : batch) {
    try {
      if (logEnabled(LogLevel::debug)) {
        // The preview is at most the first 51 bytes; substr on the string_view clamps it, so a
        // shorter text is shown whole.
        SLOG_DEBUG("Handling message from {}: {}...", entry.source, std::string_view(entry.data).substr(0, 51));
      }
      // When the parse throws, nothing is pushed, so records holds only the messages that parsed.
      records.push_back(parseSyslogMessage(parser, entry.data, entry.source));
      const SyslogMessage& record = records.back();
      // The pattern name "none" marks a message that no pattern matched; it is still stored.
      if (record.patternName == "none") {
        SLOG_DEBUG("Message from {} didn't match any pattern - storing as unparsed", entry.source);
      } else {
        SLOG_DEBUG("Parsed message successfully - Severity: {}, Category: {}", record.severityName, record.category);
      }
    } catch (const std::exception& e) {
      SLOG_ERROR("Error handling syslog message from {}: {}", entry.source, e.what());
    }
  }
  try {
    storeMessages(db, records);
  } catch (const std::exception& e) {
    // The empty() test guards front(), which an empty batch may not call.
    SLOG_ERROR("Error handling syslog message from {}: {}", batch.empty() ? "" : batch.front().source, e.what());
    return;
  }
  // The threshold is tested once, so at INFO the records are not walked at all.
  if (logEnabled(LogLevel::debug)) {
    for (const auto& record : records) SLOG_DEBUG("Message stored in database from {}", record.sourceIp);
  }
}

void handleMessage(const SyslogParser& parser, SyslogDatabase& db, const std::string& data, const std::string& source) {
  handleMessages(parser, db, {QueuedMessage{data, source, util::SystemClock::now()}});
}

}  // namespace syslog_receiver
