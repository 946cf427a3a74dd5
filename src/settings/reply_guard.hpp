// The catch-all every settings reply runs inside: an error of any kind (a body that is not
// JSON, a missing key, an id that is not an integer, a database or file error) prints the
// route's console prefix with the error's message and becomes {"success":false,"error":...}.
// A JSON parse error's message is cut before the quoted input, so a body never reaches the
// console or the answer. Thread-safe.
#pragma once

#include <exception>
#include <string_view>

#include "util/json_fwd.hpp"

namespace settings {

util::Json failedReply(std::string_view consolePrefix, const std::exception& error);

template <typename Fn>
util::Json guardedReply(std::string_view consolePrefix, Fn&& build) {
  try {
    return build();
  } catch (const std::exception& e) {
    return failedReply(consolePrefix, e);
  }
}

}  // namespace settings
