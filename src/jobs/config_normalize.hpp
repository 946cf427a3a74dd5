// Configuration normalisation and the section-aware change summary of a backup.
//
// normalizeConfig drops the lines that change on every save although nothing was
// configured (header comments, time stamps, generator notes) and cuts the rest into
// sections: a top-level line with the lines indented under it. compareConfigs compares
// two configurations section by section, so sections that only moved are no change, and
// writes the summary text stored with a backup ("No changes detected", or a count line,
// an empty line and the changed sections marked "+ ", "- " and two spaces).
//
// Pure text processing apart from the clock read for the summary's two header lines;
// thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/time_format.hpp"

namespace jobs {

struct NormalizedSection {
  std::string name;                // the opening line, blank-trimmed; "" before the first
  std::vector<std::string> lines;  // as they stand, the opening line first; never empty
  std::string content;             // lines joined with line feeds
};

bool isTimestampLine(std::string_view line);
std::vector<NormalizedSection> normalizeConfig(std::string_view configuration);
std::string compareConfigs(std::string_view previous, std::string_view current);
// The same with the summary's header lines dated `now`.
std::string compareConfigsAt(std::string_view previous, std::string_view current, util::TimePoint now);

}  // namespace jobs
