/*
 * Checks the syslog backup helpers: lenient integer parsing, how many parts a message count needs
 * and their file names, and the manifest text.
 */
#include "transfer/syslog_transfer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(SyslogTransfer, LenientIntegersFallBackToZero) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  // Quotes and surrounding whitespace are stripped, so "'7'" gives 7. NULL in either case, empty
  // text, decimals, trailing letters and a value beyond 64 bits all give 0.
  const Case cases[] = {{"5", 5},     {"'7'", 7},   {" \"3\" \t", 3}, {"-2", -2}, {"NULL", 0},
                        {"null", 0},  {"", 0},      {"4.5", 0},       {"12abc", 0},
                        {"99999999999999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(transfer::parseIntLenient(c.text), c.expected) << c.text;
}

TEST(SyslogTransfer, PartCountsAndFileNames) {
  // The count is rounded up: 250001 messages at 250000 per part need 2 parts, and zero messages
  // need none.
  EXPECT_EQ(transfer::syslogPartCount(0, 250000), 0);
  EXPECT_EQ(transfer::syslogPartCount(1, 250000), 1);
  EXPECT_EQ(transfer::syslogPartCount(250000, 250000), 1);
  EXPECT_EQ(transfer::syslogPartCount(250001, 250000), 2);
  // The index is padded to three digits; a wider number is kept whole.
  EXPECT_EQ(transfer::syslogPartFileName(0), "syslog_part_000.json");
  EXPECT_EQ(transfer::syslogPartFileName(12), "syslog_part_012.json");
  EXPECT_EQ(transfer::syslogPartFileName(1234), "syslog_part_1234.json");
}

TEST(SyslogTransfer, ManifestListsTheRangeOnlyWhenOneWasChosen) {
  transfer::SyslogManifest m;
  m.createdAt = "2025-03-01T14:05:09+01:00";
  m.rangeType = "custom";
  m.startDate = "2025-03-01";
  m.endDate = "2025-03-02";
  m.totalMessages = 120000;
  m.parts = {"syslog_part_000.json", "syslog_part_001.json"};
  // Compared byte for byte, so key order, indentation, the one-line parts array and the final
  // newline all matter. total_parts is 2, matching the listed parts rather than 120000 / 50000.
  EXPECT_EQ(transfer::syslogManifestText(m),
            "{\n"
            "  \"version\": \"2.0\",\n"
            "  \"type\": \"syslog_backup\",\n"
            "  \"created_at\": \"2025-03-01T14:05:09+01:00\",\n"
            "  \"range_type\": \"custom\",\n"
            "  \"start_date\": \"2025-03-01\",\n"
            "  \"end_date\": \"2025-03-02\",\n"
            "  \"total_messages\": 120000,\n"
            "  \"total_parts\": 2,\n"
            "  \"messages_per_part\": 50000,\n"
            "  \"parts\": [\"syslog_part_000.json\", \"syslog_part_001.json\"]\n"
            "}\n");
  // With range type "all" the date keys are left out.
  m.rangeType = "all";
  const auto parsed = nlohmann::json::parse(transfer::syslogManifestText(m));
  EXPECT_FALSE(parsed.contains("start_date"));
  EXPECT_EQ(parsed["total_parts"], 2);
}

}  // namespace
