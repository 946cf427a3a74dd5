// JSON helpers: reading request bodies by the system's rules and writing replies.
//
// Reading a key:
//   optional - a missing key, or a value of another JSON kind, gives the default;
//   required - a missing key throws std::invalid_argument("key not found: " + key);
//              a value of another kind gives the default.
// Integers are read only from JSON integers, texts only from strings, booleans only from
// booleans. Include this in .cpp files only; headers use util/json_fwd.hpp.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <exception>
#include <string_view>
#include <vector>

#include "util/json_fwd.hpp"

namespace util {

// Parses text as JSON; nullopt-like empty result when it is not JSON. `isObject` tells the
// caller whether it got an object.
Json parseJsonOrNull(std::string_view text);
// Parses text as one JSON object; anything else (invalid JSON, an array) gives {}.
Json parseObjectOrEmpty(std::string_view text);
// Parses text as JSON or throws std::invalid_argument. The message says where parsing
// stopped but never quotes the text there: bodies and settings files carry passwords, and
// error messages reach the console and the JSON replies.
Json parseJson(std::string_view text);
// An exception's message, with the quoted input cut from a JSON parse error's message.
std::string parseErrorMessage(const std::exception& error);

// A JSON integer that fits a signed 64-bit integer. A larger one (2^64 - 1, say) counts as a
// value of another kind: read as int64 it would wrap to a negative number.
bool isInt64(const Json& value);

std::string optString(const Json& object, std::string_view key, std::string_view fallback = "");
std::int64_t optInt(const Json& object, std::string_view key, std::int64_t fallback = 0);
bool optBool(const Json& object, std::string_view key, bool fallback = false);
double optDouble(const Json& object, std::string_view key, double fallback = 0.0);

std::string requireString(const Json& object, std::string_view key, std::string_view fallback = "");
std::int64_t requireInt(const Json& object, std::string_view key, std::int64_t fallback = 0);
bool requireBool(const Json& object, std::string_view key, bool fallback = false);

// Serialises a document; invalid UTF-8 in texts is replaced rather than failing the reply.
std::string dumpJson(const Json& value, int indent = -1);

// A float as the system writes it: a JSON number when finite, else "nan", "inf" or "-inf".
Json jsonFloat(double value);
// The rows as one JSON array, moved in.
Json jsonArray(std::vector<Json> rows);

}  // namespace util
