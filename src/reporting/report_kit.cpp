// The reports' failure texts ("over- or underflow", "division by zero", "index i not in
// 0 .. n") are part of their documents, so every builder raises them through this one file
// rather than spelling them again.
#include "reporting/report_kit.hpp"

#include <chrono>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "util/database.hpp"
#include "util/strings.hpp"

namespace reporting {
namespace {

// Removes every single and double quote wherever it stands, not only at the ends; cellText trims
// the blanks only after the quotes are gone, so "  'x'  " reads x.
std::string withoutQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\'' && c != '"') out.push_back(c);
  return out;
}

// The one place the overflow text is raised, so checked arithmetic, windows and dates all fail
// with the same document text.
[[noreturn]] void overflow() { throw ReportError(kOverflowText); }

// The local date of now minus daysBack whole 24-hour spans; both the multiplication and the
// subtraction are checked, and a time the clock cannot represent counts as overflow too. For
// example, daysBack 2 subtracts 172800 seconds.
std::string localDate(util::TimePoint now, std::int64_t daysBack) {
  const std::int64_t seconds = checkedMul(daysBack, 86400);
  const auto t = util::timePointFromSeconds(
      static_cast<std::time_t>(checkedSub(util::SystemClock::to_time_t(now), seconds)));
  if (!t) overflow();
  return util::formatLocalDate(*t);
}

}  // namespace

std::string cellText(const util::Row& row, std::size_t i) { return util::trimBlank(withoutQuotes(row[i])); }

std::string rowText(const util::Row& row, std::size_t i) {
  std::string out;
  out.reserve(row[i].size());
  for (char c : row[i])
    if (c != '\'') out.push_back(c);
  return util::trimBlank(out);
}

// Empty text and the literal NULL read as zero; any other text goes to requireInt64, which throws
// for text that is not an integer.
std::int64_t countOfText(std::string_view text) {
  if (text.empty() || text == "NULL") return 0;
  return util::requireInt64(text);
}

std::int64_t countCell(const util::Row& row, std::size_t i) { return countOfText(cellText(row, i)); }

// Inner single quotes are doubled before the ends are stripped, so the cell 'abc' becomes ''abc''
// and then abc, while O'Neil becomes O''Neil.
std::string literalText(const util::Row& row, std::size_t i) {
  if (row.nulls.at(i)) return "NULL";
  const std::string literal = util::replaceAll(row[i], "'", "''");
  const auto first = literal.find_first_not_of("'\"");
  // A cell made only of quote characters reads as empty instead of reaching substr with npos.
  if (first == std::string::npos) return "";
  const auto last = literal.find_last_not_of("'\"");
  return literal.substr(first, last - first + 1);
}

std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // The builtin stores the wrapped result and reports whether the true sum fitted; only a sum that
  // fits is returned.
  if (__builtin_add_overflow(a, b, &r)) overflow();
  return r;
}
std::int64_t checkedSub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) overflow();
  return r;
}
std::int64_t checkedMul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) overflow();
  return r;
}
std::int64_t checkedDiv(std::int64_t a, std::int64_t b) {
  if (b == 0) throw ReportError(kDivisionByZeroText);
  // INT64_MIN / -1 is the one quotient that does not fit, and in C++ it is undefined behaviour, so
  // it is refused before dividing.
  if (a == INT64_MIN && b == -1) overflow();
  return a / b;
}

std::int64_t truncToInt64(double value) {
  // 2^63 is exactly representable; anything at or beyond it (either sign but the one
  // exact minimum) does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // The range test comes before the cast because converting an out-of-range double to int64 is
  // undefined behaviour; -2^63 itself passes because the test is strictly below -kLimit.
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) overflow();
  return static_cast<std::int64_t>(std::trunc(value));
}

void checkIndex(std::int64_t index, std::size_t size) {
  // The empty case has its own text because size - 1 would wrap around as a size_t.
  if (size == 0) throw ReportError("index out of bounds, the container is empty");
  // The index is cast to unsigned only after negatives are ruled out, so the comparison with
  // size_t stays exact.
  if (index < 0 || static_cast<std::uint64_t>(index) >= size)
    throw ReportError(fmt::format("index {} not in 0 .. {}", index, size - 1));
}

