// Forward declaration of the JSON document type, for headers. Every document of the system
// keeps its keys in insertion order (replies and exports fix their key order).
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace util {
using Json = nlohmann::ordered_json;
}
