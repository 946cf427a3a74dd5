/*
 * Pairs an HTTP status with a compact JSON body; a failure first wraps its error in
 * util::failureReply's document.
 */
#include "netmap/status_reply.hpp"

#include "util/json.hpp"
#include "util/replies.hpp"

namespace netmap {

StatusReply statusReply(int status, const util::Json& document) { return {status, util::dumpJson(document)}; }

StatusReply statusFailure(int status, const std::string& error) {
  return statusReply(status, util::failureReply(error));
}

}  // namespace netmap
