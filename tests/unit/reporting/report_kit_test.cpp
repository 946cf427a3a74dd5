/*
 * Unit tests for the reporting helpers. They cover reading database cells as text, counts and SQL
 * literals; overflow-checked integer arithmetic and its exact error texts; number and device-label
 * formatting; page slicing; day-span limits and local time windows; history bucket labels; the
 * backup-change SQL condition; and the day a timestamp text falls in. The helpers in the anonymous
 * namespace build rows, turn a thrown exception into its message, and pin the TZ variable for one
 * test, so local-time results do not depend on the host's zone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "reporting/report_kit.hpp"
#include "util/database.hpp"

using namespace reporting;

namespace {

// Builds a row; when no null flags are given every cell is marked not null, so the flags always
// line up one per cell.
util::Row row(std::vector<std::string> cells, std::vector<bool> nulls = {}) {
  util::Row r;
  if (nulls.empty()) nulls.assign(cells.size(), false);
  r.cells = std::move(cells);
  r.nulls = std::move(nulls);
  return r;
}

// Returns the what() text of any std::exception the call throws, or an empty string when it
// returns normally, so an expected "" means the call succeeded.
std::string errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A fixed local moment: 2026-03-07 10:30:00 in the zone the test sets.
util::TimePoint at(const char* text) { return *util::parseLocal(text); }

// Sets TZ for the guard's lifetime and on destruction restores the earlier value, or removes TZ
// when none was set; tzset runs both times so later local-time conversions see the change.
struct TzGuard {
  explicit TzGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzGuard() {
    if (saved.empty()) unsetenv("TZ");
    else setenv("TZ", saved.c_str(), 1);
    tzset();
  }
  std::string saved;
};

}  // namespace

TEST(ReportKit, CellReaders) {
  // Cell 1 is flagged null although its text reads "NULL", so the count goes by the flag and gives
  // 0 instead of failing on the text.
  const auto r = row({"  O'Neil \"core\"\t", "NULL", "", "42", "x7"}, {false, true, false, false, false});
  // Surrounding blanks and tabs and both kinds of quote are removed: "  O'Neil \"core\"\t" reads
  // as "ONeil core".
  EXPECT_EQ(cellText(r, 0), "ONeil core");
  EXPECT_EQ(cellText(r, 1), "NULL");
  // A null cell and an empty cell both count as 0; only a non-numeric text throws.
  EXPECT_EQ(countCell(r, 1), 0);
  EXPECT_EQ(countCell(r, 2), 0);
  EXPECT_EQ(countCell(r, 3), 42);
  EXPECT_EQ(errorOf([&] { countCell(r, 4); }), "invalid integer: x7");
  // The literal reading keeps an inner apostrophe, doubled, and strips only the ends.
  EXPECT_EQ(literalText(row({"can't connect"}), 0), "can''t connect");
  EXPECT_EQ(literalText(row({"'quoted'"}), 0), "quoted");
  EXPECT_EQ(literalText(r, 1), "NULL");
}

TEST(ReportKit, CheckedArithmeticTexts) {
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(errorOf([&] { checkedAdd(max, 1); }), "over- or underflow");
  EXPECT_EQ(errorOf([&] { checkedSub(min, 1); }), "over- or underflow");
  // max / 2 + 1 is 2^62, and doubling it gives 2^63, one past the largest int64.
  EXPECT_EQ(errorOf([&] { checkedMul(max / 2 + 1, 2); }), "over- or underflow");
  EXPECT_EQ(errorOf([&] { checkedDiv(5, 0); }), "division by zero");
  // min / -1 would be 2^63, which no int64 holds, so it is reported as overflow rather than as
  // division.
  EXPECT_EQ(errorOf([&] { checkedDiv(min, -1); }), "over- or underflow");
  EXPECT_EQ(errorOf([] { checkIndex(5, 3); }), "index 5 not in 0 .. 2");
  EXPECT_EQ(errorOf([] { checkIndex(-1, 3); }), "index -1 not in 0 .. 2");
  EXPECT_EQ(errorOf([] { checkIndex(0, 0); }), "index out of bounds, the container is empty");
  // 9223372036854775808.0 is 2^63, the first double above the int64 range, and -1e19 lies below
  // it; NaN and both infinities fail the same way.
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 9223372036854775808.0, -1e19})
    EXPECT_EQ(errorOf([&] { truncToInt64(bad); }), "over- or underflow") << bad;
  EXPECT_EQ(truncToInt64(-7.9), -7);
  // -2^63 is exactly representable as a double and equals the int64 minimum, so it converts
  // without error; truncation goes toward zero, as -7.9 gives -7.
  EXPECT_EQ(truncToInt64(-9223372036854775808.0), min);
}

TEST(ReportKit, RealTextAndLabels) {
  // Whole values still show one decimal place.
  EXPECT_EQ(realText(7), "7.0");
  EXPECT_EQ(realText(0.5), "0.5");
  EXPECT_EQ(realText(30), "30.0");
  // Labels of up to 15 bytes stay as they are; longer ones become the first 12 bytes plus "...",
  // so a 16-byte name also ends at 15 bytes.
  EXPECT_EQ(deviceLabel("exactly-15-byte"), "exactly-15-byte");
  EXPECT_EQ(deviceLabel("sixteen-byte-nam"), "sixteen-byte...");
  EXPECT_EQ(deviceLabel("core-switch-building-7"), "core-switch-...");
  // A cut never splits a character: "ü" is two bytes at bytes 11 and 12.
  EXPECT_EQ(deviceLabel("abcdefghijk\xc3\xbc-rest-of-it"), "abcdefghijk...");
  // With a 4-byte limit over two 3-byte euro signs, only the first fits whole, so 3 bytes are
  // kept.
  EXPECT_EQ(utf8Prefix("\xe2\x82\xac\xe2\x82\xac", 4), "\xe2\x82\xac");
}

TEST(ReportKit, Paging) {
  // Each case gives the total item count, the page numbered from 1 and the page size, then the
  // expected half-open range [first, end) and page count; a page past the end yields an empty
  // range at total.
  struct Case {
    std::int64_t total, page, size, first, end, pages;
  } cases[] = {
      {120, 1, 50, 0, 50, 3}, {120, 3, 50, 100, 120, 3}, {120, 9, 50, 120, 120, 3}, {0, 1, 50, 0, 0, 0},
      {2, 1, std::numeric_limits<std::int64_t>::max(), 0, 2, 1}, {10, 1, -3, 0, 0, -2},
  };
  // The expected page counts fit total / size plus one when a remainder is left, with truncating
  // division: 120 / 50 = 2 rest 20 gives 3, and 10 / -3 = -3 rest 1 gives -2.
  for (const auto& c : cases) {
    const auto s = pageSlice(c.total, c.page, c.size);
    EXPECT_EQ(std::tie(s.first, s.end, s.totalPages), std::tie(c.first, c.end, c.pages)) << c.total << " " << c.page;
  }
  // Page 0 starts at (0 - 1) * 50 = -50, reported against the 120 items as the index range 0 ..
  // 119.
  EXPECT_EQ(errorOf([] { pageSlice(120, 0, 50); }), "index -50 not in 0 .. 119");
  EXPECT_EQ(errorOf([] { pageSlice(0, 0, 50); }), "index out of bounds, the container is empty");
  EXPECT_EQ(errorOf([] { pageSlice(5, 1, 0); }), "division by zero");
  // The start offset (max - 1) * 2 does not fit in an int64.
  EXPECT_EQ(errorOf([] { pageSlice(5, std::numeric_limits<std::int64_t>::max(), 2); }), "over- or underflow");
}

TEST(ReportKit, SpanBoundAndWindows) {
  // UTC keeps every hour the same length, so the window texts below are fixed.
  TzGuard tz("UTC");
  // NaN and spans beyond the int64 range fail as overflow before the day range is checked; the
  // bounds of ±3660 themselves are accepted.
  EXPECT_EQ(errorOf([] { checkSpan(std::nan("")); }), "over- or underflow");
  EXPECT_EQ(errorOf([] { checkSpan(1e19); }), "over- or underflow");
  EXPECT_EQ(errorOf([] { checkSpan(3661); }), "days must lie between -3660 and 3660");
  EXPECT_EQ(errorOf([] { checkSpan(-3660); }), "");
  const auto now = at("2026-03-07 10:30:00");
  // The window ends at the given moment and starts the span earlier, 0.5 days being 12 hours.
  const auto w = localWindow(now, 0.5);
  EXPECT_EQ(w.start, "2026-03-06 22:30:00");
  EXPECT_EQ(w.end, "2026-03-07 10:30:00");
  EXPECT_EQ(localWindow(now, 7).start, "2026-02-28 10:30:00");
  EXPECT_EQ(localWindow(now, 0.03).start, w.end);            // 0.72 hours truncates to none
  // A negative span of one hour puts the start an hour after the end.
  EXPECT_EQ(localWindow(now, -1.0 / 24).start, "2026-03-07 11:30:00");  // start after end
  EXPECT_EQ(rollingStart(now, 0.5), "2026-03-06 22:30:00");
  EXPECT_EQ(rollingStart(now, 1.0 / 24 * 5), "2026-03-07 05:30:00");
}

TEST(ReportKit, HistoryBucketLabels) {
  TzGuard tz("UTC");
  // Just after midnight, so today's bucket holds only half an hour.
  const auto now = at("2026-03-07 00:30:00");
  // Spans under a day give one bucket labelled in truncated whole hours: 0.05 days is 1.2 hours,
  // "Last 1h", and 0.041666 is just under an hour, "Last 0h". 0.04 and any span of zero or less
  // read "Recent", and exactly one day reads "Last 24h".
  const std::pair<double, const char*> single[] = {{0.04, "Recent"},  {0.041666, "Last 0h"}, {0.05, "Last 1h"},
                                                   {1.0 / 24, "Last 1h"}, {0.5, "Last 12h"},  {0.99, "Last 23h"},
                                                   {0, "Recent"},      {-3, "Recent"},       {1, "Last 24h"}};
  for (const auto& [days, label] : single) {
    const auto b = historyBuckets(days, now);
    ASSERT_EQ(b.size(), 1u) << days;
    EXPECT_EQ(b[0].label, label) << days;
  }
  EXPECT_EQ(historyBuckets(1, now)[0].kind, BucketKind::bkLastDay);
  // 7.9 days gives 7 daily buckets labelled month-day, ending with today, each spanning its day's
  // 00:00:00 to 23:59:59 text.
  const auto daily = historyBuckets(7.9, now);
  ASSERT_EQ(daily.size(), 7u);
  EXPECT_EQ(daily.front().label, "03-01");
  EXPECT_EQ(daily.back().label, "03-07");
  EXPECT_EQ(daily.back().dayStart, "2026-03-07 00:00:00");
  EXPECT_EQ(daily.back().dayEnd, "2026-03-07 23:59:59");
  // 1.5 days gives a single daily bucket, for today.
  const auto one = historyBuckets(1.5, now);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].label, "03-07");
}

// Whole 24-hour spans back from a moment just after midnight on the day after a 23-hour
// day skip that day's date, as the buckets' rule says.
TEST(ReportKit, DayBucketsAcrossDaylightSaving) {
  TzGuard tz("Europe/Berlin");
  const auto now = at("2026-03-30 00:30:00");  // clocks went forward on 29 March
  // Stepping back whole 24-hour spans from 03-30 00:30 summer time lands on 03-28 23:30 and 03-27
  // 23:30 winter time, so 03-29, the 23-hour day, gets no bucket.
  const auto days = dayBuckets(3, now);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].label, "03-27");
  EXPECT_EQ(days[1].label, "03-28");
  EXPECT_EQ(days[2].label, "03-30");
}

TEST(ReportKit, ChangeCondition) {
  // The column expression is pasted as given into each clause, and a row qualifies only when the
  // text is present and matches none of the four fixed no-change messages.
  EXPECT_EQ(changeBackupCondition("b.c"),
            "b.c IS NOT NULL AND b.c NOT LIKE 'No%changes detected' AND b.c != 'Initial backup - no previous "
            "configuration to compare' AND b.c NOT LIKE 'Cannot compare%' AND b.c NOT LIKE 'No previous successful "
            "backup%'");
}

// The day a timestamp text belongs to is the day whose 00:00:00 .. 23:59:59 text window
// holds it, compared as SQLite compares text.
TEST(ReportKit, DayOfTimestamp) {
  // "2026-03-07 1" sorts between the day's start and end texts and so counts. "23:59:59.5" sorts
  // after the end text, the bare date and "2026-03-07 " sort before the start text, and "T" sorts
  // after the blank, so those give an empty day.
  const std::pair<const char*, const char*> cases[] = {
      {"2026-03-07 00:00:00", "2026-03-07"}, {"2026-03-07 23:59:59", "2026-03-07"}, {"2026-03-07 1", "2026-03-07"},
      {"2026-03-07 23:59:59.5", ""},         {"2026-03-07", ""},                    {"2026-03-07 ", ""},
      {"2026-03-07T10:00:00", ""},           {"", ""},
  };
  for (const auto& [ts, day] : cases) EXPECT_EQ(dayOfTimestamp(ts), day) << ts;
}
