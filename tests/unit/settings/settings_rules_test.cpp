/*
 * Unit tests for the settings rules: matching a syslog message against filter rules, cutting text
 * to whole characters, reading the on/off switch and retention-day texts, and writing the filter
 * reload signal file. Only the reload test touches the disk, through a temporary directory from
 * the test support code.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "settings/filter_match.hpp"
#include "settings/syslog_filters.hpp"
#include "settings/system_settings.hpp"
#include "test_support.hpp"
#include "util/file_io.hpp"

using namespace settings;

TEST(FilterMatch, MatchTypesCaseAndTrimming) {
  // Each rule is given as id, pattern, match type and a case-sensitivity flag; a case states
  // whether that single rule should hit.
  struct Case {
    const char* message;
    FilterRule rule;
    bool hit;
  } cases[] = {
      {"Interface DOWN on Gi0/1", {1, "down", "contains", false}, true},
      {"Interface DOWN on Gi0/1", {1, "down", "contains", true}, false},
      {"Interface DOWN on Gi0/1", {1, "DOWN", "contains", true}, true},
      {"Interface DOWN on Gi0/1", {1, "down", "regex", false}, true},  // unknown types contain
      {"Interface DOWN on Gi0/1", {1, "  down\t", " contains ", false}, true},
      {"Interface DOWN on Gi0/1", {1, " ", "contains", false}, false},  // trims to nothing
      {"Interface DOWN on Gi0/1", {1, "", "contains", false}, false},
      {"link up", {1, "LINK UP", "exact", false}, true},
      {"link up now", {1, "link up", "exact", false}, false},
      {"link up now", {1, "link", " startswith", false}, true},
      {"link up now", {1, "now", "startswith", false}, false},
      {"link up now", {1, "NOW", "endswith", false}, true},
      {"link up now", {1, "link", "endswith", false}, false},
      {"Größe ÄNDERN", {1, "größe ä", "contains", false}, false},  // only ASCII letters fold
      {"Größe ÄNDERN", {1, "größe Ändern", "contains", false}, true},
  };
  // Pattern and match type are trimmed, and unknown types fall back to contains. A pattern that
  // trims to nothing never matches. Without the flag only ASCII letters are folded, so "größe ä"
  // misses "Größe ÄNDERN".
  for (const auto& c : cases) {
    const auto hits = filtersMatching(c.message, {c.rule});
    EXPECT_EQ(!hits.empty(), c.hit) << c.message << " / '" << c.rule.filterString << "' " << c.rule.matchType;
  }
}

TEST(FilterMatch, EveryMatchingFilterIsListedInOrderWithTrimmedTexts) {
  // Hits keep the rules' order and carry the trimmed pattern and match type; rule 3 matches
  // nothing and is left out.
  const auto hits = filtersMatching("%LINK-3-UPDOWN: Interface Gi0/1, changed state to down",
                                    {{7, " updown ", "contains", false},
                                     {3, "nothing", "contains", false},
                                     {5, "%LINK", " startswith ", true}});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].id, 7);
  EXPECT_EQ(hits[0].pattern, "updown");
  EXPECT_EQ(hits[1].id, 5);
  EXPECT_EQ(hits[1].matchType, "startswith");
}

TEST(FilterMatch, FirstCharactersCountsCodePoints) {
  EXPECT_EQ(firstCharacters("short", 51), "short");
  EXPECT_EQ(firstCharacters(std::string(200, 'x'), 51), std::string(51, 'x'));
  EXPECT_EQ(firstCharacters("äöü", 2), "äö");  // never half a character
}

TEST(SystemSettings, SwitchAndRetentionReadingRules) {
  EXPECT_TRUE(switchIsOn(std::string("true")));
  // Only the exact lower-case text "true" turns the switch on; other case, surrounding blanks and
  // other truthy words do not.
  for (const char* off : {"True", " true", "true ", "1", "false", ""}) EXPECT_FALSE(switchIsOn(std::string(off))) << off;
  EXPECT_FALSE(switchIsOn(std::nullopt));

  // A missing value, or any text that is not a whole number once blanks and the newline are
  // trimmed, falls back to 90 days.
  EXPECT_EQ(retentionDaysFrom(std::nullopt), 90);
  EXPECT_EQ(retentionDaysFrom(std::string(" 30\n")), 30);
  EXPECT_EQ(retentionDaysFrom(std::string("3650")), 3650);
  for (const char* bad : {"thirty", "30 days", "", "NULL", "1e3"}) EXPECT_EQ(retentionDaysFrom(std::string(bad)), 90) << bad;
}

TEST(SyslogFilters, ReloadSignalHoldsTheTimeAsFractionalSeconds) {
  test_support::TempDir dir;
  // Seconds since the epoch with their fraction, the same measure the signal file holds.
  const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  writeFilterReloadSignal(dir.path);
  writeFilterReloadSignal(dir.path);  // replaces the earlier file
  const auto text = util::readFile(dir.path / ".syslog_filters_reload");
  ASSERT_TRUE(text);
  ASSERT_NE(text->find('.'), std::string::npos) << *text;
  const double written = std::stod(*text);
  // The millisecond of slack allows for rounding in the written text.
  EXPECT_GE(written, before - 0.001);
  EXPECT_LT(written, before + 60);
  // A plain file where the directory should be makes the write fail with std::runtime_error.
  std::ofstream(dir.path / "not-a-folder") << "x";
  EXPECT_THROW(writeFilterReloadSignal(dir.path / "not-a-folder"), std::runtime_error);
}
