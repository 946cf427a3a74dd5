// How the syslog query services read database values, in one place.
//
//   sqlLiteral  - a value as SQL would write it: an integer as its digits, a real in the
//                 shortest text that reads back the same (with ".0" for whole numbers), a
//                 text between single quotes with inner quotes doubled, a blob as x'HEX',
//                 NULL as the four letters NULL;
//   cellText    - sqlLiteral with every single quote removed and blanks stripped at both
//                 ends, so a stored apostrophe never reaches a document and NULL reads "NULL";
//   readInteger - an optional sign and digits, an underscore after a digit skipped (1_000),
//                 within 64 bits; otherwise std::invalid_argument "invalid integer: <text>"
//                 or std::out_of_range "Parsed integer outside of valid range";
//   cellInt     - cellText read as an integer, 0 when it is not one;
//   strictInt   - the sqlLiteral itself read as an integer; a failure throws;
//   tryReadReal - a request's real number: the whole text one decimal number (sign, digits,
//                 fraction, exponent; an underscore between digits skipped) or nan/inf in
//                 any case with an optional sign; nullopt otherwise.
// Pure functions over a stepped Statement; thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/database.hpp"
#include "util/json_fwd.hpp"

namespace syslog_analytics {

std::string realText(double value);
std::string sqlLiteral(const util::Statement& statement, int column);
std::string cellText(const util::Statement& statement, int column);

std::int64_t readInteger(std::string_view text);
std::optional<std::int64_t> tryReadInteger(std::string_view text);

std::optional<double> tryReadReal(std::string_view text);

std::int64_t cellInt(const util::Statement& statement, int column);
std::int64_t strictInt(const util::Statement& statement, int column);

// Statement helpers of the views: the first row's first value read leniently (cellInt) or
// strictly (strictInt), 0 without a row; and one JSON value per row, built by `row`.
std::int64_t firstCellInt(util::Database& db, const std::string& sql, const util::SqlParams& params = {});
std::int64_t firstStrictInt(util::Database& db, const std::string& sql, const util::SqlParams& params = {});
util::Json jsonRows(util::Database& db, const std::string& sql, const util::SqlParams& params,
                    const std::function<util::Json(const util::Statement&)>& row);

}  // namespace syslog_analytics