std::string realText(double value) {
  std::string text = fmt::format("{}", value);
  // The "{}" format writes the shortest form, so 7.0 prints as "7"; ".0" is added only when there
  // is no point and no exponent, and inf and nan are left as they are.
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string deviceLabel(std::string_view name) {
  // The length is counted in bytes: a name of up to 15 bytes stays whole, and a longer one becomes
  // utf8Prefix(name, 12) followed by "...".
  if (name.size() <= 15) return std::string(name);
  return utf8Prefix(name, 12) + "...";
}

PageSlice pageSlice(std::int64_t total, std::int64_t page, std::int64_t pageSize) {
  // A zero page size is refused before any division takes place.
  if (pageSize == 0) throw ReportError(kDivisionByZeroText);
  PageSlice slice;
  // Rounded up without adding the page size first, which a huge page size would overflow.
  if (total == 0) slice.totalPages = 0;
  else if (pageSize > 0) slice.totalPages = total / pageSize + (total % pageSize != 0 ? 1 : 0);
  else slice.totalPages = checkedDiv(checkedSub(checkedAdd(total, pageSize), 1), pageSize);
  // With a negative page size only totalPages is set; first and end stay 0, so the page is empty.
  if (pageSize < 0) return slice;
  // Page 1 starts at row 0, and page 3 of size 10 starts at row 20; page 0 gives -10, which is the
  // index error below.
  const std::int64_t first = checkedMul(checkedSub(page, 1), pageSize);
  if (first < 0) {
    if (total == 0) throw ReportError("index out of bounds, the container is empty");
    throw ReportError(fmt::format("index {} not in 0 .. {}", first, total - 1));
  }
  // For total 25 and size 10: page 3 gives first 20 and end 25, because 10 > 25 - 20; page 4 gives
  // 30 >= 25, so first and end are both 25. Comparing with total - first avoids computing first +
  // pageSize.
  slice.first = std::min(first, total);
  slice.end = first >= total ? total : (pageSize > total - first ? total : first + pageSize);
  return slice;
}

void checkSpan(double days) {
  (void)truncToInt64(days);
  // The truncation above runs only for its throw, so NaN and infinities fail with the overflow
  // text before this range test; exactly 3660 days is accepted.
  if (std::fabs(days) > kMaxReportDays)
    throw ReportError(fmt::format("days must lie between -{0} and {0}", static_cast<int>(kMaxReportDays)));
}

// For example, 1.5 days gives 36 hours and 0.03 days gives 0 hours (0.72 truncated).
std::int64_t spanHours(double days) { return truncToInt64(days * 24.0); }

LocalWindow localWindow(util::TimePoint now, double days) {
  const std::int64_t seconds = checkedMul(spanHours(days), 3600);
  const auto start = util::timePointFromSeconds(
      static_cast<std::time_t>(checkedSub(util::SystemClock::to_time_t(now), seconds)));
  if (!start) overflow();
  return {util::formatLocal(*start), util::formatLocal(now)};
}

std::optional<std::string> rollingStart(util::TimePoint now, double days) {
  // SQLite reads no modifier for these either: no row matches.
  if (std::signbit(days) || !std::isfinite(days) || days > 3.6e6) return std::nullopt;
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Floor division, so a time before the epoch keeps its milliseconds in 0..999: -1500 ms gives -2
  // seconds and 500 ms.
  const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000 - (sinceEpoch % 1000 < 0 ? 1 : 0));
  const std::int64_t millis = sinceEpoch - static_cast<std::int64_t>(seconds) * 1000;
  std::tm local{};
  if (!localtime_r(&seconds, &local)) overflow();
  // Local wall-clock time as a count of milliseconds, the way SQLite does date arithmetic
  // after its 'localtime' modifier (no zone rules apply to the subtraction).
  const std::int64_t wallMs = checkedAdd(checkedMul(static_cast<std::int64_t>(timegm(&local)), 1000), millis);
  // The span is converted to milliseconds and rounded to the nearest one: 1.0 day is 86400000 ms.
  const std::int64_t startMs = checkedSub(wallMs, std::llround(days * 86400000.0));
  const std::int64_t startSeconds = startMs / 1000 - (startMs % 1000 < 0 ? 1 : 0);
  const std::time_t start = static_cast<std::time_t>(startSeconds);
  std::tm wall{};
  // gmtime_r turns the wall-clock seconds back into the same wall time, so no zone rule touches
  // the subtraction.
  if (!gmtime_r(&start, &wall)) overflow();
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &wall);
  return std::string(text);
}

