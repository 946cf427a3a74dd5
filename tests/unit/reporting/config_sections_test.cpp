/*
 * Tests how a device configuration is split into sections by its top-level lines, how two
 * configurations are compared section by section, how changed lines are counted, and how the
 * comparison is written as JSON text. parseConfigSections yields ConfigSection values with a
 * header, a line number and the section's lines. compareConfigSections matches new sections to old
 * ones by header and returns a JSON array of typed sections. compareConfigLines returns plain
 * counts. appendConfigSectionsJson writes the same array as text, which must equal dumpJson of the
 * document.
 */
#include <gtest/gtest.h>

#include "reporting/backup_compare.hpp"
#include "reporting/config_sections.hpp"
#include "util/json.hpp"

using namespace reporting;

namespace {

// [type, header, [[type, content], ...]] written compactly for the expectations.
util::Json section(const char* type, const char* header, std::vector<std::pair<const char*, const char*>> lines) {
  util::Json e = util::Json::object();
  e["type"] = type;
  e["header"] = header;
  e["lines"] = util::Json::array();
  for (const auto& [t, c] : lines) {
    util::Json l = util::Json::object();
    l["type"] = t;
    l["content"] = c;
    e["lines"].push_back(l);
  }
  return e;
}

// Collects the headers in order so that a whole parse can be checked in one expectation.
std::vector<std::string> headers(const std::vector<ConfigSection>& s) {
  std::vector<std::string> out;
  for (const auto& x : s) out.push_back(x.header);
  return out;
}

}  // namespace

TEST(ConfigSections, ParsesTheWorkedExample) {
  const std::string text =
      "Building configuration...\n\nCurrent configuration : 1450 bytes\n!\nversion 15.2\nhostname SW1\n!\n"
      "interface Gi0/1\n description Uplink\n!\nbanner motd ^C\nAuthorised access only\n^C\nend";
  const auto s = parseConfigSections(text);
  // The two configuration header lines are dropped; the leading '!' stands alone, and the banner
  // keeps its body and closing ^C.
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(headers(s), (std::vector<std::string>{"!", "version 15.2", "hostname SW1", "interface Gi0/1",
                                                  "banner motd ^C", "end"}));
  const std::int64_t numbers[] = {2, 3, 4, 6, 9, 12};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(s[i].lineNumber, numbers[i]) << i;
  // A '!' following a section is kept as that section's last line.
  EXPECT_EQ(s[2].lines, (std::vector<std::string>{"hostname SW1", "!"}));
  EXPECT_EQ(s[3].lines, (std::vector<std::string>{"interface Gi0/1", " description Uplink", "!"}));
  // 'Authorised access only' starts at column zero yet stays in the banner until the line holding
  // the ^C delimiter.
  EXPECT_EQ(s[4].lines, (std::vector<std::string>{"banner motd ^C", "Authorised access only", "^C"}));
}

TEST(ConfigSections, ComparesTheWorkedExample) {
  const std::string oldText =
      "hostname SW1\n!\ninterface Gi0/1\n description Uplink\n shutdown\n!\nip route 0.0.0.0 0.0.0.0 10.0.0.1\nend\n";
  const std::string newText =
      "hostname SW1\n!\ninterface Gi0/1\n description Core\n shutdown\n!\ninterface Gi0/2\n!\nend\n";
  // Expected order: the new sections in their new order, each tagged by how it matched, then the
  // old sections that are gone, at the end.
  util::Json expected = util::Json::array();
  expected.push_back(section("section-unchanged", "hostname SW1", {{"unchanged", "hostname SW1"}, {"unchanged", "!"}}));
  // Inside a modified section the removed line comes before the added line that replaced it, and
  // the rest are unchanged.
  expected.push_back(section("section-modified", "interface Gi0/1",
                             {{"unchanged", "interface Gi0/1"},
                              {"removed", " description Uplink"},
                              {"added", " description Core"},
                              {"unchanged", " shutdown"},
                              {"unchanged", "!"}}));
  expected.push_back(section("section-added", "interface Gi0/2", {{"added", "interface Gi0/2"}, {"added", "!"}}));
  expected.push_back(section("section-unchanged", "end", {{"unchanged", "end"}}));
  expected.push_back(section("section-removed", "ip route 0.0.0.0 0.0.0.0 10.0.0.1",
                             {{"removed", "ip route 0.0.0.0 0.0.0.0 10.0.0.1"}}));
  EXPECT_EQ(util::dumpJson(compareConfigSections(oldText, newText)), util::dumpJson(expected));
}

