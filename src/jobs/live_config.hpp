// The configuration a device runs now, fetched through netmiko_backup.py on the calling
// thread (the compare route waits for it; the script's own time limit plus a margin
// bounds the wait). Opens and closes its own connection to switches.db.
//
// Unlike a backup, the whole output must be the reply (nothing printed before it) and a
// non-zero exit code fails the fetch. A reply that says success without a configuration
// is a failure too. Never throws; thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "jobs/device_backup.hpp"

namespace jobs {

NetmikoResult getDeviceConfig(std::int64_t deviceId, const std::string& configType);

// Reads the live fetch's output (the whole output is the JSON reply).
NetmikoResult parseLiveConfigReply(const std::string& output);

}  // namespace jobs
