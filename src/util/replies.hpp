// The two answers most JSON routes give, built in one place so every subsystem's replies
// ({"success":false,"error":...} and {"success":true,"message":...}) have the same shape and
// key order. Subsystems build their documents with these; route files only send them.
#pragma once

#include <cstdint>
#include <string>

#include "util/json_fwd.hpp"

namespace util {

Json failureReply(const std::string& error);
Json successMessageReply(const std::string& message);
// {"success":true} and {"success":true,"id":id}.
Json successReply();
Json successIdReply(std::int64_t id);
// {"success":true,key:value}; successDataReply is the common "data" form.
Json successReplyWith(const char* key, Json value);
Json successDataReply(Json data);

}  // namespace util
