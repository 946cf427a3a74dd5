// Subsystem and event classification of a parsed message: three pure text functions over
// the tables of classification_tables.cpp.
//
//   extractSubsystem(raw)              a subsystem word found in the raw text, or "UNKNOWN"
//   normalizeSubsystem(subsystem, raw) the broader upper-case category of a subsystem
//   classifyEventType(subsystem, msg)  the lower-case event category ("general_event" default)
//
// The five expressions of extractSubsystem are compiled once, on first use. Stateless
// otherwise; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace syslog_receiver {

std::string extractSubsystem(std::string_view rawMessage);
std::string normalizeSubsystem(std::string_view subsystem, std::string_view rawMessage);
std::string classifyEventType(std::string_view subsystem, std::string_view message);

}  // namespace syslog_receiver
