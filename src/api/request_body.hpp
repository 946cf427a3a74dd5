// Reading the JSON bodies of the inventory, group, profile and job routes.
//
// parseBody parses the whole body as JSON and throws the parser's error for text that is
// not JSON (the route answers it as its failure). The key readers are util/json.hpp's;
// the helpers here add the trimming rules the write routes apply. Pure, thread-safe.
#pragma once

#include <string>
#include <cstdint>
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
// integer, 0 for any other kind. Throws std::invalid_argument when the value is not a list.
std::vector<std::int64_t> deviceIdList(const util::Json& body, std::string_view key);

// The body is an object holding `key` with a value other than null.
bool hasNonNull(const util::Json& body, const char* key);

}  // namespace api
