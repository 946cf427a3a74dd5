// The cell rules live here once so that every store reads NULLs, quotes and numbers alike.
#include "util/named_cells.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "util/strings.hpp"

namespace util {
namespace {
// Blanks and both quote characters, removed by trimChars; for example, the cell " 'null' " becomes
// "null" and then reads as empty.
constexpr std::string_view kCellTrim = " \t\r\n\"'";

// to_chars writes the shortest form that reads back to the same double. ".0" is added when that
// form has no point or exponent, so 3.0 reads "3.0" and 1e20 stays "1e+20". An error from to_chars
// leaves the text empty.
std::string realText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

std::optional<double> parseWholeReal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtod accepts leading blanks and hexadecimal; the rule wants a plain decimal number.
  if (text.find_first_of("xX") != std::string::npos || std::isspace(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be consumed: "1.5abc" is refused, not read as 1.5.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

// Integers in decimal, reals through realText, and other types as their text. After the cell is
// trimmed, any casing of "null" reads as an empty cell, just as SQL NULL does.
std::string cellText(const Statement& row, int column) {
  std::string text;
  switch (row.columnType(column)) {
    case SQLITE_NULL:
      return "";
    case SQLITE_INTEGER:
      text = std::to_string(row.int64(column));
      break;
    case SQLITE_FLOAT:
      text = realText(row.real(column));
      break;
    default:
      text = *row.text(column);
  }
  text = trimChars(text, kCellTrim);
  if (equalsIgnoreCase(text, "null")) return "";
  return text;
}

std::int64_t cellInt(const Statement& row, int column, std::int64_t fallback) {
  // An integer cell reads as its own value: its decimal text would parse back to it.
  if (row.columnType(column) == SQLITE_INTEGER) return row.int64(column);
  const std::string text = cellText(row, column);
  // A NULL, blank or "null" cell gives the fallback, as does text that parseInt64 refuses.
  if (text.empty()) return fallback;
  return parseInt64(text).value_or(fallback);
}

double cellFloat(const Statement& row, int column, double fallback) {
  const int type = row.columnType(column);
  // Integer cells convert directly; above 2^53 this can lose precision.
  if (type == SQLITE_INTEGER) return static_cast<double>(row.int64(column));
  if (type == SQLITE_FLOAT) return row.real(column);
  // Text cells are trimmed first, and an empty result gives the fallback.
  return parseWholeReal(cellText(row, column)).value_or(fallback);
}

bool cellIsInteger(const Statement& row, int column) { return row.columnType(column) == SQLITE_INTEGER; }

NamedCells::NamedCells(const Statement& statement) : statement_(statement) {
  // The column names are read once here; every lookup then scans this list.
  for (int i = 0; i < statement.columnCount(); ++i) names_.push_back(statement.columnName(i));
}

// A linear scan where the first matching name wins. An unknown name throws instead of falling
// back, since it means the statement lacks that column.
int NamedCells::index(std::string_view column) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == column) return static_cast<int>(i);
  throw std::out_of_range("no column " + std::string(column) + " in the statement");
}

std::string NamedCells::text(std::string_view column) const { return cellText(statement_, index(column)); }

std::int64_t NamedCells::integer(std::string_view column, std::int64_t fallback) const {
  return cellInt(statement_, index(column), fallback);
}

double NamedCells::real(std::string_view column, double fallback) const {
  return cellFloat(statement_, index(column), fallback);
}

// Only a stored integer 1 counts: the text "1" or the real 1.0 is false.
bool NamedCells::isOne(std::string_view column) const { return storedInteger(column, 0) == 1; }

std::int64_t NamedCells::storedInteger(std::string_view column, std::int64_t fallback) const {
  const int i = index(column);
  // Unlike integer(), text and reals are never parsed here: any cell not stored as an integer
  // gives the fallback.
  return cellIsInteger(statement_, i) ? statement_.int64(i) : fallback;
}

}  // namespace util
