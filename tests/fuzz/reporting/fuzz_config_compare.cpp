// Two configurations from one input (split at the first NUL): the section comparison must
// not fail, its JSON text must equal the dumped document, every line of the newer text that
// the parser keeps must appear in the comparison, and the line statistics must add up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reporting/backup_compare.hpp"
#include "reporting/config_sections.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  const std::string_view oldText = input.substr(0, nul);
  const std::string_view newText = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const util::Json doc = reporting::compareConfigSections(oldText, newText);
  std::string text;
  reporting::appendConfigSectionsJson(text, oldText, newText);
  if (text != util::dumpJson(doc)) std::abort();

  std::size_t newLines = 0;
  for (const auto& s : reporting::parseConfigSections(newText)) newLines += s.lines.size();
  std::size_t shown = 0;
  for (const auto& entry : doc) {
    if (entry["type"] == "section-removed") continue;
    for (const auto& line : entry["lines"]) shown += line["type"] != "removed" ? 1 : 0;
  }
  if (shown != newLines) std::abort();

  const util::Json stats = reporting::compareConfigLines(oldText, newText);
  if (stats["added"].get<std::int64_t>() < 0 || stats["removed"].get<std::int64_t>() < 0) std::abort();
  if (stats["added"].get<std::int64_t>() * stats["removed"].get<std::int64_t>() != 0) std::abort();
  return 0;
}
