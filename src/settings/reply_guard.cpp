/*
 * Turns an exception into a failure reply after printing the route's prefix and the error's parsed
 * message on the console.
 */
#include "settings/reply_guard.hpp"

#include "util/console.hpp"
#include "util/json.hpp"
#include "util/replies.hpp"

namespace settings {

util::Json failedReply(std::string_view consolePrefix, const std::exception& error) {
  const std::string message = util::parseErrorMessage(error);
  util::consoleLine(std::string(consolePrefix) + message);
  return util::failureReply(message);
}

}  // namespace settings
