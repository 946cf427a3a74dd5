/*
 * Derives a subsystem name from raw syslog text, maps it to a broader category and picks an event
 * type. Each step walks the ordered tables of classification_tables in sequence, and the first
 * match wins. The five expressions are compiled once into a function-local static that every later
 * call shares.
 */
#include "syslog_receiver/classification.hpp"

#include <algorithm>
#include <memory>

#include "syslog_receiver/classification_tables.hpp"
#include "util/regex.hpp"
#include "util/strings.hpp"

namespace syslog_receiver {
namespace {

// The indices used in extractSubsystem follow the order of subsystemExpressions, so reordering
// that table changes which branch each expression feeds.
const std::vector<std::unique_ptr<util::Regex>>& expressions() {
  static const auto compiled = [] {
    std::vector<std::unique_ptr<util::Regex>> list;
    for (auto text : subsystemExpressions) list.push_back(std::make_unique<util::Regex>(text));
    return list;
  }();
  return compiled;
}

bool containsAny(std::string_view text, const std::vector<std::string_view>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

bool isOneOf(std::string_view text, const std::vector<std::string_view>& words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// First row whose words the text contains; `fallback` when none does.
std::string firstRow(std::string_view text, const std::vector<WordRow>& rows, std::string_view fallback) {
  for (const auto& row : rows) {
    if (containsAny(text, row.words)) return std::string(row.result);
  }
  return std::string(fallback);
}

bool hasNoLowerCase(std::string_view word) {
  return std::none_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool endsInTwoDigits(std::string_view word) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return word.size() >= 2 && digit(word[word.size() - 1]) && digit(word[word.size() - 2]);
}

}  // namespace

std::string extractSubsystem(std::string_view rawMessage) {
  try {
    const auto& patterns = expressions();
    if (auto m = patterns[0]->match(rawMessage)) return util::toUpper(m->group(1));
    if (auto m = patterns[1]->match(rawMessage)) return m->group(1);
    if (auto m = patterns[2]->match(rawMessage)) {
      // A host name such as core-sw-01[7] is not a program name.
      const std::string word = m->group(1);
      // Only hyphenated words ending in two digits are skipped. sshd[412]: returns sshd, while
      // core-sw-01[7]: falls through to the later stages.
      if (!(word.find('-') != std::string::npos && endsInTwoDigits(word))) return word;
    }
    if (auto m = patterns[3]->match(rawMessage)) return m->group(1);
    if (auto m = patterns[4]->match(rawMessage)) {
      const std::string word = m->group(1);
      const bool stopWord = isOneOf(word, subsystemStopWords);
      // Expression 5 rejects stop words, compared exactly. It also rejects any word of at most
      // four characters with no lower-case letter, so LOG or A1 falls through while Mgmt is kept.
      const bool shortUpper = word.size() <= 4 && hasNoLowerCase(word);
      if (!stopWord && !shortUpper) return word;
    }
    // This keyword stage runs only when no expression matched, and it tests the upper-cased whole
    // text, so the letter case in the message does not matter here.
    const std::string upper = util::toUpper(rawMessage);
    if (upper.find("CSM") != std::string::npos && upper.find("EVENT") != std::string::npos) return "CSM";
    return firstRow(upper, subsystemKeywordRows, "UNKNOWN");
  } catch (...) {
    // Any exception, such as one from a regex match, reads as UNKNOWN.
    return "UNKNOWN";
  }
}

std::string normalizeSubsystem(std::string_view subsystem, std::string_view rawMessage) {
  // Upper-casing and trimming first lets a lower-case sshd from the expression stage match the
  // exact table word SSHD, which maps to SSH.
  const std::string s = util::trimBlank(util::toUpper(subsystem));
  if (s.empty() || s == "UNKNOWN") return "UNKNOWN";
  const std::string m = util::toLower(rawMessage);
  if (isOneOf(s, systemSubsystemWords)) {
    // Example: SYS with "Configured from console" lower-cases to text containing config and gives
    // CONFIGURATION; config is checked before the reload words.
    if (m.find("config") != std::string::npos) return "CONFIGURATION";
    if (containsAny(m, {"reload", "restart", "boot"})) return "RELOAD";
    return "SYSTEM";
  }
  if (s == "FTD" || util::startsWith(s, "FTD-")) return firstRow(m, ftdNormalizeRows, "FIREWALL");
  for (const auto& row : subsystemCategoryRows) {
    if (isOneOf(s, row.words)) return std::string(row.result);
  }
  // A subsystem that no row lists comes back as its trimmed upper-case form.
  return s;
}

std::string classifyEventType(std::string_view subsystem, std::string_view message) {
  // The subsystem is upper-cased but not trimmed, and table words match exactly. The checks run in
  // the order shown, and the first group that lists the subsystem decides.
  const std::string u = util::toUpper(subsystem);
  const std::string m = util::toLower(message);
  if (isOneOf(u, interfaceEventWords)) return firstRow(m, interfaceEventRules, "interface_change");
  if (isOneOf(u, systemEventWords)) return firstRow(m, systemEventRules, "system_event");
  if (isOneOf(u, securityEventWords)) return "security_event";
  if (u == "FMC-AUDIT") return firstRow(m, fmcAuditEventRules, "fmc_audit");
  if (u == "FTD" || util::startsWith(u, "FTD-")) return firstRow(m, ftdEventRules, "ftd_general");
  if (u == "ASA" || util::startsWith(u, "ASA-")) return firstRow(m, asaEventRules, "asa_general");
  if (isOneOf(u, routingEventWords)) return "routing_event";
  if (isOneOf(u, environmentalEventWords)) return "environmental_event";
  if (isOneOf(u, qosEventWords)) return "qos_event";
  if (isOneOf(u, hardwareEventWords)) return "hardware_event";
  return "general_event";
}

}  // namespace syslog_receiver
