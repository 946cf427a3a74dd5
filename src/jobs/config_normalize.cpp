// Sections are indexed by name in a hash table that keeps the last section of a name, so
// a configuration that repeats a top-level line compares each occurrence with the last
// one on the other side. Line sets hold blank-trimmed texts: indentation alone is never
// reported as an added or removed line, though it still marks the section as modified.
#include "jobs/config_normalize.hpp"

#include <unordered_map>
#include <unordered_set>

#include "util/regex.hpp"
#include "util/strings.hpp"

namespace jobs {
namespace {

// Each pattern is compiled once, on first use, and shared by every later call.
const util::Regex& datePattern() {
  static const util::Regex regex(R"([0-9]{4}-[0-9]{2}-[0-9]{2})");
  return regex;
}
const util::Regex& slashDatePattern() {
  static const util::Regex regex(R"([0-9]{1,2}/[0-9]{1,2}/[0-9]{4})");
  return regex;
}
const util::Regex& timePattern() {
  static const util::Regex regex(R"([0-9]{2}:[0-9]{2}:[0-9]{2})");
  return regex;
}

// Lines at LF, CR or CR LF; the text after the last line end is a line too.
std::vector<std::string_view> configLines(std::string_view text) {
  // A CR directly followed by LF is one line end, and a lone CR or LF each end a line. Example:
  // "a\r\nb\n" gives "a", "b" and an empty last line. Empty text gives one empty line.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool isVolatile(const std::string& l) {
  using util::contains;
  using util::startsWith;
  // Receives the trimmed line, so blank lines and a bare "!" are dropped and never reach any
  // section.
  if (l.empty() || l == "!") return true;
  if (contains(l, "Last configuration change at") || contains(l, "NVRAM config last updated at") ||
      contains(l, "Current configuration :"))
    return true;
  if (startsWith(l, "! Last") || startsWith(l, "Building configuration")) return true;
  if (isTimestampLine(l)) return true;
  if (contains(l, "## Last commit") || contains(l, "## Last changed")) return true;
  if (startsWith(l, "##") && (contains(l, "Generated") || contains(l, "generated"))) return true;
  return contains(l, "configuration generated") || contains(l, "Config generated");
}

// A section without lines is discarded. This covers the empty starting section when the text opens
// with a top-level line.
void finish(NormalizedSection& section, std::vector<NormalizedSection>& out) {
  if (section.lines.empty()) return;
  section.content = util::join(section.lines, "\n");
  out.push_back(std::move(section));
}

using SectionIndex = std::unordered_map<std::string, const NormalizedSection*>;

SectionIndex indexByName(const std::vector<NormalizedSection>& sections) {
  SectionIndex index;
  // The pointers point into `sections` and stay valid only while that vector is left unchanged.
  for (const auto& s : sections) index[s.name] = &s;
  return index;
}

std::unordered_set<std::string> trimmedSet(const NormalizedSection& section) {
  std::unordered_set<std::string> set;
  // Trimming means two lines that differ only in leading or trailing blanks count as the same
  // entry.
  for (const auto& line : section.lines) set.insert(util::trimBlank(line));
  return set;
}

}  // namespace

bool isTimestampLine(std::string_view line) {
  const std::string l = util::trimBlank(line);
  return datePattern().matches(l) || slashDatePattern().matches(l) || timePattern().matches(l) ||
         util::startsWith(l, "! Time:");
}

std::vector<NormalizedSection> normalizeConfig(std::string_view configuration) {
  std::vector<NormalizedSection> result;
  NormalizedSection current;
  for (const auto raw : configLines(configuration)) {
    const std::string line(raw);
    const std::string trimmed = util::trimBlank(line);
    if (isVolatile(trimmed)) continue;
    // A line opens a section only when it starts flush left and is not a "!" comment. Indented
    // lines and comments join the current section. Lines before the first opening line form a
    // section named "".
    const char first = line.empty() ? '\0' : line[0];
    const bool opens = first != ' ' && first != '\t' && first != '!' && !util::startsWith(trimmed, "!");
    if (opens) {
      finish(current, result);
      current = NormalizedSection{};
      current.name = trimmed;
      // The untrimmed line is kept, so content differs when only indentation changed.
      current.lines.push_back(line);
    } else {
      current.lines.push_back(line);
    }
  }
  finish(current, result);
  return result;
}

std::string compareConfigsAt(std::string_view previousText, std::string_view currentText, util::TimePoint now) {
  const auto previous = normalizeConfig(previousText);
  const auto current = normalizeConfig(currentText);
  const SectionIndex previousByName = indexByName(previous);
  const SectionIndex currentByName = indexByName(current);

  struct Change {
    const NormalizedSection* before;
    const NormalizedSection* after;
  };
  std::vector<const NormalizedSection*> removed, added;
  std::vector<Change> changes;
  std::size_t addedLines = 0, removedLines = 0;

  for (const auto& section : previous) {
    auto it = currentByName.find(section.name);
    if (it == currentByName.end()) {
      removed.push_back(&section);
      removedLines += section.lines.size();
    } else if (section.content != it->second->content) {
      changes.push_back({&section, it->second});
    }
  }
  for (const auto& section : current) {
    if (!previousByName.count(section.name)) {
      added.push_back(&section);
      addedLines += section.lines.size();
    }
  }
  if (removed.empty() && added.empty() && changes.empty()) return "No changes detected";

  const auto stamp = [&] {
    // The zone label is a fixed text and is not derived from `now`.
    return util::formatTime(now, "%H:%M:%S", false) + " BST " + util::formatTime(now, "%a %b %d %Y", false);
  };
  std::vector<std::string> out;
  out.push_back("+! Last configuration change at " + stamp() + " by netops");
  out.push_back("+! NVRAM config last updated at " + stamp());
  for (const auto* section : removed) {
    out.emplace_back();
    out.emplace_back("--- SECTION REMOVED ---");
    for (const auto& line : section->lines) out.push_back("- " + line);
  }
  for (const auto& change : changes) {
    // Lines are compared as sets of trimmed texts, so order and repetition don't count. A section
    // that only reorders lines differs in content but yields no gone or fresh line, so it is
    // skipped below; it still counts in the sections-modified total.
    const auto before = trimmedSet(*change.before);
    const auto after = trimmedSet(*change.after);
    std::vector<const std::string*> gone;
    for (const auto& line : change.before->lines)
      if (!after.count(util::trimBlank(line))) gone.push_back(&line);
    std::size_t fresh = 0;
    for (const auto& line : change.after->lines)
      if (!before.count(util::trimBlank(line))) ++fresh;
    removedLines += gone.size();
    addedLines += fresh;
    if (gone.empty() && fresh == 0) continue;
    out.emplace_back();
    out.push_back("=== SECTION: " + change.after->name + " ===");
    // The new section is printed whole, with kept lines marked by two spaces and new ones by "+ ".
    // The old section's removed lines follow, marked "- ".
    for (const auto& line : change.after->lines)
      out.push_back((before.count(util::trimBlank(line)) ? "  " : "+ ") + line);
    for (const auto* line : gone) out.push_back("- " + *line);
  }
  for (const auto* section : added) {
    out.emplace_back();
    out.emplace_back("+++ SECTION ADDED +++");
    for (const auto& line : section->lines) out.push_back("+ " + line);
  }
  // Example: one removed 3-line section plus one changed section with a single new line reads
  // "Changes: +1 lines added, -3 lines removed, ~1 sections modified".
  return "Changes: +" + std::to_string(addedLines) + " lines added, -" + std::to_string(removedLines) +
         " lines removed, ~" + std::to_string(changes.size()) + " sections modified\n\n" + util::join(out, "\n");
}

std::string compareConfigs(std::string_view previous, std::string_view current) {
  return compareConfigsAt(previous, current, util::SystemClock::now());
}

}  // namespace jobs
