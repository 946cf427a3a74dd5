// Reading the JSON bodies of the inventory, group, profile and job routes.
//
// parseBody parses the whole body as JSON and throws the parser's error for text that is
// not JSON (the route answers it as its failure). The key readers are util/json.hpp's;
// the helpers here add the trimming rules the write routes apply. Pure, thread-safe.
#pragma once

#include <string>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "util/json_fwd.hpp"

namespace api {

util::Json parseBody(const std::string& body);

// Tab, line feed, carriage return, double quote, single quote, semicolon, backslash,
// backquote and vertical bar removed at both ends (blanks stay).
std::string sanitize(std::string_view text);
// A required text key, sanitised.
std::string sanitizedText(const util::Json& body, std::string_view key);

// Blanks, then double and single quotes, removed at both ends.
std::string trimBlankThenQuotes(std::string_view text);
// Double and single quotes removed at both ends.
std::string trimQuotes(std::string_view text);

// The device ids of a list member key ("device_ids", "devices"): each element a JSON
// integer, 0 for any other kind. Throws std::invalid_argument ("key not found: " + key) when
// the key is missing, and when the value is not a list.
std::vector<std::int64_t> deviceIdList(const util::Json& body, std::string_view key);

// Limits on the text fields a write route stores. A field missing or not text is left to
// the route's own reading.
inline constexpr std::size_t kNameLimit = 255;     // names, addresses, user names, types
inline constexpr std::size_t kSecretLimit = 1024;  // passwords
inline constexpr std::size_t kTextLimit = 4096;    // descriptions, option lists, e-mail lists
struct TextRule {
  const char* key;
  const char* label;       // how the error names the field ("Device name")
  std::size_t maxLength;   // characters (UTF-8 code points)
  bool noControl = false;  // refuse control characters (NUL, escape, ...; blanks at the ends pass)
};
// The first rule `body` breaks as the error to answer ("Device name is too long (at most
// 255 characters)", "Device name must not contain control characters"); "" when none.
std::string textFieldProblem(const util::Json& body, std::initializer_list<TextRule> rules);
// The text has a character below 0x20 or DEL.
bool hasControlCharacter(std::string_view text);

// The body is an object holding `key` with a value other than null.
bool hasNonNull(const util::Json& body, const char* key);

}  // namespace api
