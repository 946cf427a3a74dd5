// The comparison works on views into the two texts: parsing copies no line, header lookup
// and line membership go through hash tables built once per comparison, and the document
// can be written straight to JSON text. Two configurations of 20,000 lines compare in a few
// milliseconds, where building one JSON object per line would take several times that.
// The first section of a repeated header wins the lookup, as a front-to-back scan would.
#include "reporting/config_sections.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "reporting/line_table.hpp"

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

// A parsed text: every kept line of every section in one array, sections as ranges of it.
struct SectionRange {
  std::size_t begin = 0, end = 0;  // [begin, end) in lines; lines[begin] is the header
  std::int64_t lineNumber = 0;
};
struct ParsedText {
  std::vector<std::string_view> lines;
  std::vector<SectionRange> sections;
  std::string_view header(const SectionRange& r) const { return lines[r.begin]; }
};

ParsedText parseViews(std::string_view text) {
  ParsedText parsed;
  parsed.lines.reserve(text.size() / 24 + 1);
  bool sectionOpen = false;
  bool bannerOpen = false;
  std::string_view delimiter;
  std::int64_t counter = 0;
  SectionRange open;

  auto close = [&] {
    if (sectionOpen) {
      open.end = parsed.lines.size();
      parsed.sections.push_back(open);
    }
    sectionOpen = false;
  };
  auto start = [&](std::string_view line) {
    close();
    open = SectionRange{parsed.lines.size(), 0, counter};
    parsed.lines.push_back(line);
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
        parsed.lines.push_back(line);
        if (trimmed.find(delimiter) != std::string_view::npos && !trimmed.starts_with("banner")) bannerOpen = false;
      } else if (trimmed.starts_with("banner ")) {
        // Split at every single blank: more than two pieces make the last one the delimiter.
        const auto lastBlank = trimmed.rfind(' ');
        const bool threePieces = trimmed.find(' ') != lastBlank;
        delimiter = threePieces ? trimmed.substr(lastBlank + 1) : std::string_view("^C");
        start(line);
        bannerOpen = true;
      } else if (!isIndentedLine(line) && !trimmed.starts_with("!")) {
        start(line);
      } else if (sectionOpen) {
        parsed.lines.push_back(line);
      } else {
        // A one-line section of its own, kept in order before the section that opens next.
        parsed.sections.push_back(SectionRange{parsed.lines.size(), parsed.lines.size() + 1, counter});
        parsed.lines.push_back(line);
      }
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  close();
  return parsed;
}

enum class LineKind { lkAdded, lkRemoved, lkUnchanged };
enum class SectionKind { skAdded, skRemoved, skModified, skUnchanged };

const char* lineType(LineKind k) {
  switch (k) {
    case LineKind::lkAdded: return "added";
    case LineKind::lkRemoved: return "removed";
    case LineKind::lkUnchanged: break;
  }
  return "unchanged";
}
const char* sectionType(SectionKind k) {
  switch (k) {
    case SectionKind::skAdded: return "section-added";
    case SectionKind::skRemoved: return "section-removed";
    case SectionKind::skModified: return "section-modified";
    case SectionKind::skUnchanged: break;
  }
  return "section-unchanged";
}

// Membership in a section body: a short body is scanned (a bounded number of comparisons per
// line), a long one is put in a hash table once.
class BodyLookup {
 public:
  BodyLookup(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end)
      : lines_(lines), begin_(begin), end_(end) {
    if (end - begin > kScanLimit) {
      table_.emplace(end - begin);
      for (std::size_t i = begin; i < end; ++i) table_->at(lines[i], true);
    }
  }
  bool contains(std::string_view line) const {
    if (table_) return table_->find(line) != nullptr;
    for (std::size_t i = begin_; i < end_; ++i)
      if (lines_[i] == line) return true;
    return false;
  }

 private:
  static constexpr std::size_t kScanLimit = 16;
  const std::vector<std::string_view>& lines_;
  std::size_t begin_, end_;
  std::optional<LineTable<bool>> table_;
};

