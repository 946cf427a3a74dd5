// The kit every report builder is made of: named cell readers, checked arithmetic with the
// reports' fixed error texts, real-number text, paging, time windows and history buckets,
// and the SQL conditions that several reports share word for word.
//
// Contract: everything here is pure (the clock is passed in) and thread-safe. The checked
// operations throw ReportError with the text a failure document carries; a builder catches
// it in its one handler around the whole build and answers {"success":false,"error":text}.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/database.hpp"
#include "util/strings.hpp"
#include "util/time_format.hpp"

namespace reporting {

// A failure of the report's own arithmetic or indexing; what() is the document's error text.
struct ReportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kOverflowText = "over- or underflow";
inline constexpr const char* kDivisionByZeroText = "division by zero";

// ---- cells ---------------------------------------------------------------------------------
// cellText: the cell without any single or double quote, blank-trimmed; NULL reads "NULL".
std::string cellText(const util::Row& row, std::size_t i);
// rowText: the cell without single quotes (double quotes stay), blank-trimmed; NULL reads
// "NULL". The reading of names, addresses and change texts in the lists.
std::string rowText(const util::Row& row, std::size_t i);
// countCell: cellText read as a count: empty or "NULL" is 0, anything else must be a
// decimal integer (else "invalid integer: " + text is thrown).
std::int64_t countCell(const util::Row& row, std::size_t i);
// literalText: the cell as an SQL literal (inner single quotes doubled) with its leading and
// trailing quote characters removed, so "O'Neil" reads O''Neil and NULL reads "NULL".
std::string literalText(const util::Row& row, std::size_t i);
// The count reading of a literal text: empty or "NULL" is 0, else a decimal integer.
std::int64_t countOfText(std::string_view text);

// ---- checked arithmetic --------------------------------------------------------------------
std::int64_t checkedAdd(std::int64_t a, std::int64_t b);
std::int64_t checkedSub(std::int64_t a, std::int64_t b);
std::int64_t checkedMul(std::int64_t a, std::int64_t b);
std::int64_t checkedDiv(std::int64_t a, std::int64_t b);  // "division by zero"
// A real truncated toward zero; NaN, infinities and values outside int64 overflow.
std::int64_t truncToInt64(double value);
// Throws "index i not in 0 .. size-1" (or the empty-container text) unless 0 <= i < size.
void checkIndex(std::int64_t index, std::size_t size);

// ---- text ----------------------------------------------------------------------------------
// A real as report windows write it: always with a fraction or exponent (7 -> "7.0").
std::string realText(double value);
using util::utf8Prefix;
// A device name as the per-device lists show it: longer than 15 bytes -> 12 bytes + "...".
std::string deviceLabel(std::string_view name);

// ---- paging --------------------------------------------------------------------------------
struct PageSlice {
  std::int64_t first = 0;       // index of the first row on the page
  std::int64_t end = 0;         // one past the last row on the page
  std::int64_t totalPages = 0;  // total / pageSize rounded up
};
// The rows of page `page` (from 1) among `total`, `pageSize` rows a page. A page size of 0 is
// "division by zero"; a page before the first is an index error; a page past the end is
// empty. A negative page size gives no rows.
PageSlice pageSlice(std::int64_t total, std::int64_t page, std::int64_t pageSize);

// ---- spans and windows ---------------------------------------------------------------------
// The largest span, in days either way, a report accepts. Beyond it a daily report would run
// two queries per day on a request thread; ten years of daily buckets is already more than a
// chart can show.
inline constexpr double kMaxReportDays = 3660.0;
// Refuses a span that is not a finite number or whose day count does not fit 64 bits
// ("over- or underflow"), then one beyond kMaxReportDays ("days must lie between ...").
void checkSpan(double days);
// `days` in whole hours, truncated toward zero, checked.
std::int64_t spanHours(double days);

struct LocalWindow {
  std::string start;  // now minus the span's whole hours, local "yyyy-MM-dd HH:mm:ss"
  std::string end;    // now
};
LocalWindow localWindow(util::TimePoint now, double days);

// The start of a rolling window: local wall-clock time now minus `days` (fractions allowed,
// to the millisecond), "yyyy-MM-dd HH:mm:ss", exactly what SQLite's
// datetime('now', 'localtime', '-<days> days') gives. A negative span (or -0.0) is nullopt:
// SQLite refuses the doubled minus sign, so such a window matches no row, and a NULL bound
// keeps that. Formed once per report instead of once per row, which costs SQLite a
// localtime() call each time.
std::optional<std::string> rollingStart(util::TimePoint now, double days);
// The same as a bound parameter value (NULL for a negative span).
util::SqlValue rollingStartParam(util::TimePoint now, double days);

// ---- history buckets -----------------------------------------------------------------------
enum class BucketKind { bkRolling, bkLastDay, bkDay };
struct HistoryBucket {
  std::string label;
  BucketKind kind = BucketKind::bkRolling;
  std::string dayStart;  // bkDay: "yyyy-MM-dd 00:00:00"
  std::string dayEnd;    // bkDay: "yyyy-MM-dd 23:59:59"
};
// Below one day one rolling bucket ("Recent", "Last 1h", "Last 12h"); exactly one day one
// "Last 24h" bucket; above, one bucket per day (trunc(days) of them), oldest first, labelled
// "MM-dd", each day the local date of now minus whole 24-hour spans.
std::vector<HistoryBucket> historyBuckets(double days, util::TimePoint now);
// The day buckets alone for `count` days ending today (none when count <= 0).
std::vector<HistoryBucket> dayBuckets(std::int64_t count, util::TimePoint now);

// Day buckets are counted from one query over the whole span rather than one query a day:
// each row goes to the bucket of its own date when its text lies in that date's
// 00:00:00 .. 23:59:59 window, which is exactly the set the bucket's own window test takes.
// dayOfTimestamp gives that date ("yyyy-MM-dd"), or "" for a text in no day's window.
std::string_view dayOfTimestamp(std::string_view timestamp);
std::string bucketDate(const HistoryBucket& bucket);  // "yyyy-MM-dd" of a day bucket

// ---- shared SQL conditions -----------------------------------------------------------------
// Devices that take part in backup figures (alias s for switches).
inline constexpr const char* kIncludedDevice =
    "(s.backup_options IS NULL OR (s.backup_options NOT LIKE '%\"exclude_from_backup\":true%' AND "
    "s.backup_options NOT LIKE '%\"exclude_from_backup\": true%'))";
// Backups whose change summary records a real change; `column` is the changes column.
std::string changeBackupCondition(std::string_view column);

}  // namespace reporting
