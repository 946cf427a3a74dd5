#include "api/request_body.hpp"

#include <stdexcept>

#include "util/json.hpp"
#include "util/strings.hpp"

namespace api {

util::Json parseBody(const std::string& body) { return util::parseJson(body); }

std::string sanitize(std::string_view text) { return util::trimChars(text, "\t\n\r\"';\\`|"); }

std::string sanitizedText(const util::Json& body, std::string_view key) {
  return sanitize(util::requireString(body, key));
}

std::string trimQuotes(std::string_view text) { return util::trimChars(text, "\"'"); }

std::string trimBlankThenQuotes(std::string_view text) { return trimQuotes(util::trimBlank(text)); }

std::vector<std::int64_t> deviceIdList(const util::Json& body, std::string_view key) {
  const auto& value = body.at(std::string(key));
  if (!value.is_array()) throw std::invalid_argument(std::string(key) + " must be a list of device ids");
  std::vector<std::int64_t> ids;
  for (const auto& element : value) ids.push_back(element.is_number_integer() ? element.get<std::int64_t>() : 0);
  return ids;
}

bool hasNonNull(const util::Json& body, const char* key) {
  return body.is_object() && body.contains(key) && !body[key].is_null();
}

}  // namespace api
