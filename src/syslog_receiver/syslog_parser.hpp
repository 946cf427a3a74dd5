// The message parser: turns one datagram's text into a SyslogMessage.
//
// SyslogParser holds the 27 patterns of syslog_patterns.cpp compiled once (PCRE2, JIT
// unless switched off) in their try order. parseSyslogMessage tries them in order; the
// first that matches fills the record by its extraction rule, then the record is completed
// with the subsystem fallback, the normalised subsystem and the event category. Text that
// no pattern matches becomes an "unparsed_message" record holding the whole text.
//
// The parser is immutable after construction and shared by all workers; parseSyslogMessage
// is safe to call from many threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "syslog_receiver/syslog_message.hpp"
#include "util/regex.hpp"

namespace syslog_receiver {

struct SyslogPatternSpec;

struct SyslogPattern {
  const SyslogPatternSpec* spec;
  util::Regex expression;
};

struct SyslogParser {
  std::vector<SyslogPattern> patterns;
};

// Throws std::invalid_argument when a pattern does not compile. `jit` false is for
// benchmarks that compare the interpreter with the JIT.
std::shared_ptr<SyslogParser> newSyslogParser(bool jit = true);

SyslogMessage parseSyslogMessage(const SyslogParser& parser, std::string_view text,
                                 std::string_view sourceIp,
                                 util::TimePoint now = util::SystemClock::now());

}  // namespace syslog_receiver
