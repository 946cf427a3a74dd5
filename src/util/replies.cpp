/*
 * Builds the JSON reply objects. Each starts from an empty object with "success" set; the id, data
 * and keyed forms each add one key to successReply's result.
 */
#include "util/replies.hpp"

#include "util/json.hpp"

namespace util {

Json failureReply(const std::string& error) {
  Json reply = Json::object();
  reply["success"] = false;
  reply["error"] = error;
  return reply;
}

Json successMessageReply(const std::string& message) {
  Json reply = Json::object();
  reply["success"] = true;
  reply["message"] = message;
  return reply;
}

Json successReply() {
  Json reply = Json::object();
  reply["success"] = true;
  return reply;
}

Json successIdReply(std::int64_t id) {
  Json reply = successReply();
  reply["id"] = id;
  return reply;
}

// key becomes the member name as given, and value is moved in.
Json successReplyWith(const char* key, Json value) {
  Json reply = successReply();
  reply[key] = std::move(value);
  return reply;
}

Json successDataReply(Json data) { return successReplyWith("data", std::move(data)); }

}  // namespace util