// Walks the comparison, telling `sink` each entry: section(kind, header), then line(kind,
// content) for each of its lines, then endSection(). The views point into the two texts.
template <typename Sink>
void diffSections(std::string_view oldText, std::string_view newText, Sink& sink) {
  const ParsedText oldP = parseViews(oldText);
  const ParsedText newP = parseViews(newText);
  std::vector<bool> matched(oldP.sections.size(), false);

  LineTable<std::size_t> firstByHeader(oldP.sections.size());
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  for (std::size_t i = 0; i < oldP.sections.size(); ++i) {
    std::size_t& slot = firstByHeader.at(oldP.header(oldP.sections[i]), kNone);
    if (slot == kNone) slot = i;
  }

  auto whole = [&sink](SectionKind sk, const ParsedText& p, const SectionRange& r, LineKind lk) {
    sink.section(sk, p.header(r));
    for (std::size_t i = r.begin; i < r.end; ++i) sink.line(lk, p.lines[i]);
    sink.endSection();
  };

  for (const auto& section : newP.sections) {
    const std::size_t* found = firstByHeader.find(newP.header(section));
    if (!found) {
      whole(SectionKind::skAdded, newP, section, LineKind::lkAdded);
      continue;
    }
    const SectionRange& old = oldP.sections[*found];
    matched[*found] = true;
    const bool same = old.end - old.begin == section.end - section.begin &&
                      std::equal(oldP.lines.begin() + static_cast<std::ptrdiff_t>(old.begin),
                                 oldP.lines.begin() + static_cast<std::ptrdiff_t>(old.end),
                                 newP.lines.begin() + static_cast<std::ptrdiff_t>(section.begin));
    if (same) {
      whole(SectionKind::skUnchanged, newP, section, LineKind::lkUnchanged);
      continue;
    }
    const BodyLookup oldBody(oldP.lines, old.begin + 1, old.end);
    const BodyLookup newBody(newP.lines, section.begin + 1, section.end);
    sink.section(SectionKind::skModified, newP.header(section));
    sink.line(LineKind::lkUnchanged, newP.lines[section.begin]);
    for (std::size_t i = old.begin + 1; i < old.end; ++i)
      if (!newBody.contains(oldP.lines[i])) sink.line(LineKind::lkRemoved, oldP.lines[i]);
    for (std::size_t i = section.begin + 1; i < section.end; ++i)
      if (!oldBody.contains(newP.lines[i])) sink.line(LineKind::lkAdded, newP.lines[i]);
    for (std::size_t i = section.begin + 1; i < section.end; ++i)
      if (oldBody.contains(newP.lines[i])) sink.line(LineKind::lkUnchanged, newP.lines[i]);
    sink.endSection();
  }
  for (std::size_t i = 0; i < oldP.sections.size(); ++i)
    if (!matched[i]) whole(SectionKind::skRemoved, oldP, oldP.sections[i], LineKind::lkRemoved);
}

// A JSON string. Plain printable ASCII, nearly every configuration line, is copied as it
// stands; anything else goes through the JSON library so escapes and the replacement of
// invalid UTF-8 are exactly those of every other reply.
void appendString(std::string& out, std::string_view text) {
  bool plain = true;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
  } else {
    out += util::dumpJson(util::Json(std::string(text)));
  }
}

}  // namespace

bool isIndentedLine(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

std::vector<ConfigSection> parseConfigSections(std::string_view text) {
  const ParsedText parsed = parseViews(text);
  std::vector<ConfigSection> sections;
  sections.reserve(parsed.sections.size());
  for (const auto& r : parsed.sections) {
    ConfigSection s;
    s.header = std::string(parsed.header(r));
    s.lines.assign(parsed.lines.begin() + static_cast<std::ptrdiff_t>(r.begin),
                   parsed.lines.begin() + static_cast<std::ptrdiff_t>(r.end));
    s.lineNumber = r.lineNumber;
    sections.push_back(std::move(s));
  }
  return sections;
}

std::int64_t findSectionByHeader(const std::vector<ConfigSection>& sections, std::string_view header) {
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (sections[i].header == header) return static_cast<std::int64_t>(i);
  return -1;
}

bool sameLines(const ConfigSection& a, const ConfigSection& b) { return a.lines == b.lines; }

util::Json compareConfigSections(std::string_view oldText, std::string_view newText) {
  struct DocumentSink {
    util::Json diff = util::Json::array();
    util::Json entry;
    void section(SectionKind kind, std::string_view header) {
      entry = util::Json::object();
      entry["type"] = sectionType(kind);
      entry["header"] = std::string(header);
      entry["lines"] = util::Json::array();
    }
    void line(LineKind kind, std::string_view content) {
      util::Json l = util::Json::object();
      l["type"] = lineType(kind);
      l["content"] = std::string(content);
      entry["lines"].push_back(std::move(l));
    }
    void endSection() { diff.push_back(std::move(entry)); }
  } sink;
  diffSections(oldText, newText, sink);
  return std::move(sink.diff);
}

void appendConfigSectionsJson(std::string& out, std::string_view oldText, std::string_view newText) {
  struct TextSink {
    std::string& out;
    bool firstEntry = true, firstLine = true;
    void section(SectionKind kind, std::string_view header) {
      if (!firstEntry) out.push_back(',');
      firstEntry = false;
      firstLine = true;
      out += "{\"type\":\"";
      out += sectionType(kind);
      out += "\",\"header\":";
      appendString(out, header);
      out += ",\"lines\":[";
    }
    void line(LineKind kind, std::string_view content) {
      if (!firstLine) out.push_back(',');
      firstLine = false;
      out += "{\"type\":\"";
      out += lineType(kind);
      out += "\",\"content\":";
      appendString(out, content);
      out.push_back('}');
    }
    void endSection() { out += "]}"; }
  } sink{out};
  out.reserve(out.size() + (oldText.size() + newText.size()) * 2);
  out.push_back('[');
  diffSections(oldText, newText, sink);
  out.push_back(']');
}

}  // namespace reporting
