// Feeds arbitrary datagram bytes to the message parser and the timestamp reader. The
// parser must never crash or hang whatever a device sends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/syslog_parser.hpp"
#include "syslog_receiver/syslog_rules.hpp"

using namespace syslog_receiver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto parser = [] {
    setLogThreshold(LogLevel::fatal);
    return newSyslogParser();
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = parseSyslogMessage(*parser, text, "10.0.0.1");
  if (message.severityName.empty() || message.category.empty()) __builtin_trap();
  parseSyslogTimestamp(text, "10.0.0.1");
  parseSyslogPriority(text);
  return 0;
}
