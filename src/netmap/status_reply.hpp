// An answer with its own HTTP status: the compact JSON text and the status to send it with.
#pragma once

#include <string>

#include "util/json_fwd.hpp"

namespace netmap {

struct StatusReply {
  int status = 200;
  std::string body;  // compact JSON
};

StatusReply statusReply(int status, const util::Json& document);
StatusReply statusFailure(int status, const std::string& error);

}  // namespace netmap
