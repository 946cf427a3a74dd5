// Timestamp reading is a small strict reader rather than strptime: the rules want exact
// field widths, a case-insensitive English month, no skipped blanks and the whole text
// used up, which strptime does not promise.
#include "syslog_receiver/syslog_rules.hpp"

#include <ctime>
#include <optional>

#include "syslog_receiver/receiver_log.hpp"
#include "util/strings.hpp"

namespace syslog_receiver {

std::pair<std::int64_t, std::int64_t> parseSyslogPriority(std::string_view priority) {
  const auto value = util::parseInt64(priority);
  // Non-numeric text gives facility 16, severity 6. For "189": 189 >> 3 = 23 and 189 & 7 = 5
  // (NOTICE).
  if (!value) return {16, 6};
  return {*value >> 3, *value & 7};
}

namespace {

struct Fields {
  // Calendar fields as read; millis stays 0 unless the text had a fraction.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
};

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1..12 here; valid checks that before calling.
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

bool valid(const Fields& f) {
  // The fields are read as unsigned digit runs, so only upper bounds need checking; a seconds
  // value of 60 is rejected.
  return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= daysInMonth(f.year, f.month) &&
         f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

struct Reader {
  std::string_view text;
  std::size_t pos = 0;

  bool digits(int count, int& out) {
    // Consumes exactly count digits or nothing: on failure pos and out are left untouched.
    if (pos + count > text.size()) return false;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text[pos + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
  }
  // One or two digits, starting right here.
  bool shortNumber(int& out) {
    if (!digits(1, out)) return false;
    int next = 0;
    // "5 " reads 5 and "15" reads 15; a third digit is left for the next step, which then fails on
    // the expected blank.
    if (digits(1, next)) out = out * 10 + next;
    return true;
  }
  bool literal(char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  }
  bool blanks() {  // one or more white-space characters
    const std::size_t start = pos;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    // readDateTime relies on this, so "2024-01-05  10:00:00" with two spaces is read.
    return pos > start;
  }
  bool month(int& out) {
    static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    if (pos + 3 > text.size()) return false;
    // The three letters are compared lower-cased, so "OCT", "Oct" and "oct" all give 10; "October"
    // leaves "ober", which fails at the next blank.
    const std::string word = util::toLower(text.substr(pos, 3));
    for (int i = 0; i < 12; ++i) {
      if (word == names[i]) {
        out = i + 1;
        pos += 3;
        return true;
      }
    }
    return false;
  }
  bool clock(Fields& f, bool withMillis) {
    if (!digits(2, f.hour) || !literal(':') || !digits(2, f.minute) || !literal(':') ||
        !digits(2, f.second))
      return false;
    // When withMillis is set, exactly three digits must follow '.': "10:30:00.5" fails and
    // "10:30:00.500" adds 500 ms.
    if (withMillis && (!literal('.') || !digits(3, f.millis))) return false;
    return true;
  }
  bool atEnd() const { return pos == text.size(); }
};

std::optional<util::TimePoint> toTimePoint(const Fields& f, bool utc) {
  // Calendar validity is checked before conversion, so a 29 February in a non-leap year is
  // rejected.
  if (!valid(f)) return std::nullopt;
  const util::CalendarFields fields{f.year, f.month, f.day, f.hour, f.minute, f.second};
  // Every message is converted: the local path skips mktime's re-reading of the zone.
  const std::optional<util::TimePoint> at =
      utc ? util::utcTimePoint(fields) : util::timePointFromSeconds(util::localSecondsFast(fields));
  if (!at) return std::nullopt;
  // Milliseconds are added after conversion, since the fields passed on stop at seconds.
  return *at + std::chrono::milliseconds(f.millis);
}

std::optional<util::TimePoint> readIso(std::string_view text) {
  bool utc = false;
  // A trailing Z marks UTC; without it the time is local. An offset such as +02:00 fails because
  // the reader must reach the end.
  if (!text.empty() && text.back() == 'Z') {
    text.remove_suffix(1);
    utc = true;
  }
  const bool withMillis = text.find('.') != std::string_view::npos;
  Reader r{text};
  Fields f;
  if (!r.digits(4, f.year) || !r.literal('-') || !r.digits(2, f.month) || !r.literal('-') ||
      !r.digits(2, f.day) || !r.literal('T') || !r.clock(f, withMillis) || !r.atEnd())
    return std::nullopt;
  return toTimePoint(f, utc);
}

std::optional<util::TimePoint> readDateTime(std::string_view text) {
  const bool withMillis = text.find('.') != std::string_view::npos;
  Reader r{text};
  Fields f;
  // Here one or more spaces or tabs stand between date and time instead of T, and the time is
  // always local.
  if (!r.digits(4, f.year) || !r.literal('-') || !r.digits(2, f.month) || !r.literal('-') ||
      !r.digits(2, f.day) || !r.blanks() || !r.clock(f, withMillis) || !r.atEnd())
    return std::nullopt;
  return toTimePoint(f, false);
}

std::optional<util::TimePoint> readYearless(std::string_view text, util::TimePoint now) {
  const bool withMillis = text.find('.') != std::string_view::npos;
  Reader r{text};
  Fields f;
  // The day may have one or two digits, but exactly one space separates the fields, so the padded
  // "Oct  5" fails.
  if (!r.month(f.month) || !r.literal(' ') || !r.shortNumber(f.day) || !r.literal(' ') ||
      !r.clock(f, withMillis) || !r.atEnd())
    return std::nullopt;
  // The year comes from now in local time.
  f.year = util::localCalendar(now).year;
  auto result = toTimePoint(f, false);
  // With now in early January, "Dec 31 23:00:00" lands almost a year ahead in the current year, so
  // the previous year is used; a date up to 24 hours ahead keeps the current year.
  if (result && *result > now + std::chrono::hours(24)) {
    // Devices leave the year out; a date that far ahead was sent last year.
    f.year -= 1;
    // If the previous year makes the date invalid (29 February), the result is empty and the
    // caller falls back to now.
    result = toTimePoint(f, false);
  }
  return result;
}

}  // namespace

util::TimePoint parseSyslogTimestamp(std::string_view text, std::string_view sourceIp,
                                     util::TimePoint now) {
  std::optional<util::TimePoint> result;
  // Only a text that opens with a date is an ISO form: "OCT 15 10:30:00" holds a capital T
  // too, and is read like "Oct 15 10:30:00".
  const bool opensWithDate = text.size() >= 5 && text[4] == '-';
  // A date-first text with a T anywhere goes to readIso, which then requires the T right after the
  // day.
  if (opensWithDate && text.find('T') != std::string_view::npos) {
    result = readIso(text);
  } else if (opensWithDate) {
    result = readDateTime(text);
  } else {
    result = readYearless(text, now);
    // The debug line is built only when debug logging is on, so formatIsoLocal is not called per
    // message otherwise.
    if (result && logEnabled(LogLevel::debug)) {
      SLOG_DEBUG("TIMESTAMP PARSE: Device {} sent '{}', parsed as '{}'", sourceIp, text,
                 util::formatIsoLocal(*result));
    }
  }
  if (result) return *result;
  SLOG_WARN("Failed to parse timestamp '{}' from {}", text, sourceIp);
  // Every failure returns now, so each record has a time, and one warning is logged per failed
  // timestamp.
  return now;
}

std::int64_t adjustSeverity(std::string_view facility, std::string_view mnemonic,
                            std::string_view message, std::int64_t severity) {
  const std::string f = util::toUpper(facility);
  const std::string m = util::toUpper(mnemonic);
  const std::string x = util::toLower(message);
  // Words are matched as substrings of the lower-cased text, so "up" is also found in "update".
  auto has = [&](std::string_view word) { return x.find(word) != std::string::npos; };

  if (f == "LINK" && m == "UPDOWN") {
    // Up is tested before down, so text holding both, as in "down to up", gives 6.
    if (has("changed state to up") || has("up")) return 6;
    if (has("changed state to down") || has("down")) return 4;
    return 5;
  }
  if (f == "LINEPROTO" && m == "UPDOWN") {
    if (has("up")) return 6;
    if (has("down")) return 4;
    return 5;
  }
  // The config test comes first, so a SYS mnemonic holding both CONFIG and RELOAD gives 6.
  if (f == "SYS" && (m.find("CONFIG") != std::string::npos || has("config"))) return 6;
  if (f == "SYS" && (m.find("RESTART") != std::string::npos || m.find("RELOAD") != std::string::npos))
    return 4;
  if (f == "OSPF" || f == "BGP" || f == "EIGRP" || f == "RIP") {
    if (has("neighbor") && has("up")) return 6;
    if (has("neighbor") && has("down")) return 4;
    if (has("adjacency")) return 5;
    return severity;
  }
  if (f == "AAA" || f == "SSH" || f == "SNMP" || f == "LOGIN") {
    // Failures are capped at 3 (ERROR): an incoming 5 becomes 3, while an incoming 2 stays 2.
    if (has("failed") || has("denied")) return severity < 3 ? severity : 3;
    if (has("success")) return 6;
    return severity;
  }
  if (f == "PWR" || f == "POWER" || f == "FAN" || f == "TEMP" || f == "ENV") {
    // These facilities never keep the incoming severity: failure gives 2, ok or normal gives 6,
    // anything else gives 4.
    if (has("fail") || has("error")) return 2;
    if (has("ok") || has("normal")) return 6;
    return 4;
  }
  if (f == "STORM_CONTROL") {
    if (has("disabled") || has("action taken")) return 4;
    if (has("enabled") || has("configured")) return 6;
    return 5;
  }
  // Facilities not listed, and LINK or LINEPROTO with a mnemonic other than UPDOWN, keep the
  // severity from the priority.
  return severity;
}

}  // namespace syslog_receiver
