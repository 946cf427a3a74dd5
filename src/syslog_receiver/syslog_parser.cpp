// The patterns all begin with "^", so an unanchored PCRE2 match behaves as an anchored one
// and fails at the first character for most formats; the try order is what makes the
// cheap rejections come first for the common Cisco forms.
#include "syslog_receiver/syslog_parser.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <tuple>

#include "syslog_receiver/classification.hpp"
#include "syslog_receiver/receiver_log.hpp"
#include "syslog_receiver/syslog_patterns.hpp"
#include "syslog_receiver/syslog_rules.hpp"
#include "util/strings.hpp"

namespace syslog_receiver {
namespace {

// The six C-locale white-space characters, tested without calling std::isspace.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The word after the first "type=", cut at white space or at the next "type=".
std::string typeFieldSubsystem(const std::string& message) {
  const std::size_t at = message.find("type=");
  if (at == std::string::npos) return {};
  // start skips the five characters of "type=". For "type=LOGIN type=X" the word is LOGIN; for
  // "type=ABCtype=X" the cut at the next "type=" (position 8) gives ABC.
  const std::size_t start = at + 5;
  std::size_t end = start;
  while (end < message.size() && !isBlank(message[end])) ++end;
  const std::size_t nextType = message.find("type=", start);
  if (nextType != std::string::npos && nextType < end) end = nextType;
  return message.substr(start, end - start);
}

// The "<N>" every syslog message begins with, when it is a valid priority (0 to 191).
std::optional<std::string_view> leadingPriority(std::string_view text) {
  const std::size_t close = text.find('>');
  // close is npos when there is no '>', which fails the close > 4 test; positions 2 to 4 allow one
  // to three digits, so "<>" and "<1234>" are rejected.
  if (text.empty() || text[0] != '<' || close < 2 || close > 4) return std::nullopt;
  const std::string_view digits = text.substr(1, close - 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Text that does not parse becomes 192 and is rejected like 192 itself; "<191>" is the largest
  // accepted.
  if (util::parseInt64(digits).value_or(192) > 191) return std::nullopt;
  return digits;
}

std::string fourthCsvField(const std::string& message) {
  // Without a comma there is nothing to split; with fewer than four fields the result is empty,
  // and the parser then tries its subsystem fallback. For "a,b,c,d" it is "d".
  if (message.find(',') == std::string::npos) return {};
  const auto fields = util::split(message, ',');
  return fields.size() > 3 ? fields[3] : std::string();
}

std::string processKeywordSubsystem(const std::string& message, const std::string& process) {
  const std::string lower = util::toLower(message);
  // Rows are tried in table order and words in row order, so the first row with any hit wins; with
  // no hit, an empty or "UNKN" process name gives SYSTEM.
  for (const auto& row : processKeywordSubsystems) {
    for (auto word : row.words) {
      if (lower.find(word) != std::string::npos) return std::string(row.subsystem);
    }
  }
  return !process.empty() && process != "UNKN" ? process : "SYSTEM";
}

void fillFromMatch(SyslogMessage& record, const SyslogPatternSpec& spec, const util::RegexMatch& m,
                   util::TimePoint now) {
  // Index 0 yields an empty string instead of group 0, the whole match, so an unset spec field
  // never copies the full text.
  auto group = [&](int index) { return index > 0 ? m.group(static_cast<std::size_t>(index)) : std::string(); };

  // The message is filled first because the typeField, fourthCsvField and processKeyword rules
  // read record.message.
  if (spec.messageGroup) record.message = group(spec.messageGroup);
  if (spec.hostnameGroup) record.hostname = group(spec.hostnameGroup);
  if (spec.messageCodeGroup) record.messageCode = group(spec.messageCodeGroup);
  switch (spec.subsystem) {
    case SubsystemRule::group:
      if (spec.subsystemGroup) record.subsystem = group(spec.subsystemGroup);
      break;
    case SubsystemRule::auditLiteral: record.subsystem = "FMC-AUDIT"; break;
    case SubsystemRule::typeField: record.subsystem = typeFieldSubsystem(record.message); break;
    case SubsystemRule::fourthCsvField: record.subsystem = fourthCsvField(record.message); break;
    case SubsystemRule::processKeyword:
      record.subsystem = processKeywordSubsystem(record.message, group(spec.subsystemGroup));
      break;
  }

  switch (spec.severity) {
    case SeverityRule::auditRelay:
      record.facility = 13;
      record.severityLevel = 6;
      break;
    case SeverityRule::priority:
      // The priority rules read group 1 as the <N> digits; a group that does not parse gives
      // facility 16, severity 6.
      std::tie(record.facility, record.severityLevel) = parseSyslogPriority(group(1));
      break;
    case SeverityRule::priorityAdjusted: {
      auto [facility, severity] = parseSyslogPriority(group(1));
      record.facility = facility;
      // Only the severity is adjusted; the facility stays the one decoded from the priority.
      record.severityLevel = adjustSeverity(group(spec.adjust[0]), group(spec.adjust[1]),
                                            group(spec.adjust[2]), severity);
      break;
    }
    case SeverityRule::severityDigit: {
      record.facility = parseSyslogPriority(group(1)).first;
      // A missing or non-numeric digit group gives 6; the value is not range-checked, so one
      // outside 0..7 is named UNKNOWN.
      record.severityLevel = util::parseInt64(group(spec.adjust[0])).value_or(6);
      break;
    }
  }
  // Set after every rule, so the name agrees with the final level.
  record.severityName = syslogSeverityName(record.severityLevel);

  std::string timestampText = group(spec.timestampGroup);
  // Date and time captured apart are rejoined with one blank, e.g. "Oct 15" and "10:30:00" give
  // "Oct 15 10:30:00".
  if (spec.timestampTimeGroup) timestampText += " " + group(spec.timestampTimeGroup);
  // An empty or unreadable timestamp gives now, with a warning from parseSyslogTimestamp.
  record.timestamp = parseSyslogTimestamp(timestampText, record.sourceIp, now);

  if (spec.interfaceGroup) record.extraFields["name"] = group(spec.interfaceGroup);
}

}  // namespace

std::shared_ptr<SyslogParser> newSyslogParser(bool jit) {
  auto parser = std::make_shared<SyslogParser>();
  util::RegexOptions options;
  options.jit = jit;
  // Patterns keep the table's order, which is the try order; each entry points into the global
  // table.
  parser->patterns.reserve(syslogPatterns.size());
  for (const auto& spec : syslogPatterns) {
    // A pattern that fails to compile throws out of here, so no parser with a partial table is
    // returned.
    parser->patterns.push_back(SyslogPattern{&spec, util::Regex(spec.expression, options)});
  }
  SLOG_INFO("Cisco syslog parser initialized with {} patterns (10 Cisco + 17 Multi-vendor)",
            parser->patterns.size());
  return parser;
}

SyslogMessage parseSyslogMessage(const SyslogParser& parser, std::string_view text,
                                 std::string_view sourceIp, util::TimePoint now) {
  SyslogMessage record;
  record.sourceIp = std::string(sourceIp);
  record.rawMessage = std::string(text);
  // Until a pattern matches, the record holds the receive time and the whole text as its message.
  record.timestamp = now;
  record.message = record.rawMessage;

  for (const auto& pattern : parser.patterns) {
    auto match = pattern.expression.match(text);
    if (!match) continue;
    record.patternName = std::string(pattern.spec->name);
    fillFromMatch(record, *pattern.spec, *match, now);

    // An empty or "UNKNOWN" subsystem is retried on the raw text; the fallback replaces it only
    // when it finds something, so an empty subsystem can stay empty.
    if (record.subsystem.empty() || record.subsystem == "UNKNOWN") {
      std::string fallback = extractSubsystem(text);
      if (fallback != "UNKNOWN") {
        SLOG_DEBUG("Extracted subsystem using fallback: {}", fallback);
        record.subsystem = std::move(fallback);
      }
    }
    record.subsystemNormalized = normalizeSubsystem(record.subsystem, text);
    record.category = classifyEventType(record.subsystem, record.message);
    SLOG_DEBUG("Parsed message using {} pattern - Severity: {}, Subsystem: {} -> {}, Device: {}",
               record.patternName, record.severityName, record.subsystem, record.subsystemNormalized,
               sourceIp);
    // Returning at the first match means later patterns never see the text.
    return record;
  }

  // Only the first 101 characters of the text are logged.
  SLOG_WARN("No pattern matched for message from {}: {}", sourceIp, text.substr(0, 101));
  // A form none of the patterns knows (RFC 5424, as logger(1) and many devices send it)
  // still carries its priority; without it an emergency would be stored as information
  // and never reported.
  if (const auto priority = leadingPriority(text)) {
    std::tie(record.facility, record.severityLevel) = parseSyslogPriority(*priority);
    record.severityName = syslogSeverityName(record.severityLevel);
  }
  // The unmatched record keeps facility 16 and severity 6 unless a priority was found, and its
  // message stays the whole text.
  record.subsystem = extractSubsystem(text);
  record.subsystemNormalized = normalizeSubsystem(record.subsystem, text);
  record.category = "unparsed_message";
  return record;
}

}  // namespace syslog_receiver
