// The cell rules of the stores that keep one connection of their own (snmp.db, netmap.db),
// and a reader of a statement's current row by column name.
//
//   cellText  - NULL -> ""; an integer in decimal; a real in its shortest round-trip form
//               with ".0" for whole numbers; blanks, tabs, CR, LF and both quote
//               characters trimmed from both ends; a remaining "null" in any case -> "".
//   cellInt   - an integer cell as itself; otherwise cellText parsed as a whole signed
//               64-bit decimal integer, else the fallback (so a real 3.0 gives the fallback).
//   cellFloat - a number cell as itself; otherwise cellText parsed as a whole decimal
//               real, else the fallback.
// None of them throws. Pure; thread-safety is the statement's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/database.hpp"

namespace util {

std::string cellText(const Statement& row, int column);
std::int64_t cellInt(const Statement& row, int column, std::int64_t fallback);
double cellFloat(const Statement& row, int column, double fallback);
// The cell holds an SQL integer (not text, not real).
bool cellIsInteger(const Statement& row, int column);

// The cells of a statement's current row by column name (the name or alias of the SELECT
// list), with the rules above. Made once after prepare; reads whatever row the statement
// stands on. An unknown name throws std::out_of_range (a programming error).
class NamedCells {
 public:
  explicit NamedCells(const Statement& statement);
  std::string text(std::string_view column) const;
  std::int64_t integer(std::string_view column, std::int64_t fallback) const;
  double real(std::string_view column, double fallback) const;
  // True only for an SQL integer 1 (not the text '1', not 1.0).
  bool isOne(std::string_view column) const;
  // The integer when the cell holds an SQL integer, else the fallback.
  std::int64_t storedInteger(std::string_view column, std::int64_t fallback) const;
  int index(std::string_view column) const;

 private:
  const Statement& statement_;
  std::vector<std::string> names_;
};

}  // namespace util
