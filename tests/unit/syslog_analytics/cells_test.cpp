/*
 * Checks the helpers that turn one SQLite result cell into a SQL literal, display text or integer,
 * and the readers that turn request text into integers. The cell tests read a single row from an
 * in-memory SELECT, so no file is touched. The reader tests compare literal strings against the
 * expected value, error type and error message.
 */
#include "syslog_analytics/cells.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "syslog_analytics/reload_signal.hpp"

namespace syslog_analytics {
namespace {

TEST(Cells, LiteralAndTextOfEachKind) {
  auto db = util::Database::open(":memory:");
  // Each column holds one storage kind, and the column numbers below index this list: text with an
  // embedded quote, NULL, an integer, a blob, padded text, two reals and text made of digits.
  auto st = db.prepare("SELECT 'it''s', NULL, -3, x'0AFF', '  pad  ', 1.5, 7.0, '42'");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(sqlLiteral(st, 0), "'it''s'");
  // The text form drops the quote character rather than undoubling it, so it's becomes its.
  EXPECT_EQ(cellText(st, 0), "its");
  EXPECT_EQ(cellText(st, 1), "NULL");
  EXPECT_EQ(sqlLiteral(st, 2), "-3");
  EXPECT_EQ(sqlLiteral(st, 3), "x'0AFF'");
  // Spaces around a text value are trimmed in the display form.
  EXPECT_EQ(cellText(st, 4), "pad");
  EXPECT_EQ(sqlLiteral(st, 5), "1.5");
  // A whole-valued real keeps its trailing .0, which keeps it apart from the integer literal in
  // column 2.
  EXPECT_EQ(sqlLiteral(st, 6), "7.0");
  // A text holding digits is a quoted literal: lenient reads take it, strict reads refuse it.
  EXPECT_EQ(cellInt(st, 7), 42);
  EXPECT_THROW(strictInt(st, 7), std::invalid_argument);
  // In the lenient read, NULL gives 0.
  EXPECT_EQ(cellInt(st, 1), 0);
}

TEST(Cells, RealText) {
  EXPECT_EQ(realText(0.5), "0.5");
  EXPECT_EQ(realText(-2.0), "-2.0");
  // Large magnitudes switch to exponent form.
  EXPECT_EQ(realText(1e20), "1e+20");
  EXPECT_EQ(realText(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(realText(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(Cells, IntegerReading) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {{"42", 42},   {"+7", 7},   {"-7", -7},          {"1_000", 1000}, {"_1", {}},
               {"1__0", {}}, {"", {}},    {"-", {}},           {"4 2", {}},     {"0x10", {}},
               {"1.5", {}},  {"12ab", {}}, {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
               {"9223372036854775807", std::numeric_limits<std::int64_t>::max()}};
  // An underscore is accepted only between two digits, one at a time: 1_000 reads, while _1 and
  // 1__0 do not. Both int64 bounds read exactly.
  for (const auto& c : cases) EXPECT_EQ(tryReadInteger(c.text), c.value) << c.text;
  EXPECT_THROW(
      {
        try {
          // One past the int64 maximum raises out_of_range with its own message, not the
          // invalid_argument used for text that is not a number.
          readInteger("9223372036854775808");
        } catch (const std::out_of_range& e) {
          EXPECT_STREQ(e.what(), "Parsed integer outside of valid range");
          throw;
        }
      },
      std::out_of_range);
  try {
    readInteger("'abc'");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid integer: 'abc'");
  }
}

TEST(ParseIntLenient, CasesFromTheExports) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {{" 42 ", 42}, {"'42'", 42}, {"\"42\"", 42}, {"4'2", 42}, {"", 0},      {"   ", 0},
               {"NULL", 0},  {"null", 0},  {"nil", 0},      {"abc", 0}, {"4.2", 0},   {"0x2A", 0},
               {"42abc", 0}, {"-7", -7},   {"+7", 7},       {"1_000", 1000}, {"99999999999999999999", 0}};
  // Spaces and quote characters are stripped, so '42' and 4'2 both give 42. Any other non-numeric
  // text, and a 20-digit value that overflows, gives the fallback.
  for (const auto& c : cases) EXPECT_EQ(parseIntLenient(c.text, 0), c.value) << c.text;
  // The second argument is the fallback value, so NULL returns 5 here.
  EXPECT_EQ(parseIntLenient("NULL", 5), 5);
}

}  // namespace
}  // namespace syslog_analytics
