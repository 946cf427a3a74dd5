// Header lookup and line membership go through hash tables built once per comparison, so two
// configurations of tens of thousands of lines compare in linear time; the first section of a
// repeated header wins the lookup, as a front-to-back scan would.
#include "reporting/config_sections.hpp"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "util/json.hpp"
#include "util/strings.hpp"

namespace reporting {
namespace {

constexpr std::string_view kDropped[] = {"Time:", "Last modified", "Building configuration", "Current configuration"};

bool dropped(std::string_view line) {
  for (auto text : kDropped)
    if (line.find(text) != std::string_view::npos) return true;
  return false;
}

std::string_view trimmedView(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

util::Json lineEntry(const char* type, const std::string& content) {
  util::Json e = util::Json::object();
  e["type"] = type;
  e["content"] = content;
  return e;
}

util::Json sectionEntry(const char* type, const std::string& header) {
  util::Json e = util::Json::object();
  e["type"] = type;
  e["header"] = header;
  e["lines"] = util::Json::array();
  return e;
}

using LineSet = std::unordered_set<std::string_view>;

LineSet bodySet(const ConfigSection& s) {
  LineSet set;
  for (std::size_t i = 1; i < s.lines.size(); ++i) set.insert(s.lines[i]);
  return set;
}

}  // namespace

bool isIndentedLine(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

std::vector<ConfigSection> parseConfigSections(std::string_view text) {
  std::vector<ConfigSection> result;
  ConfigSection open;
  bool sectionOpen = false;
  bool bannerOpen = false;
  std::string delimiter;
  std::int64_t counter = 0;

  auto close = [&] {
    if (sectionOpen) result.push_back(std::move(open));
    open = ConfigSection{};
    sectionOpen = false;
  };
  auto start = [&](std::string_view line) {
    close();
    open.header = std::string(line);
    open.lines.emplace_back(line);
    open.lineNumber = counter;
    sectionOpen = true;
  };

  std::size_t pos = 0;
  while (true) {
    const auto lf = text.find('\n', pos);
    const std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (!dropped(line)) {
      ++counter;
      const std::string_view trimmed = trimmedView(line);
      if (trimmed.empty()) {
        // blank lines belong to nothing, inside a banner too
      } else if (bannerOpen) {
        open.lines.emplace_back(line);
        if (trimmed.find(delimiter) != std::string_view::npos && !trimmed.starts_with("banner")) bannerOpen = false;
      } else if (trimmed.starts_with("banner ")) {
        const auto pieces = util::split(trimmed, ' ');
        delimiter = pieces.size() > 2 ? pieces.back() : "^C";
        start(line);
        bannerOpen = true;
      } else if (!isIndentedLine(line) && !trimmed.starts_with("!")) {
        start(line);
      } else if (sectionOpen) {
        open.lines.emplace_back(line);
      } else {
        ConfigSection alone;
        alone.header = std::string(line);
        alone.lines.emplace_back(line);
        alone.lineNumber = counter;
        result.push_back(std::move(alone));
      }
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  close();
  return result;
}

std::int64_t findSectionByHeader(const std::vector<ConfigSection>& sections, std::string_view header) {
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (sections[i].header == header) return static_cast<std::int64_t>(i);
  return -1;
}

bool sameLines(const ConfigSection& a, const ConfigSection& b) { return a.lines == b.lines; }

util::Json compareConfigSections(std::string_view oldText, std::string_view newText) {
  const auto oldSections = parseConfigSections(oldText);
  const auto newSections = parseConfigSections(newText);
  std::vector<bool> matched(oldSections.size(), false);

  std::unordered_map<std::string_view, std::size_t> firstByHeader;
  firstByHeader.reserve(oldSections.size());
  for (std::size_t i = 0; i < oldSections.size(); ++i) firstByHeader.try_emplace(oldSections[i].header, i);

  util::Json diff = util::Json::array();
  for (const auto& section : newSections) {
    const auto found = firstByHeader.find(section.header);
    if (found == firstByHeader.end()) {
      util::Json e = sectionEntry("section-added", section.header);
      for (const auto& line : section.lines) e["lines"].push_back(lineEntry("added", line));
      diff.push_back(std::move(e));
      continue;
    }
    const ConfigSection& old = oldSections[found->second];
    matched[found->second] = true;
    if (sameLines(old, section)) {
      util::Json e = sectionEntry("section-unchanged", section.header);
      for (const auto& line : section.lines) e["lines"].push_back(lineEntry("unchanged", line));
      diff.push_back(std::move(e));
      continue;
    }
    const LineSet oldBody = bodySet(old);
    const LineSet newBody = bodySet(section);
    util::Json e = sectionEntry("section-modified", section.header);
    auto& lines = e["lines"];
    lines.push_back(lineEntry("unchanged", section.lines.front()));
    for (std::size_t i = 1; i < old.lines.size(); ++i)
      if (!newBody.count(old.lines[i])) lines.push_back(lineEntry("removed", old.lines[i]));
    for (std::size_t i = 1; i < section.lines.size(); ++i)
      if (!oldBody.count(section.lines[i])) lines.push_back(lineEntry("added", section.lines[i]));
    for (std::size_t i = 1; i < section.lines.size(); ++i)
      if (oldBody.count(section.lines[i])) lines.push_back(lineEntry("unchanged", section.lines[i]));
    diff.push_back(std::move(e));
  }
  for (std::size_t i = 0; i < oldSections.size(); ++i) {
    if (matched[i]) continue;
    util::Json e = sectionEntry("section-removed", oldSections[i].header);
    for (const auto& line : oldSections[i].lines) e["lines"].push_back(lineEntry("removed", line));
    diff.push_back(std::move(e));
  }
  return diff;
}

}  // namespace reporting
