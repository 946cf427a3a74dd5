/*
 * Helpers the write routes use to read JSON bodies: trimming rules, a reader for device id lists,
 * and length and control-character limits checked on text fields before they are stored.
 */
#include "api/request_body.hpp"

#include <stdexcept>

#include "util/json.hpp"
#include "util/strings.hpp"

namespace api {

util::Json parseBody(const std::string& body) { return util::parseJson(body); }

// Only the ends are stripped: "'a;b'" gives "a;b".
std::string sanitize(std::string_view text) { return util::trimChars(text, "\t\n\r\"';\\`|"); }

std::string sanitizedText(const util::Json& body, std::string_view key) {
  return sanitize(util::requireString(body, key));
}

std::string trimQuotes(std::string_view text) { return util::trimChars(text, "\"'"); }

std::string trimBlankThenQuotes(std::string_view text) { return trimQuotes(util::trimBlank(text)); }

std::vector<std::int64_t> deviceIdList(const util::Json& body, std::string_view key) {
  // find is called only on an object, so a non-object body gives the same "key not found" error as
  // a missing key.
  const auto found = body.is_object() ? body.find(key) : body.end();
  if (!body.is_object() || found == body.end()) throw std::invalid_argument("key not found: " + std::string(key));
  const auto& value = *found;
  if (!value.is_array()) throw std::invalid_argument(std::string(key) + " must be a list of ids");
  std::vector<std::int64_t> ids;
  // Elements keep their order, and a non-integer becomes 0: [3, "4", null] gives {3, 0, 0}.
  for (const auto& element : value) ids.push_back(util::isInt64(element) ? element.get<std::int64_t>() : 0);
  return ids;
}

bool hasControlCharacter(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

std::string textFieldProblem(const util::Json& body, std::initializer_list<TextRule> rules) {
  if (!body.is_object()) return "";
  // Rules are checked in the order given, and the first failure is returned. Within one rule,
  // length is checked before control characters.
  for (const auto& rule : rules) {
    const auto found = body.find(rule.key);
    if (found == body.end() || !found->is_string()) continue;
    const auto& text = found->get_ref<const std::string&>();
    std::size_t characters = 0;
    for (const char c : text)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    if (characters > rule.maxLength)
      return std::string(rule.label) + " is too long (at most " + std::to_string(rule.maxLength) + " characters)";
    // Blanks at the ends are trimmed by the routes anyway; inside, or a NUL anywhere, they
    // would reach file names, console lines and the pages.
    if (rule.noControl && hasControlCharacter(util::trimChars(text, " \t\n\r\v\f")))
      return std::string(rule.label) + " must not contain control characters";
  }
  return "";
}

bool hasNonNull(const util::Json& body, const char* key) {
  return body.is_object() && body.contains(key) && !body[key].is_null();
}

}  // namespace api