util::SqlValue rollingStartParam(util::TimePoint now, double days) {
  auto start = rollingStart(now, days);
  // A NULL bound makes every "x >= ?" test false, so the window matches no row.
  return start ? util::SqlValue(std::move(*start)) : util::SqlValue(nullptr);
}


std::vector<HistoryBucket> dayBuckets(std::int64_t count, util::TimePoint now) {
  std::vector<HistoryBucket> buckets;
  if (count <= 0) return buckets;
  // Counts down from count - 1 to 0, so the oldest day comes first and today last; count 3 gives
  // now minus 2 days, now minus 1 day, and today.
  for (std::int64_t i = checkedSub(count, 1); i >= 0; --i) {
    const std::string date = localDate(now, i);
    HistoryBucket b;
    b.kind = BucketKind::bkDay;
    b.label = date.substr(5);  // "MM-dd"
    b.dayStart = date + " 00:00:00";
    b.dayEnd = date + " 23:59:59";
    buckets.push_back(std::move(b));
  }
  return buckets;
}

std::vector<HistoryBucket> historyBuckets(double days, util::TimePoint now) {
  // Every span below one day, negative spans included, gives a single rolling bucket.
  if (days < 1.0) {
    HistoryBucket b;
    // 0.041666 lies just under 1/24, so spans under about an hour read "Recent"; 0.5 gives 12
    // hours, "Last 12h".
    if (days < 0.041666) {
      b.label = "Recent";
    } else {
      const std::int64_t h = spanHours(days);
      b.label = h == 1 ? "Last 1h" : "Last " + std::to_string(h) + "h";
    }
    return {b};
  }
  if (days == 1.0) {
    HistoryBucket b;
    b.label = "Last 24h";
    b.kind = BucketKind::bkLastDay;
    return {b};
  }
  // The day count is truncated: 1.5 gives one bucket (today) and 7.9 gives seven.
  return dayBuckets(truncToInt64(days), now);
}

std::string_view dayOfTimestamp(std::string_view ts) {
  // Between "<day> 00:00:00" and "<day> 23:59:59" as text (byte order, a shorter text first
  // when one is the start of the other, as SQLite compares): the day, a blank, then a time
  // text from "00:00:00" to "23:59:59".
  if (ts.size() < 11 || ts[10] != ' ') return {};
  // Only the blank at position 10 is checked, not the day text itself; the caller's lookup by
  // bucket date is what rejects a day no bucket has.
  const std::string_view day = ts.substr(0, 10);
  const std::string_view time = ts.substr(11);
  // "12:00" lies inside the window, while "23:59:59.5" compares greater than "23:59:59" and falls
  // outside, as it does in SQLite's text comparison.
  if (time.compare("00:00:00") < 0 || time.compare("23:59:59") > 0) return {};
  return day;
}

// The first ten characters of dayStart; this is the key used both to fill and to read the per-day
// counts.
std::string bucketDate(const HistoryBucket& bucket) { return bucket.dayStart.substr(0, 10); }

// The column text is spliced into the SQL as it stands, five times over, so it must be a column
// expression.
std::string changeBackupCondition(std::string_view column) {
  const std::string c(column);
  return c + " IS NOT NULL AND " + c + " NOT LIKE 'No%changes detected' AND " + c +
         " != 'Initial backup - no previous configuration to compare' AND " + c + " NOT LIKE 'Cannot compare%' AND " +
         c + " NOT LIKE 'No previous successful backup%'";
}

}  // namespace reporting
