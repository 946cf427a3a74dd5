// Random bytes for the engine's msgIDs, request-ids and privacy salts: OpenSSL's generator
// (as platform/random.hpp) drawn in blocks into a per-thread pool instead of one call per
// id, since every request needs three small draws and each call into the generator costs
// more than a message's digest. A forked child never serves bytes its parent had pooled.
#pragma once

#include <cstdint>
#include <string>

namespace snmp::detail {

// Throws std::runtime_error when the generator fails, as platform::randomBytes does.
std::string pooledRandomBytes(std::size_t count);
std::uint32_t pooledRandomUint32();

}  // namespace snmp::detail
