// SyslogMessage: the receiver's record of one received syslog message.
//
// Made by the message handler for one datagram, filled by the parser, written by the store
// as one row of syslog_messages. A plain value; never shared between threads.
// Severities are plain 64-bit integers: a message text may carry one outside 0..7.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "util/time_format.hpp"

namespace syslog_receiver {

// 0 "EMERGENCY" .. 7 "DEBUG"; anything else "UNKNOWN".
const char* syslogSeverityName(std::int64_t severity);

struct SyslogMessage {
  std::string sourceIp;
  std::string rawMessage;
  std::string patternName = "none";
  util::TimePoint timestamp;  // local wall clock when formatted for the database
  std::int64_t facility = 16;
  std::int64_t severityLevel = 6;
  std::string severityName = "INFO";
  std::string hostname;
  std::string subsystem;
  std::string subsystemNormalized;
  std::string messageCode;
  std::string message;
  std::map<std::string, std::string> extraFields;  // only "name" (an interface) today
  std::string category = "general_event";
};

}  // namespace syslog_receiver