TEST(ConfigSections, EdgeCases) {
  // Empty texts, and texts holding only blanks and configuration header lines, give no sections at
  // all.
  EXPECT_TRUE(compareConfigSections("", "").empty());
  EXPECT_TRUE(compareConfigSections("\n \nBuilding configuration\n", "Current configuration : 1 bytes").empty());
  // Time stamps inside a section are dropped like header lines.
  EXPECT_EQ(parseConfigSections("interface X\n description Time: 5\n!")[0].lines.size(), 2u);
  // Lines before the first top-level line are one-line sections each.
  EXPECT_EQ(headers(parseConfigSections("!\n indented\n more\nhostname A")),
            (std::vector<std::string>{"!", " indented", " more", "hostname A"}));
  // A banner with its delimiter on its own line runs on until a later line holds it; a
  // top-level line inside stays in the banner; blank lines inside are dropped.
  const auto banner = parseConfigSections("banner login # Hi #\nhostname inside\n\n#\nend");
  ASSERT_EQ(banner.size(), 2u);
  EXPECT_EQ(banner[0].lines, (std::vector<std::string>{"banner login # Hi #", "hostname inside", "#"}));
  // A banner line with no delimiter still ends at the ^C line, which leaves the banner and end.
  EXPECT_EQ(parseConfigSections("banner motd\ntext\n^C\nend").size(), 2u);
  // CR LF and LF texts share no header.
  const auto crlf = compareConfigSections("hostname A\n", "hostname A\r\n");
  ASSERT_EQ(crlf.size(), 2u);
  EXPECT_EQ(crlf[0]["type"], "section-added");
  EXPECT_EQ(crlf[1]["type"], "section-removed");
  // Reordered body: modified, header then every line unchanged in the new order.
  const auto moved = compareConfigSections("interface A\n a\n b\n", "interface A\n b\n a\n");
  EXPECT_EQ(moved[0]["type"], "section-modified");
  EXPECT_EQ(moved[0]["lines"].size(), 3u);
  for (const auto& l : moved[0]["lines"]) EXPECT_EQ(l["type"], "unchanged");
  // Two old sections with one header: the second is never matched and is reported removed.
  const auto twice = compareConfigSections("!\n!\nend", "!\n!\nend");
  // Three new sections plus the unmatched old '!' make four entries.
  ASSERT_EQ(twice.size(), 4u);
  EXPECT_EQ(twice[3]["type"], "section-removed");
  // The first section carrying the header wins (index 0, not 2), and no match gives -1.
  EXPECT_EQ(findSectionByHeader(parseConfigSections("a\nb\na"), "a"), 0);
  EXPECT_EQ(findSectionByHeader(parseConfigSections("a\nb"), "c"), -1);
}

TEST(ConfigLineStats, Counts) {
  struct Case {
    const char *oldText, *newText;
    int added, removed, changed, oldLines, newLines;
  } cases[] = {
      {"a\nb\n", "a\nb\n", 0, 0, 0, 3, 3},
      {"a\nb", "a\nc", 0, 0, 1, 2, 2},
      {"a\nb", "a\nc\nd", 1, 0, 1, 2, 3},
      {"a\n b\nb\n", "b\na\n\n\n", 0, 0, 0, 4, 5},
      {"", "", 0, 0, 0, 1, 1},
  };
  // Totals count the pieces between newlines, so a trailing newline adds an empty line: 'a', 'b'
  // and a newline make 3, and the empty text makes 1. Changing b to c counts as one change, not an
  // addition and a removal. The fourth case shows that order, indentation and blank lines change
  // no count.
  for (const auto& c : cases) {
    const auto s = compareConfigLines(c.oldText, c.newText);
    EXPECT_EQ(util::dumpJson(s), util::dumpJson(util::Json{{"added", c.added}, {"removed", c.removed},
                                                          {"changed", c.changed}, {"total_old_lines", c.oldLines},
                                                          {"total_new_lines", c.newLines}}))
        << c.oldText << " | " << c.newText;
  }
}

// The text writer and the document agree byte for byte, escapes and broken UTF-8 included.
TEST(ConfigSections, TextEqualsDocument) {
  // Covers quotes, a tab, a backslash, a CR LF line, a truncated UTF-8 sequence and a control
  // byte, each of which the text writer must escape exactly as dumpJson does.
  const std::string oldText = "hostname \"SW1\"\ninterface Gi0/1\n description caf\xc3\xa9\n description tab\there\n!\nend";
  const std::string newText =
      "hostname \"SW1\"\r\ninterface Gi0/1\n description caf\xc3\n description back\\slash\n!\nbanner motd #\n\x01\n#\nend";
  std::string text;
  appendConfigSectionsJson(text, oldText, newText);
  EXPECT_EQ(text, util::dumpJson(compareConfigSections(oldText, newText)));
  std::string empty;
  // Empty inputs still write an empty array, not nothing.
  appendConfigSectionsJson(empty, "", "");
  EXPECT_EQ(empty, "[]");
}
