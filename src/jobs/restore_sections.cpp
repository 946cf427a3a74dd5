/*
 * Splits a stored configuration into named sections and rebuilds a configuration from a chosen
 * subset of them. parseRestoreSections walks the lines once and keeps one open section, which an
 * opener line or a lone "!" closes. filterRestoreSections then writes out only the sections whose
 * names were selected, each followed by "!".
 */
#include "jobs/restore_sections.hpp"

#include <algorithm>

#include "util/strings.hpp"

namespace jobs {
namespace {

// The trailing blank belongs to each prefix, so "interfaces" or "ipv6 route" opens nothing while
// "ip route" does.
constexpr std::string_view kOpeners[] = {"interface ", "router ", "line ", "vlan ", "ip ", "access-list "};

bool opensSection(const std::string& trimmed) {
  return std::any_of(std::begin(kOpeners), std::end(kOpeners),
                     [&](std::string_view prefix) { return util::startsWith(trimmed, prefix); });
}

// What a device writes at the top of every saved configuration: not configuration, and a
// device refuses "Building configuration..." as a command.
bool isHeaderLine(const std::string& trimmed) {
  return util::startsWith(trimmed, "Building configuration") || util::contains(trimmed, "Current configuration :") ||
         util::startsWith(trimmed, "! Last configuration change at") ||
         util::startsWith(trimmed, "! NVRAM config last updated at") || util::startsWith(trimmed, "! Time:");
}

}  // namespace

std::vector<RestoreSection> parseRestoreSections(std::string_view configuration) {
  std::vector<RestoreSection> sections;
  RestoreSection current;
  // A section is kept only when it has a name and at least one line, so the nameless state a "!"
  // leaves behind adds nothing.
  const auto flush = [&] {
    if (!current.name.empty() && !current.lines.empty()) sections.push_back(current);
  };
  for (const auto& piece : util::split(configuration, '\n')) {
    const std::string trimmed = util::trimBlank(piece);
    // A lone "!" closes the current section and starts none; the next ordinary line opens a fresh
    // "Global Configuration", so two global runs split by "!" become two sections with the same
    // name.
    if (trimmed == "!" || opensSection(trimmed)) {
      flush();
      current = RestoreSection{};
      if (trimmed != "!") {
        current.name = trimmed;
        current.lines.push_back(piece);
      }
      continue;
    }
    if (current.name.empty()) {
      // Blank and header lines are dropped only while no section is open; once a global section
      // has a name they are kept as ordinary lines.
      if (trimmed.empty() || isHeaderLine(trimmed)) continue;
      current.name = "Global Configuration";
    }
    current.lines.push_back(piece);
  }
  // The last section is flushed here because a file need not end with "!".
  flush();
  return sections;
}

std::string filterRestoreSections(const std::vector<RestoreSection>& sections,
                                  const std::vector<std::string>& selected, std::size_t& included) {
  std::string out;
  included = 0;
  for (const auto& section : sections) {
    // Names match exactly; since repeated global runs share the name "Global Configuration",
    // selecting it includes every one of them.
    if (std::find(selected.begin(), selected.end(), section.name) == selected.end()) continue;
    ++included;
    for (const auto& line : section.lines) out += line + "\n";
    out += "!\n";
  }
  return out;
}

}  // namespace jobs
