/*
 * Works out which filter rules match a message, and cuts a text to a number of UTF-8 characters.
 * filtersMatching lowers the message once, then for each rule trims the pattern and the match
 * type, skips a blank pattern, and compares either as given or with both sides lowered.
 */
#include "settings/filter_match.hpp"

#include "util/strings.hpp"

namespace settings {
namespace {

// Only A to Z change; the bytes of multi-byte UTF-8 characters stay as they are.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool matches(std::string_view message, std::string_view pattern, std::string_view matchType) {
  if (matchType == "exact") return message == pattern;
  if (matchType == "startswith") return util::startsWith(message, pattern);
  if (matchType == "endswith") return util::endsWith(message, pattern);
  // Any other match type, "Contains" included, is a substring test.
  return message.find(pattern) != std::string_view::npos;
}

}  // namespace

std::vector<FilterHit> filtersMatching(std::string_view message, const std::vector<FilterRule>& rules) {
  std::vector<FilterHit> hits;
  const std::string lowered = asciiLower(message);
  for (const auto& rule : rules) {
    const std::string pattern = util::trimBlank(rule.filterString);
    if (pattern.empty()) continue;
    const std::string matchType = util::trimBlank(rule.matchType);
    const bool hit = rule.caseSensitive ? matches(message, pattern, matchType)
                                        : matches(lowered, asciiLower(pattern), matchType);
    if (hit) hits.push_back({rule.id, pattern, matchType});
  }
  return hits;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
  std::size_t end = 0, seen = 0;
  // For "héllo" and a count of 2, the second byte of é is a continuation byte and is skipped,
  // giving "hé".
  while (end < text.size() && seen < count) {
    ++end;
    // Continuation bytes belong to the character already counted.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++seen;
  }
  return std::string(text.substr(0, end));
}

}  // namespace settings
