// The sections of a stored configuration that a smart restore offers and sends.
//
// A line opens a section when, blank-trimmed, it begins with "interface ", "router ",
// "line ", "vlan ", "ip " or "access-list " (case-sensitive); its trimmed text is the
// name. A line that is exactly "!" closes the current section. Lines outside any section
// form sections named "Global Configuration" (one per run of such lines); the header lines
// a device writes on every save ("Building configuration...", "Current configuration : N
// bytes", "! Last configuration change at ...") outside a section are left out. Lines keep
// their indentation; a carriage return before a line feed stays in its line.
// Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jobs {

struct RestoreSection {
  std::string name;
  std::vector<std::string> lines;
};

std::vector<RestoreSection> parseRestoreSections(std::string_view configuration);

// The sections whose name is one of `selected`, in file order, each line followed by a
// line feed and each section closed by "!"; `included` gets their number.
std::string filterRestoreSections(const std::vector<RestoreSection>& sections,
                                  const std::vector<std::string>& selected, std::size_t& included);

}  // namespace jobs
