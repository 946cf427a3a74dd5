// The word tables behind the subsystem and event classification. Data only: the engine in
// classification.cpp walks them in order. Every word and result is stored data that the
// dashboard's syslog views count and filter by, so letters, case, punctuation and inner
// blanks are exact.
#pragma once

#include <string_view>
#include <vector>

namespace syslog_receiver {

// A row that gives `result` when the tested text contains (or equals) one of `words`.
struct WordRow {
  std::vector<std::string_view> words;
  std::string_view result;
};

// extractSubsystem, stage 1: the five expressions, searched anywhere in the raw text.
extern const std::vector<std::string_view> subsystemExpressions;
// Words that expression 5 must not return (months and firewall product words).
extern const std::vector<std::string_view> subsystemStopWords;
// extractSubsystem, stage 2: keywords searched in the upper-cased raw text, first row wins.
// (Row "CSM" also matches when the text holds both "CSM" and "EVENT".)
extern const std::vector<WordRow> subsystemKeywordRows;

// normalizeSubsystem.
extern const std::vector<std::string_view> systemSubsystemWords;
extern const std::vector<WordRow> ftdNormalizeRows;       // on the lower-cased raw text
extern const std::vector<WordRow> subsystemCategoryRows;  // exact words

// classifyEventType: subsystem words to a result or a message rule, then the rules.
extern const std::vector<std::string_view> interfaceEventWords;
extern const std::vector<std::string_view> systemEventWords;
extern const std::vector<std::string_view> securityEventWords;
extern const std::vector<std::string_view> routingEventWords;
extern const std::vector<std::string_view> environmentalEventWords;
extern const std::vector<std::string_view> qosEventWords;
extern const std::vector<std::string_view> hardwareEventWords;

extern const std::vector<WordRow> interfaceEventRules;  // default "interface_change"
extern const std::vector<WordRow> systemEventRules;     // default "system_event"
extern const std::vector<WordRow> fmcAuditEventRules;   // default "fmc_audit"
extern const std::vector<WordRow> asaEventRules;        // default "asa_general"
extern const std::vector<WordRow> ftdEventRules;        // default "ftd_general"

}  // namespace syslog_receiver
