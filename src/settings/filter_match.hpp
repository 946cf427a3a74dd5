// Which enabled message filters would drop a message, worked out on the dashboard's side for
// the filter test (the receiver is not asked and no hit count changes).
//
// Each filter's pattern and match type are blank-trimmed; an empty pattern never matches.
// Match types "exact", "startswith", "endswith" and "contains"; any other text behaves as
// "contains". Unless the filter is case-sensitive, message and pattern are compared with
// ASCII letters lower-cased. Every filter is tested; the matches keep the filters' order.
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

struct FilterRule {
  std::int64_t id = 0;
  std::string filterString;
  std::string matchType;
  bool caseSensitive = false;
};

struct FilterHit {
  std::int64_t id = 0;
  std::string pattern;    // trimmed
  std::string matchType;  // trimmed, as stored
};

std::vector<FilterHit> filtersMatching(std::string_view message, const std::vector<FilterRule>& rules);

// The first `count` characters (UTF-8 code points) of a text, for console lines.
std::string firstCharacters(std::string_view text, std::size_t count);

}  // namespace settings
