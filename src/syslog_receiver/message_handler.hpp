// The per-datagram handler: parse each queued text and store the records, one batch in
// one transaction. Never throws: a message whose parse fails is logged and skipped, and the
// store reports its own failures. Safe from any worker thread.
#pragma once

#include <string>
#include <vector>

#include "syslog_receiver/ring_buffer.hpp"
#include "syslog_receiver/syslog_database.hpp"
#include "syslog_receiver/syslog_parser.hpp"

namespace syslog_receiver {

void handleMessages(const SyslogParser& parser, SyslogDatabase& db, const std::vector<QueuedMessage>& batch);
void handleMessage(const SyslogParser& parser, SyslogDatabase& db, const std::string& data, const std::string& source);

}  // namespace syslog_receiver
