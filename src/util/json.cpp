/*
 * Implements the JSON helpers on nlohmann ordered_json. Both parse entry points first scan the raw
 * text with nestedTooDeep, then parse either without exceptions (yielding a discarded value) or
 * with the library's parse errors turned into std::invalid_argument minus the quoted input. The
 * key readers share findKey, which finds nothing in a non-object or for a missing key. The opt
 * readers then fall back, while the require readers throw through requireKey and fall back only on
 * a value of the wrong kind. The writers dump with invalid UTF-8 replaced and turn non-finite
 * floats into strings.
 */
#include "util/json.hpp"

#include <cmath>
#include <stdexcept>

namespace util {
namespace {
// A value that is not an object, an array say, reads as having no keys.
const Json* findKey(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Deeper texts are refused before parsing. The parser copes with any depth, but writing such a
// document back out (a settings file, a console line) recurses once per level, and a body of a
// few hundred kilobytes of "[" would overflow a worker thread's stack.
constexpr std::size_t kMaxNesting = 512;

// Counts depth over the raw text without parsing. Brackets inside strings are skipped, and a
// backslash skips the next character so \" does not end the string. A closing bracket at depth 0
// is ignored, so stray closers cannot make the count negative. With 513 opening brackets the scan
// stops at the 513th.
bool nestedTooDeep(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Built once, when the program starts.
const std::string kTooDeep = "JSON nested deeper than " + std::to_string(kMaxNesting) + " levels";

const Json& requireKey(const Json& object, std::string_view key) {
  const Json* value = findKey(object, key);
  if (!value) throw std::invalid_argument("key not found: " + std::string(key));
  return *value;
}
}  // namespace

Json parseJsonOrNull(std::string_view text) {
  // The same discarded value that a failed parse gives below, so callers test is_discarded for
  // either cause.
  if (nestedTooDeep(text)) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

std::string parseErrorMessage(const std::exception& error) {
  std::string message = error.what();
  if (dynamic_cast<const Json::parse_error*>(&error)) {
    // The library's message ends with "; last read: '...'" quoting the input; everything from
    // there is dropped, and the location before it is kept.
    if (const auto quote = message.find("; last read:"); quote != std::string::npos) message.resize(quote);
  }
  return message;
}

Json parseJson(std::string_view text) {
  if (nestedTooDeep(text)) throw std::invalid_argument(kTooDeep);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    // Only parse errors are rewritten; any other exception from the library passes through
    // unchanged.
    throw std::invalid_argument(parseErrorMessage(e));
  }
}

Json parseObjectOrEmpty(std::string_view text) {
  Json value = parseJsonOrNull(text);
  // Null, discarded, arrays and scalars all become an empty object.
  if (!value.is_object()) return Json::object();
  return value;
}

bool isInt64(const Json& value) {
  // An unsigned value above INT64_MAX is refused. Any signed integer passes, while floats such as
  // 1.0 do not.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
  return value.is_number_integer();
}

std::string optString(const Json& object, std::string_view key, std::string_view fallback) {
  const Json* value = findKey(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

std::int64_t optInt(const Json& object, std::string_view key, std::int64_t fallback) {
  const Json* value = findKey(object, key);
  if (value && isInt64(*value)) return value->get<std::int64_t>();
  return fallback;
}

bool optBool(const Json& object, std::string_view key, bool fallback) {
  const Json* value = findKey(object, key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

double optDouble(const Json& object, std::string_view key, double fallback) {
  const Json* value = findKey(object, key);
  // is_number also holds for integers, so 3 reads as 3.0.
  return value && value->is_number() ? value->get<double>() : fallback;
}

std::string requireString(const Json& object, std::string_view key, std::string_view fallback) {
  const Json& value = requireKey(object, key);
  // The key must exist; only the kind falls back.
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

std::int64_t requireInt(const Json& object, std::string_view key, std::int64_t fallback) {
  const Json& value = requireKey(object, key);
  return isInt64(value) ? value.get<std::int64_t>() : fallback;
}

bool requireBool(const Json& object, std::string_view key, bool fallback) {
  const Json& value = requireKey(object, key);
  return value.is_boolean() ? value.get<bool>() : fallback;
}

std::string dumpJson(const Json& value, int indent) {
  // Compact when indent is -1; non-ASCII text is written as UTF-8, and invalid bytes become U+FFFD
  // instead of throwing.
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Json jsonFloat(double value) {
  // JSON has no number for NaN or infinity, so these become strings.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return value;
}

Json jsonArray(std::vector<Json> rows) {
  Json list = Json::array();
  // Each row is moved into the array, not copied.
  for (auto& row : rows) list.push_back(std::move(row));
  return list;
}

}  // namespace util
