// Cell reading by the rules in cells.hpp. Values are formatted from their SQLite type, so
// a text that looks like a number stays a quoted text and fails a strict integer read.
#include "syslog_analytics/cells.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <stdexcept>

#include "util/json.hpp"
#include "util/strings.hpp"

namespace syslog_analytics {
namespace {

// The same six characters that isspace treats as blank in the C locale.
constexpr std::string_view kBlanks = " \t\n\v\f\r";

std::string stripBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  // Empty or all-blank text gives "".
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

// Range is kept apart from invalid so readInteger can throw a different exception for each.
enum class IntResult { ok, invalid, range };

IntResult parse(std::string_view text, std::int64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  // Only one sign is consumed, so "+-5" is invalid.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulate as a negative number so that the most negative value fits.
  std::int64_t value = 0;
  bool digits = false;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // An underscore is skipped only right after a digit, so "1_000" reads 1000, while "_1", "-_1"
    // and "1__0" are invalid. A trailing "1_" reads 1.
    if (c == '_' && i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') continue;
    if (c < '0' || c > '9') return IntResult::invalid;
    digits = true;
    // Scanning continues after an overflow so that a later non-digit still reports invalid rather
    // than range.
    if (overflow) continue;
    // The value is built downward, for example "123": -1, -12, -123, and is negated at the end for
    // a positive number. Either builtin reporting overflow marks the whole text as out of range.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) overflow = true;
  }
  // "" and a lone "-" have no digits.
  if (!digits) return IntResult::invalid;
  if (overflow) return IntResult::range;
  if (!negative) {
    // "9223372036854775808" reaches the minimum, whose negation does not fit in 64 bits.
    if (value == std::numeric_limits<std::int64_t>::min()) return IntResult::range;
    value = -value;
  }
  out = value;
  return IntResult::ok;
}

}  // namespace

std::string realText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const double magnitude = std::fabs(value);
  // Scientific form is used outside [1e-7, 1e17); zero always uses fixed form.
  const bool scientific = magnitude != 0 && (magnitude < 1e-7 || magnitude >= 1e17);
  char buffer[400];
  // Without a precision, to_chars writes the shortest text that reads back the same value.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       scientific ? std::chars_format::scientific : std::chars_format::fixed);
  // If to_chars reports an error, the text is empty.
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // Only fixed-form whole numbers gain ".0": 3.0 is written "3" and becomes "3.0", while 0.5 and
  // scientific texts are unchanged.
  if (!scientific && text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Reads the type of the row the statement currently stands on, so it may only be called after
// step() has returned a row.
std::string sqlLiteral(const util::Statement& statement, int column) {
  sqlite3_stmt* st = statement.handle();
  switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT:
      return realText(sqlite3_column_double(st, column));
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, column));
      const int size = sqlite3_column_bytes(st, column);
      // A zero-length blob can come back as a null pointer; it is then written as x''.
      return "x'" + util::toHex(std::string_view(bytes ? bytes : "", static_cast<std::size_t>(size)), true) + "'";
    }
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
      const int size = sqlite3_column_bytes(st, column);
      // Inner quotes are doubled so the literal stays valid SQL, for example it's becomes 'it''s'.
      return "'" + util::replaceAll(std::string_view(text ? text : "", static_cast<std::size_t>(size)), "'", "''") + "'";
    }
  }
}

std::string cellText(const util::Statement& statement, int column) {
  std::string literal = sqlLiteral(statement, column);
  // Removing every quote, inner doubled ones included, turns 'it''s' into its. An integer 7 gives
  // "7" and a real 2.5 gives "2.5".
  std::erase(literal, '\'');
  return stripBlanks(literal);
}

std::optional<std::int64_t> tryReadInteger(std::string_view text) {
  std::int64_t value = 0;
  if (parse(text, value) != IntResult::ok) return std::nullopt;
  return value;
}

std::int64_t readInteger(std::string_view text) {
  std::int64_t value = 0;
  switch (parse(text, value)) {
    case IntResult::ok:
      return value;
    case IntResult::range:
      throw std::out_of_range("Parsed integer outside of valid range");
    default:
      util::throwInvalidInteger(text);
  }
}

std::optional<double> tryReadReal(std::string_view text) {
  std::string_view body = text;
  // The sign is recorded here and applied after strtod, so "-1.5" parses "1.5" and then negates
  // it. For nan the sign makes no difference.
  const bool negative = !body.empty() && body.front() == '-';
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  const std::string word = util::toLower(body);
  if (word == "nan") return std::nan("");
  if (word == "inf") {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  std::string plain;
  bool digits = false, point = false, exponent = false, exponentDigits = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // Unlike the integer parser, an underscore must sit between two digits, so "1_" is rejected
    // here.
    const bool digitBefore = i > 0 && body[i - 1] >= '0' && body[i - 1] <= '9';
    const bool digitAfter = i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '9';
    if (c >= '0' && c <= '9') {
      (exponent ? exponentDigits : digits) = true;
    } else if (c == '_' && digitBefore && digitAfter) {
      continue;
    } else if (c == '.' && !point && !exponent) {
      point = true;
    } else if ((c == 'e' || c == 'E') && digits && !exponent) {
      exponent = true;
    } else if ((c == '+' || c == '-') && i > 0 && (body[i - 1] == 'e' || body[i - 1] == 'E')) {
    } else {
      return std::nullopt;
    }
    // Underscores never reach this line, so strtod sees "1000" for "1_000".
    plain += c;
  }
  // "." and "1e" fail here.
  if (!digits || (exponent && !exponentDigits)) return std::nullopt;
  const double value = std::strtod(plain.c_str(), nullptr);
  return negative ? -value : value;
}

std::int64_t cellInt(const util::Statement& statement, int column) {
  // Quotes are already gone, so a number stored as text such as '42' reads 42, while a real "2.0"
  // or "NULL" reads 0.
  return tryReadInteger(cellText(statement, column)).value_or(0);
}

std::int64_t strictInt(const util::Statement& statement, int column) {
  // The quotes stay in the literal, so a text cell or a NULL makes readInteger throw; only integer
  // cells pass.
  return readInteger(sqlLiteral(statement, column));
}

std::int64_t firstCellInt(util::Database& db, const std::string& sql, const util::SqlParams& params) {
  util::Statement st = db.prepare(sql);
  st.bindAll(params);
  // A statement that returns no row reads 0.
  return st.step() ? cellInt(st, 0) : 0;
}

std::int64_t firstStrictInt(util::Database& db, const std::string& sql, const util::SqlParams& params) {
  util::Statement st = db.prepare(sql);
  st.bindAll(params);
  return st.step() ? strictInt(st, 0) : 0;
}

util::Json jsonRows(util::Database& db, const std::string& sql, const util::SqlParams& params,
                    const std::function<util::Json(const util::Statement&)>& row) {
  // No rows gives an empty array. The callback sees the statement positioned on each row in turn.
  util::Json list = util::Json::array();
  util::Statement st = db.prepare(sql);
  st.bindAll(params);
  while (st.step()) list.push_back(row(st));
  return list;
}

}  // namespace syslog_analytics
