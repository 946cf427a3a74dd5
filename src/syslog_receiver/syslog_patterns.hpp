// The parser's message formats: 27 named expressions in their try order, each with the
// rule that says which capture group fills which field of the record. Data only; the
// parser (syslog_parser.cpp) compiles and walks the table.
//
// Group numbers count from 1; 0 leaves the field at its initial value.
#pragma once

#include <string_view>
#include <vector>

namespace syslog_receiver {

enum class SeverityRule {
  priority,          // facility and severity from the priority group (group 1)
  priorityAdjusted,  // facility from the priority, severity from adjustSeverity(a, b, c, pri)
  severityDigit,     // facility from the priority, severity = the digit group `adjust[0]`
  auditRelay,        // facility 13, severity 6
};

enum class SubsystemRule {
  group,           // the group `subsystemGroup` (0: none)
  auditLiteral,    // "FMC-AUDIT"
  typeField,       // the word after the first "type=" of the message group
  fourthCsvField,  // the fourth comma-separated field of the message group
  processKeyword,  // keyword of the lower-cased message, else the process-name group
};

struct SyslogPatternSpec {
  std::string_view name;
  std::string_view expression;
  SeverityRule severity;
  int adjust[3];            // facility word, mnemonic, text groups (priorityAdjusted)
  int timestampGroup;
  int timestampTimeGroup;   // when set, joined to the timestamp group with one blank
  int hostnameGroup;
  SubsystemRule subsystem;
  int subsystemGroup;       // group for `group`; process-name group for `processKeyword`
  int messageCodeGroup;
  int messageGroup;
  int interfaceGroup;       // extraFields "name"
};

extern const std::vector<SyslogPatternSpec> syslogPatterns;

// processKeyword: the first row whose word the lower-cased message contains.
struct KeywordSubsystem {
  std::vector<std::string_view> words;
  std::string_view subsystem;
};
extern const std::vector<KeywordSubsystem> processKeywordSubsystems;

}  // namespace syslog_receiver
