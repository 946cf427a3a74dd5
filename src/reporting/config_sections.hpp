// Section comparison of two stored configurations, as the change detail of a backup shows it.
//
// A section is a top-level line with the indented and "!" lines that follow it; a banner is
// one section from its "banner " line to the line holding its delimiter. Lines holding
// "Time:", "Last modified", "Building configuration" or "Current configuration" are dropped
// first. Lines are split at LF only and compared byte for byte (a CR stays on its line).
//
// compareConfigSections reports every section of the newer text as added, unchanged or
// modified, in the newer text's order, then the older text's unmatched sections as removed;
// a section matches the first older section with the same header. The result is a JSON
// array of {"type","header","lines":[{"type","content"}]}.
//
// The backup engine's change summary (jobs/config_normalize) cuts sections by other rules
// (trimmed names, its own drop list, no banners), so the two are kept apart on purpose.
//
// Pure functions of their arguments; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_fwd.hpp"

namespace reporting {

struct ConfigSection {
  std::string header;              // the first line, verbatim
  std::vector<std::string> lines;  // every line verbatim, the header first; never empty
  std::int64_t lineNumber = 0;     // of the header among the kept lines, from 1
};

bool isIndentedLine(std::string_view line);
std::vector<ConfigSection> parseConfigSections(std::string_view text);
// Index of the first section with this header, or -1 (a linear scan; the comparison itself
// uses a hash index that gives the same answer).
std::int64_t findSectionByHeader(const std::vector<ConfigSection>& sections, std::string_view header);
bool sameLines(const ConfigSection& a, const ConfigSection& b);
util::Json compareConfigSections(std::string_view oldText, std::string_view newText);
// The same array appended to `out` as compact JSON text, byte for byte what dumping the
// result of compareConfigSections gives, without building it as a document first.
void appendConfigSectionsJson(std::string& out, std::string_view oldText, std::string_view newText);

}  // namespace reporting
