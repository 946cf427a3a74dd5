// Small text helpers used across subsystems.
//
// The trim flavours are the ones the stored data and the protocols need:
//   trimBlank  - space, tab, line feed, vertical tab, form feed, carriage return
//   trimLine   - tab, line feed, carriage return (spaces kept)
// All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace util {

std::string trimBlank(std::string_view text);
std::string trimLine(std::string_view text);
std::string trimChars(std::string_view text, std::string_view chars);

std::vector<std::string> split(std::string_view text, char separator);
// Splits at CR, LF or CR LF; a trailing line end does not produce an empty last line.
std::vector<std::string> splitLines(std::string_view text);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view part);
bool containsIgnoreCase(std::string_view text, std::string_view part);
bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// The first bytes of a UTF-8 text, at most maxBytes, never splitting a character.
std::string utf8Prefix(std::string_view text, std::size_t maxBytes);

// Standard Base64 ("+", "/", "=" padding). decodeBase64 refuses malformed input.
std::string encodeBase64(std::string_view bytes);
std::optional<std::string> decodeBase64(std::string_view text);

std::string toHex(std::string_view bytes, bool upper = false);

// Strict decimal integer parsing: optional sign, digits only, no surrounding blanks,
// must fit in 64 bits. Anything else is nullopt.
std::optional<std::int64_t> parseInt64(std::string_view text);

// The error thrown where a text that must be an integer is not one: "invalid integer: " + text.
[[noreturn]] void throwInvalidInteger(std::string_view text);
// parseInt64 or throwInvalidInteger.
std::int64_t requireInt64(std::string_view text);

}  // namespace util
